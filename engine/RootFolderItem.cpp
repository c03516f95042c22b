// TRootFolderItem: the two root folders of a folder pair. Before its
// children are listed it refuses folders that overlap and makes sure both
// roots exist, creating a missing target root, and a missing source root
// only where the sync mode copies towards the source. After the listing it
// keeps an empty root from emptying the other side.
#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "engine/SyncItem.h"
#include "engine/SyncPaths.h"
#include "model/ExecStat.h"
#include "model/JobOption.h"
#include "model/Policy.h"
#include "platform/FileMeta.h"

namespace palvero {

void TRootFolderItem::Assign(const TCloneable& source) {
  TFolderItem::Assign(source);
  IncludeSubfolders = SameClass<TRootFolderItem>(source).IncludeSubfolders;
}

std::string TRootFolderItem::GetSourceName() const {
  return Source ? Source->Name.Str() : std::string();
}

std::string TRootFolderItem::GetTargetName() const {
  return Target ? Target->Name.Str() : std::string();
}

void TRootFolderItem::ScanChildren() {
  if (Stopped()) return;
  SetCurrentFolder();
  if (!FoldersApart()) {
    Action = SyncAction::ScanFailed;
    return;
  }
  if (!EnsureRoot(TSide::Source) || !EnsureRoot(TSide::Target)) return;
  FoldCase = Env()->FoldCase.value_or(FolderFoldsCase(GetPath(TSide::Target)) ||
                                      FolderFoldsCase(GetPath(TSide::Source)));
  OpenState();
  ScanAndClassify();
  if (Action != SyncAction::ScanFailed) GuardEmptyRoot();
}

// A pair whose folders are one or lie one inside the other would copy a
// tree into itself or delete what it has just copied; a deletion folder
// inside, equal to or around a pair's folder would have the pair move its
// files into its own tree and the purge delete the user's files by age.
// Such a pair does nothing, and the purge is called off.
bool TRootFolderItem::FoldersApart() {
  const std::string source = ResolvedFolderPath(GetPath(TSide::Source));
  const std::string target = ResolvedFolderPath(GetPath(TSide::Target));
  if (FoldersOverlap(source, target)) {
    Engine().WriteError(
        fmt::sprintf("Folders overlap: %s and %s", GetPath(TSide::Source), GetPath(TSide::Target)));
    return false;
  }
  const TDeletionOption& deletion = Engine().Deletion();
  if (!deletion.UsesDeletionFolder() || deletion.Folder.empty()) return true;
  const std::string folder = ResolvedFolderPath(deletion.Folder);
  for (TSide side : {TSide::Source, TSide::Target}) {
    if (!FoldersOverlap(folder, side == TSide::Source ? source : target)) continue;
    Engine().WriteError(fmt::sprintf("Folders overlap: %s and %s", deletion.Folder, GetPath(side)));
    Engine().RefusePurge();
    return false;
  }
  return true;
}

// An empty root beside a full one is what an unmounted drive or a wiped
// folder looks like: deleting the other side to match it would destroy the
// only copy there is. Those deletions are dropped and the run ends with an
// error; a side that is to be emptied is emptied by hand.
void TRootFolderItem::GuardEmptyRoot() {
  for (TSide side : {TSide::Target, TSide::Source}) {
    const bool otherEmpty = side == TSide::Target ? !SourceListed : !TargetListed;
    if (!otherEmpty) continue;
    const SyncAction deletion = side == TSide::Target ? SyncAction::DeleteTarget : SyncAction::DeleteSource;
    bool dropped = false;
    for (int i = Children.Count() - 1; i >= 0; --i) {
      TSyncItem& child = *Children.At(i);
      if (child.Action != deletion) continue;
      child.CountOut(skPending);
      child.CountIn(skSkipped);
      Children.Delete(i);
      dropped = true;
    }
    if (dropped)
      Engine().WriteError(fmt::sprintf("%s folder is empty: nothing deleted: %s",
                                       side == TSide::Target ? "Source" : "Target",
                                       GetPath(OtherSide(side))));
  }
}

// In a simulation the creation succeeds without effect, so the entry is
// then marked as not existing and that side is not listed.
bool TRootFolderItem::EnsureRoot(TSide side) {
  std::unique_ptr<TFileInfo>& entry = side == TSide::Source ? Source : Target;
  if (!entry) entry = std::make_unique<TFileInfo>();
  const std::string path = GetPath(side);
  if (!Engine().DirectoryExists(path)) {
    if (side == TSide::Source && !Env()->Policy.Mode->CreatesSourceRoot()) {
      Engine().WriteError(fmt::sprintf("Source root folder not exists: %s", path));
      return false;
    }
    SetAction("Create %s root folder: %s", side);
    const char* format = side == TSide::Source ? "Create source folder: %s" : "Create target folder: %s";
    if (!Engine().ForceFolders(path, format)) return false;
    Log().Write(lcFolderCreated, FormatMessage("Create %s root folder: %s", side));
  }
  entry->SetFlag(faDirectory, true);
  entry->SetFlag(fmIsSource, side == TSide::Source);
  entry->SetFlag(fmExists, Engine().DirectoryExists(path));
  return true;
}

}  // namespace palvero
