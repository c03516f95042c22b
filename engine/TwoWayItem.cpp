// The scan tree's part in the two-way kind: records handed to the nodes
// when their folder is classified, decisions from them, records written as
// actions succeed, conflicts that keep both versions, and the guard against
// deleting most of a side at once.
#include <fmt/printf.h>

#include <functional>

#include "engine/CompareFiles.h"
#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/SyncItem.h"
#include "engine/SyncPaths.h"
#include "engine/TwoWay.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Policy.h"
#include "model/SyncMode.h"

namespace palvero {
namespace {

bool IsAdd(SyncAction action) {
  return action == SyncAction::AddToSource || action == SyncAction::AddToTarget;
}

// Counts the file nodes of the subtree decided `action`.
int CountFiles(const TFolderItem& folder, SyncAction action) {
  int count = 0;
  for (const auto& child : folder.Children) {
    if (const auto* sub = dynamic_cast<const TFolderItem*>(child.get()))
      count += CountFiles(*sub, action);
    else if (child->Action == action)
      ++count;
  }
  return count;
}

// A node that will not be performed after all, with its whole subtree.
void Skip(TSyncItem& node) {
  if (auto* folder = dynamic_cast<TFolderItem*>(&node))
    for (const auto& child : folder->Children) Skip(*child);
  node.CountOut(skPending);
  node.CountIn(skSkipped);
}

// Drops the nodes of the subtree decided `action`.
void Drop(TFolderItem& folder, SyncAction action) {
  for (int i = folder.Children.Count() - 1; i >= 0; --i) {
    TSyncItem& child = *folder.Children.At(i);
    if (child.Action == action) {
      Skip(child);
      folder.Children.Delete(i);
    } else if (auto* sub = dynamic_cast<TFolderItem*>(&child)) {
      Drop(*sub, action);
    }
  }
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

TPairState* TSyncItem::PairState() const {
  return Parent ? Parent->PairState() : nullptr;
}

const TStateEntry* TSyncItem::Recorded() const {
  const auto& records = Env()->Records;
  const auto found = records.find(this);
  return found != records.end() ? &found->second : nullptr;
}

void TSyncItem::RecordState() const {
  TPairState* state = PairState();
  if (state == nullptr || Engine().Simulation()) return;
  if (std::optional<TStateEntry> entry = StateEntryOnDisk(GetSourcePath(), GetTargetPath()))
    state->Put(Parent->GetSourceRelPath(), GetSourceName(), *entry);
}

void TSyncItem::ForgetState() const {
  TPairState* state = PairState();
  if (state == nullptr || Engine().Simulation()) return;
  state->Forget(Parent->GetSourceRelPath(), GetSourceName());
}

void TFolderItem::CommitState() {
  TPairState* state = PairState();
  if (state == nullptr || !state->HasPending()) return;
  std::string error;
  if (!state->Commit(error)) Engine().WriteError(fmt::sprintf("Sync state not saved: %s", error));
}

void TFolderItem::TakeRecords() {
  TPairState* state = PairState();
  if (state == nullptr) return;
  TStateEntries recorded = state->Folder(GetSourceRelPath());
  auto& records = Env()->Records;
  records.clear();
  for (const auto& child : Children) {
    for (const std::string& name : {child->GetSourceName(), child->GetTargetName()}) {
      const auto found = recorded.find(name);
      if (found == recorded.end()) continue;
      records.emplace(child.get(), std::move(found->second));
      recorded.erase(found);
      break;
    }
  }
  // Gone from both sides (or excluded now): nothing to keep in step.
  if (Engine().Simulation()) return;
  for (const auto& [name, entry] : recorded) state->Forget(GetSourceRelPath(), name);
}

// ---- Decisions -----------------------------------------------------------------------------

void TFileItem::DecideTwoWay() {
  const TTwoWayDecision decision =
      DecideTwoWayFile(*Env()->Policy.Mode, Source.get(), Target.get(), Recorded(), IsAdd(Parent->Action),
                       [this] { return SameContents(Recorded() == nullptr); });
  Action = decision.Action;
  if (decision.Restores)
    Log().WriteWarning(
        fmt::sprintf("Changed file restored where it was deleted: %s", GetPath(DestinationSide())));
  if (decision.RecordAsIs) RecordState();
}

// Files met for the first time are compared by the job's method, so that
// a first run over trees already in step reads nothing with the time and
// size method; files it finds different (equal sizes) are read after all.
// Files edited on both sides since the record are always read: two edits
// of equal size within the time tolerance would otherwise pass for one.
std::optional<bool> TFileItem::SameContents(bool byMethod) {
  if (Source->Size != Target->Size || StateKindOf(*Source) != StateKindOf(*Target)) return false;
  const TComparisonOption& comparison = Engine().Options().GetGroup<TComparisonOption>();
  if (byMethod) {
    CompareFiles(Engine(), comparison, *Source, *Target,
                 [this] { return std::make_pair(GetSourcePath(), GetTargetPath()); });
    if (!Source->HasFlag(fmCompared)) return std::nullopt;
    if (Source->HasFlag(fmIdentical)) return true;
    if (comparison.Method == cmCRC32) return false;
  }
  const std::string source = GetSourcePath(), target = GetTargetPath();
  const TContentCompare result =
      Engine().CompareContents(source, target, fmt::sprintf("Compare CRC32: %s <=> %s", source, target));
  if (!result.Ok) return std::nullopt;
  return result.Equal;
}

void TFolderItem::DecideTwoWay() {
  const TSide present = SourceExists() ? TSide::Source : TSide::Target;
  const TTwoWayDecision decision = DecideTwoWayFolder(*Env()->Policy.Mode, Source.get(), Target.get(),
                                                      Recorded(), Parent && IsAdd(Parent->Action),
                                                      [this, present] { return SubtreeUnchanged(present); });
  Action = decision.Action;
  if (decision.Restores)
    Log().WriteWarning(
        fmt::sprintf("Changed folder restored where it was deleted: %s", GetPath(DestinationSide())));
  if (decision.RecordAsIs) RecordState();
}

// Lists the side's subtree as the scans do (intermediate files and FIFOs
// left out) and compares it with the records below the folder. A listing
// that fails counts as a change: nothing is deleted on doubt.
bool TFolderItem::SubtreeUnchanged(TSide side) {
  const TStateEntries recorded = PairState()->Below(GetSourceRelPath());
  const bool sourceSide = side == TSide::Source;
  std::function<bool(const std::string&, const std::string&)> unchanged = [&](const std::string& path,
                                                                              const std::string& prefix) {
    TFileInfoList list;
    if (!Engine().ScanDirectory(list, path, sourceSide, smFolder, FormatMessage("Scan %s folder: %s", side)))
      return false;
    for (const auto& entry : list) {
      if ((entry->Flags & faIntermediateFile) != 0) continue;
      const std::string relative = prefix + entry->Name.Str();
      const auto found = recorded.find(relative);
      if (found == recorded.end() || ChangedSince(*entry, found->second, sourceSide)) return false;
      if (entry->IsDirectory() && !unchanged(JoinFsPath(path, entry->Name), relative + "/")) return false;
    }
    return true;
  };
  return unchanged(GetPath(side), "");
}

// ---- Conflicts -----------------------------------------------------------------------------

bool TFileItem::KeepBoth() {
  const auto fileInfo = [this](const TFileInfo* entry) {
    return entry != nullptr ? Log().FormatFileInfo(*entry) : std::string();
  };
  Log().WriteWarning(
      fmt::sprintf("Conflict (file changed on both sides): %s",
                   fmt::sprintf("%s%s %s %s%s", GetSourcePath(), fileInfo(Source.get()),
                                Env()->Policy.GetArrow(), GetTargetPath(), fileInfo(Target.get()))));
  ++Env()->Conflicts;
  const TSide newer = Target->LastWriteTime > Source->LastWriteTime ? TSide::Target : TSide::Source;
  const TSide older = OtherSide(newer);
  const TFileInfo& kept = *Entry(older);
  std::string name;
  for (int attempt = 1;; ++attempt) {
    name = ConflictCopyName(GetName(older), kept.LastWriteTime, attempt);
    if (!Engine().FileExists(JoinFsPath(Parent->GetPath(older), name)) &&
        !Engine().FileExists(JoinFsPath(Parent->GetPath(newer), name)) &&
        !Engine().DirectoryExists(JoinFsPath(Parent->GetPath(older), name)) &&
        !Engine().DirectoryExists(JoinFsPath(Parent->GetPath(newer), name)))
      break;
  }
  // The older version steps aside by a rename, so that no byte of it is
  // rewritten before the newer one is in place.
  SetAction("Rename %s file: %s", older);
  const std::string renamed = FormatMessage("Rename %s file: %s", older) + fmt::sprintf(" => %s", name);
  if (!Engine().RenameItem(GetPath(older), name, renamed)) return false;
  Log().Write(lcFileUpdated, renamed);
  SetAction("Update %s file: %s", older);
  const std::string updated = FormatMessage("Update %s file: %s", older);
  if (!Engine().CopyFile(GetPath(newer), GetPath(older), false, updated)) return false;
  Log().Write(lcFileUpdated, updated);
  CountIn(skUpdated);
  const std::string keptPath = JoinFsPath(Parent->GetPath(older), name);
  const std::string copyPath = JoinFsPath(Parent->GetPath(newer), name);
  palvero::SetAction(Run(), fmt::sprintf("Add file to %s: %s", SideWord(newer), name));
  const std::string added = fmt::sprintf("Add file to %s: %s", SideWord(newer), copyPath);
  const bool copied = Engine().CopyFile(keptPath, copyPath, true, added);
  RecordState();
  if (!copied) return false;
  Log().Write(lcFileAdded, added);
  Stat().CountIn(skAdded, 0, static_cast<int64_t>(kept.Size), 1);
  ++Env()->ConflictCopies;
  TPairState* state = PairState();
  if (state == nullptr || Engine().Simulation()) return true;
  const std::string sourceCopy = newer == TSide::Source ? copyPath : keptPath;
  const std::string targetCopy = newer == TSide::Source ? keptPath : copyPath;
  if (std::optional<TStateEntry> entry = StateEntryOnDisk(sourceCopy, targetCopy))
    state->Put(Parent->GetSourceRelPath(), name, *entry);
  return true;
}

// ---- The pair ------------------------------------------------------------------------------

void TRootFolderItem::OpenState() {
  if (Env()->Policy.Mode->GetKind() != smAdvBidirectional) return;
  State = TPairState::Open(Env()->StateFile, GetPath(TSide::Source), GetPath(TSide::Target),
                           Engine().Simulation());
  if (State->Opened() == TPairState::TOpened::Unreadable)
    Log().WriteWarning(fmt::sprintf("Sync state unreadable, first run: nothing is deleted: %s (%s)",
                                    Env()->StateFile, State->Problem()));
  else if (State->Opened() == TPairState::TOpened::FirstRun)
    Log().WriteWarning(fmt::sprintf("First run of the folder pair: nothing is deleted: %s %s %s",
                                    GetPath(TSide::Source), Env()->Policy.GetArrow(),
                                    GetPath(TSide::Target)));
}

void TRootFolderItem::GuardMassDeletion() {
  if (!State || !State->HasRecord() || Env()->MaxDeletePercent >= 100) return;
  const int64_t recorded = State->CountFiles();
  for (TSide side : {TSide::Source, TSide::Target}) {
    const SyncAction deletion = side == TSide::Source ? SyncAction::DeleteSource : SyncAction::DeleteTarget;
    const int count = CountFiles(*this, deletion);
    if (count == 0 || count * 100LL <= recorded * Env()->MaxDeletePercent) continue;
    Drop(*this, deletion);
    Engine().WriteError(fmt::sprintf(
        "Too many deletions: %d of %lld recorded files in the %s folder, nothing deleted there (allowed: "
        "%d%%; "
        "raise MaxDeletePercent in the server settings or run palvero-run --allow-mass-delete): %s",
        count, static_cast<long long>(recorded), SideWord(side), Env()->MaxDeletePercent, GetPath(side)));
  }
}

}  // namespace palvero
