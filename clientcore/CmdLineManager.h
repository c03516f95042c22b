// The jobs named on the client's command line: each is connected to, run,
// simulated or stopped, and followed until it has ended, so that a script
// can say "run this job, follow it, exit" to the running client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/JobItemMark.h"
#include "net/ProtocolWords.h"

namespace palvero {

class TConnectionManager;
class TJobItem;

// The command-line commands, by kind: "Run", "RunAlone", "Simulate",
// "SimulateAlone", "Stop".
inline constexpr std::string_view kCmdLineCommands[] = {words::kRun, words::kRunAlone, words::kSimulate,
                                                        words::kSimulateAlone, words::kStop};
inline constexpr int kCmdLineStop = 4;

enum TCmdLineState { clsNew = 0, clsFailed, clsConnecting, clsStarted, clsRunning, clsDone };

struct TCmdLineItemMark {
  TJobItemMark Mark;
  int Kind = 0;
  TCmdLineState State = clsNew;
  // The barrier sent after the command: once it has passed, a job that
  // still could run was not run, and the item ends.
  std::uint64_t Barrier = 0;
};

class TCmdLineManager {
 public:
  bool ExitWhenDone = false;
  // The item's node is to be selected alone (its command was sent).
  std::function<void(const TJobItem& item)> OnStarted;

  // A job reference: "\Folder\Job" on the local connection, or
  // "\\Connection\Folder\Job"; "/" may stand for "\". A reference that
  // names no connection leaves the mark empty (the item fails).
  void AddItem(const TConnectionManager& connections, std::string_view text, int kind);
  // Advances every item once, then drops the failed and done ones; true
  // when the program is to end (ExitWhenDone and nothing left).
  bool ProcessItems(TConnectionManager& connections);
  const std::vector<TCmdLineItemMark>& Items() const { return items_; }

 private:
  void Advance(TConnectionManager& connections, TCmdLineItemMark& item);
  void Issue(TConnectionManager& connections, TCmdLineItemMark& item, TJobItem& target);

  std::vector<TCmdLineItemMark> items_;
};

}  // namespace palvero
