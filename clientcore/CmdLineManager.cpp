/*
 * Command-line job references become queued items, and each one is walked through a small state
 * machine until it fails or is done. AddItem turns the text into a mark made of a connection name
 * and a path. Each call of ProcessItems moves every item on from its current state: it connects a
 * disconnected server and waits for the job tree. Then it sends the command, and a run or simulate
 * is followed until the job is seen to start and finish, or until the barrier shows the server
 * ignored it. Items that have failed or are done are dropped in the same call.
 */
#include "clientcore/CmdLineManager.h"

#include <algorithm>

#include "clientcore/ConnectionManager.h"
#include "model/JobItem.h"

namespace palvero {

void TCmdLineManager::AddItem(const TConnectionManager& connections, std::string_view text, int kind) {
  std::string reference(text);
  // In a shell "/" is easier to type than "\".
  std::replace(reference.begin(), reference.end(), '/', '\\');
  TCmdLineItemMark item;
  item.Kind = kind;
  std::string connection;
  std::string path;
  // Two leading backslashes name the connection: "//Srv/Backups/Docs" becomes
  // "\\Srv\Backups\Docs", so end is 5, the connection is "Srv" and the path is "\Backups\Docs".
  // With "\\\Job", end is 2, so no connection is set.
  if (reference.rfind("\\\\", 0) == 0) {
    const std::size_t end = reference.find('\\', 2);
    if (end != std::string::npos && end > 2) {
      connection = reference.substr(2, end - 2);
      path = reference.substr(end);
    }
  } else if (const TConnectionEntry* local = connections.FindLocal()) {
    connection = local->DisplayName;
    path = reference;
  }
  // A trailing backslash is dropped, but a path of just "\" is kept.
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  if (!connection.empty()) item.Mark.Set(connection, path);
  items_.push_back(std::move(item));
}

bool TCmdLineManager::ProcessItems(TConnectionManager& connections) {
  for (TCmdLineItemMark& item : items_) Advance(connections, item);
  std::erase_if(
      items_, [](const TCmdLineItemMark& item) { return item.State == clsFailed || item.State == clsDone; });
  return ExitWhenDone && items_.empty();
}

void TCmdLineManager::Advance(TConnectionManager& connections, TCmdLineItemMark& item) {
  TConnectionEntry* entry = item.Mark.GetConnection(connections);
  if (entry == nullptr) {
    item.State = clsFailed;
    return;
  }
  switch (entry->State()) {
    case TConnectionState::Disconnected:
      if (item.State == clsNew) {
        item.State = clsConnecting;
        entry->Connect();
      } else {
        // An attempt of ours that ended without a connection; or the
        // connection went while the job ran, which leaves nothing to follow.
        item.State = item.State == clsConnecting ? clsFailed : clsDone;
      }
      return;
    case TConnectionState::Connecting:
      if (item.State == clsNew) item.State = clsConnecting;
      return;
    case TConnectionState::Connected:
      break;
  }
  // The item is looked up only after the whole tree has arrived, so a path that merely hasn't been
  // received yet doesn't fail.
  if (!entry->TreeReceived()) return;
  TJobItem* target = item.Mark.GetItem(connections);
  if (target == nullptr) {
    item.State = clsFailed;
    return;
  }
  switch (item.State) {
    case clsNew:
    case clsConnecting:
      Issue(connections, item, *target);
      break;
    case clsStarted:
      if (target->IsJob() && !target->CanRun()) {
        item.State = clsRunning;
      } else if (entry->Client().BarrierPassed(item.Barrier)) {
        // The server answered the line after the command, and the job
        // never ran: it ignored the command.
        item.State = clsDone;
      }
      break;
    case clsRunning:
      if (target->IsJob() && target->CanRun()) item.State = clsDone;
      break;
    default:
      break;
  }
}

void TCmdLineManager::Issue(TConnectionManager& connections, TCmdLineItemMark& item, TJobItem& target) {
  TConnectionEntry* entry = item.Mark.GetConnection(connections);
  // The kind is clamped to 0..4. Kinds 0 and 1 are checked with CanRun, 2 and 3 with CanSimulate,
  // and 4 with CanStop. For example, kind 3 sends "SimulateAlone" if CanSimulate allows it.
  const int kind = std::clamp(item.Kind, 0, kCmdLineStop);
  const bool allowed = kind == kCmdLineStop ? target.CanStop()
                       : kind < 2           ? target.CanRun()
                                            : target.CanSimulate();
  if (!allowed) {
    // A command the target doesn't allow ends the item as done, not failed.
    item.State = clsDone;
    return;
  }
  entry->Client().SendCommand(kCmdLineCommands[kind], target.GetTreePath());
  // A stop is not followed; the item ends as soon as the command is sent.
  if (kind == kCmdLineStop) {
    item.State = clsDone;
    return;
  }
  item.State = clsStarted;
  item.Barrier = entry->Client().SendBarrier();
  if (OnStarted) OnStarted(target);
}

}  // namespace palvero
