// The action the engine takes for one scanned file or folder. The sync
// modes answer with these codes, so they live in the model; the scan tree
// of the engine stores one per node. The numbers are shared by file and
// folder nodes and never change (they appear in traces and tests).
#pragma once

#include <cstdint>

namespace palvero {

enum class SyncAction : std::uint8_t {
  None = 0,                 // file: not decided yet; folder: both exist, descend only
  ScanFailed = 1,           // folder: its listing failed
  NoAction = 2,             // skip the node (a folder with its whole subtree)
  ConflictSameTime = 3,     // file: same time, different content
  ConflictSourceOlder = 4,  // file: source older than target
  AddToSource = 5,          // copy the target file / create the folder in the source
  AddToTarget = 6,          // copy the source file / create the folder in the target
  UpdateSource = 7,         // file: overwrite the source with the target
  UpdateTarget = 8,         // file: overwrite the target; folder: transfer times and security, descend
  DeleteSource = 9,         // delete the source file / remove the source folder after its children
  DeleteTarget = 10,        // delete the target file / remove the target folder after its children
  TouchSource = 11,         // file: give the source the target's modification time
  TouchTarget = 12,         // file: give the target the source's modification time
  RenameSource = 13,        // file: rename the source to the target's letter case
  RenameTarget = 14,        // file: rename the target to the source's letter case
  KeepBoth = 15,            // file: changed on both sides: the newer takes the name on both, the
                            // other is kept on both under a conflict name
};

inline constexpr int kSyncActionCount = 16;

// Actions that change the source side rather than the target side.
constexpr bool ChangesSource(SyncAction action) {
  return action == SyncAction::AddToSource || action == SyncAction::UpdateSource ||
         action == SyncAction::DeleteSource || action == SyncAction::TouchSource ||
         action == SyncAction::RenameSource;
}

}  // namespace palvero
