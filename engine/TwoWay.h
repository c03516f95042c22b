// Decisions of the two-way kind (the advanced bidirectional mode) from the
// record of the pair's last run: what changed on which side since then
// decides whether an entry is copied, deleted, brought back or kept twice
// as a conflict. Without a record the entry is decided by the mode's own
// first-run table, which never deletes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/PairState.h"
#include "model/FileInfo.h"
#include "model/SyncAction.h"

namespace palvero {

class TSyncMode;

// Nanoseconds since 1970 of a listed time (100 ns units since 1601).
int64_t StateTime(TFileTime time);
TStateKind StateKindOf(const TFileInfo& entry);

// Whether the side's entry differs from the record (kind, size or that
// side's time).
bool ChangedSince(const TFileInfo& entry, const TStateEntry& recorded, bool sourceSide);

// The record of an entry as the two sides hold it now, read from disk;
// empty when either side cannot be read.
std::optional<TStateEntry> StateEntryOnDisk(const std::string& sourcePath, const std::string& targetPath);

struct TTwoWayDecision {
  SyncAction Action = SyncAction::NoAction;
  // Deleted on one side but changed on the other: the change is copied back.
  bool Restores = false;
  // Both sides hold the same entry, which the record lacks or has otherwise.
  bool RecordAsIs = false;
};

// A file node. `sameContents` is asked only when both sides exist and
// both changed (or nothing is recorded): true when their contents are
// equal, false when not, empty when they could not be read (the node is
// then skipped). `parentAdded`: the node's folder is being created on the
// side that lacks the entry, so the entry goes along.
TTwoWayDecision DecideTwoWayFile(const TSyncMode& mode, const TFileInfo* source, const TFileInfo* target,
                                 const TStateEntry* recorded, bool parentAdded,
                                 const std::function<std::optional<bool>()>& sameContents);

// A folder node. `subtreeUnchanged` is asked for a folder recorded before
// and now present on one side only: whether everything below it on that
// side is as recorded (it is then deleted there; otherwise brought back).
TTwoWayDecision DecideTwoWayFolder(const TSyncMode& mode, const TFileInfo* source, const TFileInfo* target,
                                   const TStateEntry* recorded, bool parentAdded,
                                   const std::function<bool()>& subtreeUnchanged);

// "<stem>.conflict-<yyyymmdd-hhmmss><ext>" for a file named `name` whose
// modification time is `time` (local time); `attempt` above 1 adds
// "-<attempt>" after the time, for a name already taken.
std::string ConflictCopyName(const std::string& name, TFileTime time, int attempt = 1);

}  // namespace palvero
