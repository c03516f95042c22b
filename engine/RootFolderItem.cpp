// TRootFolderItem: the two root folders of a folder pair. Before its
// children are listed it makes sure both roots exist, creating a missing
// target root, and a missing source root only where the sync mode copies
// towards the source.
#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "engine/SyncItem.h"
#include "model/Policy.h"

namespace palvero {

void TRootFolderItem::Assign(const TCloneable& source) {
  TFolderItem::Assign(source);
  IncludeSubfolders = SameClass<TRootFolderItem>(source).IncludeSubfolders;
}

std::string TRootFolderItem::GetSourceName() const {
  return Source ? Source->Name : std::string();
}

std::string TRootFolderItem::GetTargetName() const {
  return Target ? Target->Name : std::string();
}

void TRootFolderItem::ScanChildren() {
  if (Stopped()) return;
  SetCurrentFolder();
  if (!EnsureRoot(TSide::Source) || !EnsureRoot(TSide::Target)) return;
  ScanAndClassify();
}

// In a simulation the creation succeeds without effect, so the entry is
// then marked as not existing and that side is not listed.
bool TRootFolderItem::EnsureRoot(TSide side) {
  std::unique_ptr<TFileInfo>& entry = side == TSide::Source ? Source : Target;
  if (!entry) entry = std::make_unique<TFileInfo>();
  const std::string path = GetPath(side);
  if (!Engine().DirectoryExists(path)) {
    if (side == TSide::Source && !Env->Policy.Mode->CreatesSourceRoot()) {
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
