/*
 * Decides, for one entry of a two-way pair, what the run does with it by comparing each side now
 * with the record saved from the last run. StateTime and StateKindOf reduce a listed entry to the
 * record's own units, so ChangedSince compares like with like, and StateEntryOnDisk builds a new
 * record from both sides after an action. DecideTwoWayFile and DecideTwoWayFolder take their
 * costly checks as callbacks (content comparison, a subtree walk) and call them only on the
 * branches that need them. ConflictCopyName names the extra copy that a KeepBoth decision makes.
 */
#include "engine/TwoWay.h"

#include <ctime>

#include "model/SyncMode.h"
#include "platform/DirectoryListing.h"

namespace palvero {
namespace {

bool Present(const TFileInfo* entry) {
  // A null pointer and an entry without fmExists both count as absent, so callers can pass either
  // for a missing side.
  return entry != nullptr && entry->HasFlag(fmExists);
}

bool IsAdd(SyncAction action) {
  return action == SyncAction::AddToSource || action == SyncAction::AddToTarget;
}

// A one-sided entry whose record is gone (or never was) is new on its side
// and goes to the other, as the first-run table of the mode says.
SyncAction AddTowardsMissingSide(const TFileInfo* source) {
  return Present(source) ? SyncAction::AddToTarget : SyncAction::AddToSource;
}

}  // namespace

int64_t StateTime(TFileTime time) {
  const std::timespec moment = UnixFromFileTime(time);
  // Whole seconds scaled to nanoseconds plus the remainder; for example 1 s and 500000000 ns give
  // 1500000000.
  return static_cast<int64_t>(moment.tv_sec) * 1000000000 + moment.tv_nsec;
}

TStateKind StateKindOf(const TFileInfo& entry) {
  if (entry.IsSymlink()) return TStateKind::Link;
  return entry.IsDirectory() ? TStateKind::Folder : TStateKind::File;
}

bool ChangedSince(const TFileInfo& entry, const TStateEntry& recorded, bool sourceSide) {
  // A change of kind, such as a file replaced by a folder or a link, always counts as a change,
  // whatever the sizes and times.
  if (StateKindOf(entry) != recorded.Kind) return true;
  // A folder changes through its contents, which have records of their own.
  if (recorded.Kind == TStateKind::Folder) return false;
  // Size is shared by both sides, but each side keeps its own time, because a copy need not carry
  // the other side's modification time.
  const int64_t time = sourceSide ? recorded.SourceTime : recorded.TargetTime;
  return entry.Size != recorded.Size || StateTime(entry.LastWriteTime) != time;
}

std::optional<TStateEntry> StateEntryOnDisk(const std::string& sourcePath, const std::string& targetPath) {
  DirEntry source, target;
  // If either side cannot be read, or the two sides hold different kinds, no record is built and
  // the caller writes nothing.
  if (!StatEntry(sourcePath, source).Ok() || !StatEntry(targetPath, target).Ok()) return std::nullopt;
  if (source.Kind != target.Kind) return std::nullopt;
  TStateEntry entry;
  entry.Kind = source.Kind == EntryKind::Directory ? TStateKind::Folder
               : source.Kind == EntryKind::Symlink ? TStateKind::Link
                                                   : TStateKind::File;
  // A folder record holds only its kind; ChangedSince never reads a folder's size or times.
  if (entry.Kind == TStateKind::Folder) return entry;
  entry.Size = source.Size;
  // Through the listing's own resolution, so that the next scan of the
  // unchanged file compares equal.
  entry.SourceTime = StateTime(FileTimeFromUnix(source.ModificationTime));
  entry.TargetTime = StateTime(FileTimeFromUnix(target.ModificationTime));
  // The link text comes from the source side only.
  entry.LinkText = source.LinkTarget;
  return entry;
}

TTwoWayDecision DecideTwoWayFile(const TSyncMode& mode, const TFileInfo* source, const TFileInfo* target,
                                 const TStateEntry* recorded, bool parentAdded,
                                 const std::function<std::optional<bool>()>& sameContents) {
  TTwoWayDecision decision;
  const bool inSource = Present(source), inTarget = Present(target);
  if (inSource != inTarget) {
    // Under a parent that is being added, or with no record, the one-sided entry is new, so the
    // mode's own table decides it.
    if (parentAdded || !recorded) {
      decision.Action =
          inSource ? mode.DecideFileSourceOnly(source, target) : mode.DecideFileTargetOnly(source, target);
      return decision;
    }
    // The present side is compared with the record. If it is unchanged, the other side deleted the
    // entry and the deletion is carried over; if it changed, the change wins and is copied back.
    const bool changed = ChangedSince(inSource ? *source : *target, *recorded, inSource);
    if (!changed) {
      decision.Action = inSource ? SyncAction::DeleteSource : SyncAction::DeleteTarget;
      return decision;
    }
    decision.Action = AddTowardsMissingSide(source);
    decision.Restores = true;
    return decision;
  }
  // Neither side exists, so NoAction is kept.
  if (!inSource) return decision;
  // With no record both sides count as changed, so a pair met for the first time always reaches
  // the content check below.
  const bool sourceChanged = !recorded || ChangedSince(*source, *recorded, true);
  const bool targetChanged = !recorded || ChangedSince(*target, *recorded, false);
  if (!sourceChanged && !targetChanged) return decision;
  if (sourceChanged != targetChanged) {
    decision.Action = sourceChanged ? SyncAction::UpdateTarget : SyncAction::UpdateSource;
    return decision;
  }
  // Edited on both sides (or met for the first time): equal contents need
  // nothing but a record; different contents keep both versions.
  const std::optional<bool> same = sameContents();
  // Contents that could not be read leave NoAction, so the node is skipped.
  if (!same) return decision;
  if (*same)
    decision.RecordAsIs = true;
  else
    decision.Action = SyncAction::KeepBoth;
  return decision;
}

TTwoWayDecision DecideTwoWayFolder(const TSyncMode& mode, const TFileInfo* source, const TFileInfo* target,
                                   const TStateEntry* recorded, bool parentAdded,
                                   const std::function<bool()>& subtreeUnchanged) {
  TTwoWayDecision decision;
  const bool inSource = Present(source), inTarget = Present(target);
  if (inSource && inTarget) {
    decision.Action = mode.DecideFolderBoth(source, target);
    // A record is written only when none exists or it holds another kind; a folder already
    // recorded as a folder needs no new record.
    decision.RecordAsIs = !recorded || recorded->Kind != TStateKind::Folder;
    return decision;
  }
  // A record of another kind is treated like no record, so a path that used to be a file never
  // deletes a folder.
  if (parentAdded || !recorded || recorded->Kind != TStateKind::Folder) {
    decision.Action =
        inSource ? mode.DecideFolderSourceOnly(source, target) : mode.DecideFolderTargetOnly(source, target);
    return decision;
  }
  if (subtreeUnchanged()) {
    decision.Action = inSource ? SyncAction::DeleteSource : SyncAction::DeleteTarget;
    return decision;
  }
  decision.Action = AddTowardsMissingSide(source);
  decision.Restores = IsAdd(decision.Action);
  return decision;
}

std::string ConflictCopyName(const std::string& name, TFileTime time, int attempt) {
  // A leading dot starts a hidden name, not an extension.
  const size_t dot = name.find_last_of('.');
  // The dot must not be the first character: ".bashrc" has no extension, and "a.tar.gz" splits
  // into "a.tar" and ".gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  const std::timespec moment = UnixFromFileTime(time);
  std::tm local{};
  // The stamp is in the process's local time zone, not in UTC.
  localtime_r(&moment.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string result = stem + ".conflict-" + stamp;
  // Only a retry gets a number: "report.txt" on attempt 2 gives "report.conflict-<stamp>-2.txt",
  // with the extension kept last.
  if (attempt > 1) result += "-" + std::to_string(attempt);
  return result + extension;
}

}  // namespace palvero
