// TFileItem: a file (or symbolic link) node. Decides by comparing both
// entries and asking the sync mode, and performs its action: add, update
// (keeping a revision), touch, rename to the other side's letter case,
// delete (permanently, to the trash or into the deletion folder) or report
// a conflict.
#include <fmt/printf.h>

#include <exception>

#include "engine/CompareFiles.h"
#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/SyncItem.h"
#include "engine/SyncPaths.h"
#include "model/ExecStat.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Policy.h"

namespace palvero {
namespace {

// True only for an entry that exists and carries faSpecialFile, so a side with no entry never
// makes the node special.
bool IsSpecial(const TFileInfo* entry) {
  return entry != nullptr && (entry->Flags & faSpecialFile) != 0;
}

// A reason is put into a format before the format is filled.
std::string EscapePercent(const std::string& text) {
  // Doubles each percent sign, so "50%" becomes "50%%". The reason is spliced into a format that
  // LogPerSide fills later, so it must print as plain text and not be read as a conversion.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

// File nodes start from FileFilterStates; a folder node resets to its own set.
void TFileItem::ResetFilterState() {
  FilterState = FileFilterStates();
}

// FIFOs, sockets and devices are never opened, and neither is whatever
// stands under the same name on the other side: the node is skipped.
void TFileItem::Decide() {
  if (IsSpecial(Source.get()) || IsSpecial(Target.get())) {
    Action = SyncAction::NoAction;
    return;
  }
  // A node with pair state is decided by the two-way path, which skips the comparison and the
  // policy below.
  if (PairState() != nullptr) {
    DecideTwoWay();
    return;
  }
  const TPolicy& policy = Env()->Policy;
  // Entries are compared only when both sides exist and the mode can update matched files.
  // Otherwise DecideFile sees the entries without comparison marks. The lambda builds the two full
  // paths only if the contents are actually read.
  if (SourceExists() && TargetExists() && policy.Mode->HasUpdateMatched())
    CompareFiles(Engine(), Engine().Options().GetGroup<TComparisonOption>(), *Source, *Target,
                 [this] { return std::make_pair(GetSourcePath(), GetTargetPath()); });
  // The policy decides from the marks that CompareFiles left on both entries.
  Action = policy.DecideFile(Source.get(), Target.get());
}

void TFileItem::Perform() {
  // An exception is reported instead of propagating, so the walk goes on with the next node.
  try {
    PerformAction();
  } catch (const std::exception& error) {
    ReportException(error.what());
  } catch (...) {
    ReportException("Unknown error");
  }
  // Runs on success, failure or exception alike, which balances the CountIn(skPending) made when
  // the node was classified.
  CountOut(skPending);
}

void TFileItem::PerformAction() {
  switch (Action) {
    case SyncAction::AddToSource:
    case SyncAction::AddToTarget:
      // A copy carries the file's security itself, before its rename.
      if (AddFile()) {
        SetReadOnly();
        RecordState();
      }
      break;
    case SyncAction::UpdateSource:
    case SyncAction::UpdateTarget: {
      // A successful copy already carries the security. Only when the update failed is the other
      // side's security put on the existing file. SetReadOnly runs either way, and the state is
      // recorded only after a real update.
      const bool updated = UpdateFile();
      if (!updated) TransferSecurity();
      SetReadOnly();
      if (updated) RecordState();
      break;
    }
    case SyncAction::DeleteSource:
    case SyncAction::DeleteTarget:
      // The recorded state is dropped only after the file is really gone.
      if (DeleteNodeFile()) ForgetState();
      break;
    case SyncAction::KeepBoth:
      KeepBoth();
      break;
    case SyncAction::TouchSource:
    case SyncAction::TouchTarget:
      TouchFile();
      SetReadOnly();
      break;
    case SyncAction::RenameSource:
    case SyncAction::RenameTarget:
      FixNameCase();
      SetReadOnly();
      break;
    case SyncAction::ConflictSameTime:
    case SyncAction::ConflictSourceOlder:
      ReportConflict();
      break;
    default:
      break;
  }
}

bool TFileItem::TransferSecurity() {
  // When the job does not transfer file security this reports success and does nothing, so callers
  // never treat it as a failure.
  if (!Engine().Transfer().HasFlag(tfFileSecurityAttributes)) return true;
  return TSyncItem::TransferSecurity();
}

void TFileItem::CountIn(int kind) {
  // Counts one file with its action size. An add, update or delete marks the parent changed, which
  // makes FinishFolder count the folder as updated rather than skipped.
  Stat().CountIn(kind, 0, GetActionSize(), 1);
  if (kind == skAdded || kind == skUpdated || kind == skDeleted) MarkParentChanged();
}

void TFileItem::CountOut(int kind) {
  Stat().CountOut(kind, 0, GetActionSize(), 1);
}

std::string TFileItem::FormatMessage(const std::string& format, TSide side, const std::string& path) const {
  std::string message = TSyncItem::FormatMessage(format, side, path);
  // Appends the file information of the acting side first, then the other side's, leaving out a
  // missing entry.
  for (const TFileInfo* entry : {Entry(side), Entry(OtherSide(side))})
    if (entry != nullptr) message += Log().FormatFileInfo(*entry);
  return message;
}

void TFileItem::LogExcluded() {
  // Returns before building the filter reason when the category is not logged.
  if (!Log().HasCategory(lcFileExcluded)) return;
  LogPerSide("Exclude %s file (" + EscapePercent(GetFilterReason()) + "): %s", lcFileExcluded);
}

void TFileItem::LogSkipped() {
  LogPerSide("Skip %s file: %s", lcFileSkipped);
}

// ---- Actions ----------------------------------------------------------------------------

bool TFileItem::AddFile() {
  const TSide to = DestinationSide();
  SetAction("Add file to %s: %s", to);
  const std::string path = GetPath(to);
  const std::string message = FormatMessage("Add file to %s: %s", to, path);
  // The log line, the count and the time copy happen only after the copy succeeded.
  if (!Engine().CopyFile(GetPath(OtherSide(to)), path, true, message)) return false;
  Log().Write(lcFileAdded, message);
  CountIn(skAdded);
  CopyFileTime(path);
  return true;
}

bool TFileItem::UpdateFile() {
  // When the letter case differs, the destination is renamed to the other side's name first. The
  // copy then writes under that name, and the rename is not counted apart from the update.
  if (Source && !Source->HasFlag(fmSameNameCase)) RenameFile();
  const TSide to = DestinationSide();
  const std::string path = GetPath(to);
  SetAction("Update %s file: %s", to);
  const std::string message = FormatMessage("Update %s file: %s", to, path);
  const TFileInfo* destination = Entry(to);
  // Read-only and hidden attributes are cleared before the copy replaces the destination file.
  if (destination != nullptr && (destination->Flags & (faReadOnly | faHidden)) != 0)
    Engine().ClearAttributes(path, faReadOnly | faHidden);
  // The revision is taken once the new contents are complete, so that a
  // failed copy leaves the old file where it was; a retry of the copy does
  // not take it twice.
  bool revised = false;
  // The revision is taken at most once: a true result is kept, and later calls return it without
  // calling MakeRevision again.
  const auto revise = [&] {
    if (!revised)
      revised = Engine().MakeRevision(path, GetRelPath(to), FormatMessage("Revision %s file: %s", to, path));
    return revised;
  };
  if (!Engine().CopyFile(GetPath(OtherSide(to)), path, false, message, revise)) return false;
  Log().Write(lcFileUpdated, message);
  CountIn(skUpdated);
  CopyFileTime(path);
  return true;
}

bool TFileItem::CopyFileTime(const std::string& path) {
  const TSide to = DestinationSide();
  const TFileInfo* other = Entry(OtherSide(to));
  // With no entry on the source side of the copy there is no time to copy, so this returns false.
  if (other == nullptr) return false;
  return Engine().CopyModificationTime(path, other->LastWriteTime,
                                       [&] { return FormatMessage("Touch %s file: %s", to, path); });
}

bool TFileItem::TouchFile() {
  // Uses the same rename-first step as UpdateFile.
  if (Source && !Source->HasFlag(fmSameNameCase)) RenameFile();
  const TSide to = DestinationSide();
  const TFileInfo* other = Entry(OtherSide(to));
  if (other == nullptr) return false;
  SetAction("Touch %s file: %s", to);
  const std::string message = FormatMessage("Touch %s file: %s", to);
  if (!Engine().SetModificationTime(GetPath(to), message, other->LastWriteTime)) return false;
  Log().Write(lcFileUpdated, message);
  CountIn(skUpdated);
  return true;
}

bool TFileItem::RenameFile() {
  const TSide to = DestinationSide();
  TFileInfo* destination = Entry(to);
  TFileInfo* other = Entry(OtherSide(to));
  // Both entries are needed, since the new name comes from the other side.
  if (destination == nullptr || other == nullptr) return false;
  SetAction("Rename %s file: %s", to);
  const std::string message =
      FormatMessage("Rename %s file: %s", to) + fmt::sprintf(" => %s", other->Name.View());
  if (!Engine().RenameItem(GetPath(to), other->Name, message)) return false;
  // After the rename both entries are marked as having the same name case, so they agree with the
  // files on disk.
  destination->Name = other->Name;
  destination->SetFlag(fmSameNameCase, true);
  other->SetFlag(fmSameNameCase, true);
  Log().Write(lcFileUpdated, message);
  return true;
}

bool TFileItem::FixNameCase() {
  // Counted as an update only when renaming is the node's whole action.
  if (!RenameFile()) return false;
  CountIn(skUpdated);
  return true;
}

bool TFileItem::SetReadOnly() {
  // When the job does not set files read-only this reports success and does nothing.
  if (!Engine().Transfer().HasFlag(tfSetFileReadonly)) return true;
  return Engine().SetAttributes(GetPath(DestinationSide()), faReadOnly);
}

void TFileItem::ReportConflict() {
  const auto fileInfo = [this](const TFileInfo* entry) {
    // A missing side adds no file information to the conflict line.
    return entry != nullptr ? Log().FormatFileInfo(*entry) : std::string();
  };
  const std::string files = fmt::sprintf("%s%s %s %s%s", GetSourcePath(), fileInfo(Source.get()),
                                         Env()->Policy.GetArrow(), GetTargetPath(), fileInfo(Target.get()));
  // Only ConflictSameTime and ConflictSourceOlder reach here. Every other action gets the
  // source-older wording.
  const char* format = Action == SyncAction::ConflictSameTime ? "Conflict (file different, time same): %s"
                                                              : "Conflict (source file old): %s";
  Log().WriteWarning(fmt::sprintf(format, files));
}

bool TFileItem::DeleteNodeFile() {
  const TSide side = DestinationSide();
  const std::string path = GetPath(side);
  const TDeletionOption& deletion = Engine().Deletion();
  std::string message;
  bool deleted = false;
  // The deletion option picks one of three ways. Without moving, the file is deleted permanently
  // after read-only is cleared. Otherwise it goes to the recycle bin or to the deletion folder.
  if (!deletion.MoveDeletionFiles) {
    SetAction("Delete %s file: %s", side);
    message = FormatMessage("Delete %s file: %s", side);
    const TFileInfo* entry = Entry(side);
    if (entry != nullptr && (entry->Flags & faReadOnly) != 0) Engine().ClearAttributes(path, faReadOnly);
    deleted = Engine().DeleteFile(path, message);
  } else if (deletion.MovePlace == mpRecycleBin) {
    SetAction("Delete %s file (move to recycle bin): %s", side);
    message = FormatMessage("Delete %s file (move to recycle bin): %s", side);
    deleted = Engine().MoveToRecycleBin(path, message);
  } else {
    SetAction("Delete %s file (move to deletion folder): %s", side);
    message = FormatMessage("Delete %s file (move to deletion folder): %s", side);
    deleted = DeleteToDeletionFolder(path);
  }
  // The log line and the count follow only a deletion that succeeded.
  if (!deleted) return false;
  Log().Write(lcFileDeleted, message);
  CountIn(skDeleted);
  return true;
}

// The file keeps its place below the deletion folder; its access time is
// set to now so that the purge counts its age from the deletion.
bool TFileItem::DeleteToDeletionFolder(const std::string& path) {
  // DeletionPath maps the file into the deletion folder by its relative path. The parent folder
  // there is created when missing.
  const std::string newPath = Engine().DeletionPath(path, GetRelPath(DestinationSide()));
  const std::string folder = ParentPath(newPath);
  if (!Engine().DirectoryExists(folder) && !Engine().ForceFolders(folder, "Create folder: %s")) return false;
  if (!Engine().MoveFile(path, newPath)) return false;
  // The result of touching the access time is ignored, so a moved file counts as deleted even if
  // the touch fails.
  Engine().TouchAccessTime(newPath, fmt::sprintf("Touch last access time: %s", newPath));
  return true;
}

}  // namespace palvero
