// TCopyAhead: copies the files a folder adds into intermediate files on a
// helper thread, ahead of the run thread, which puts each one in place (the
// rename, the log line, the counts) in its own order. A copy of small files
// is mostly system time spent opening, writing and closing; split this way
// the run thread's share of the work and the helper's overlap.
//
// Only intermediate files are written ahead: the name of a file appears
// when the run thread renames a complete copy over it, as without a helper.
// A copy the helper has not begun when the run thread needs it is taken
// back, and the run thread copies the file itself; one the helper failed is
// copied again by the run thread, which reports, counts and retries the
// failure as always. The helper touches neither the statistics nor the log.
//
// Only the run thread asks, takes and clears. No copy is begun while the
// copies made and not taken hold `heldBytes` bytes or more, and whatever is
// dropped (passed over, or cleared) is cancelled and its intermediate file
// removed before Clear returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileCopy.h"

namespace palvero {

// One file to copy ahead. The folders are open descriptors of the folders
// of `From` and `To` (or -1), which the asker keeps open until it clears.
struct TCopyJob {
  std::string From;
  std::string To;
  uint64_t Size = 0;
  int SourceFolder = -1;
  int TargetFolder = -1;
};

// A complete copy handed to the run thread.
struct TCopiedAhead {
  CopyResult Result;  // Ok, with its intermediate file
  uint64_t Size = 0;  // the size the file was asked with
};

class TCopyAhead {
 public:
  // Writes the job's copy under an intermediate name beside `To` and keeps
  // it there (CopyOptions::KeepIntermediate); `cancelled` answers true once
  // the copy is no longer wanted. Runs on the helpers.
  using TCopier = std::function<CopyResult(const TCopyJob& job, const std::function<bool()>& cancelled)>;

  TCopyAhead(TCopier copier, int helpers, uint64_t heldBytes);
  // Clears, then ends the helpers.
  ~TCopyAhead();
  TCopyAhead(const TCopyAhead&) = delete;
  TCopyAhead& operator=(const TCopyAhead&) = delete;

  // The run thread will copy this file after those asked for before it.
  void Ask(TCopyJob job);
  // The complete copy of `from` to `to`, waiting while it is being made.
  // Nothing when it was not asked for, not begun (taken back) or failed:
  // the caller copies the file itself. The files asked for before it were
  // passed over and are dropped.
  std::optional<TCopiedAhead> Take(const std::string& from, const std::string& to);
  // Drops every file asked for and not taken, and returns once no helper
  // works on one and none of their intermediate files is left.
  void Clear();

 private:
  enum class TState { Waiting, Copying, Done };
  struct TRequest {
    TCopyJob Job;
    TState State = TState::Waiting;
    std::atomic<bool> Cancel{false};
    CopyResult Result;
  };
  using TOrder = std::list<std::shared_ptr<TRequest>>;

  void Loop();
  // Copies the request (the lock is let go meanwhile) and keeps the result.
  void Copy(const std::shared_ptr<TRequest>& request, std::unique_lock<std::mutex>& lock);
  std::shared_ptr<TRequest> NextToCopy();
  // Takes the request out of the order; a helper copying it gives up, and
  // a copy it made is removed.
  void Drop(TOrder::iterator at);

  const TCopier copier_;
  const uint64_t heldBytes_;
  std::mutex mutex_;
  std::condition_variable work_;  // helpers wait for a file to copy
  std::condition_variable done_;  // the run thread waits for a copy being made
  TOrder order_;
  // Bytes of the copies made or being made that are still in order_.
  uint64_t held_ = 0;
  // Copies being made, also of requests dropped meanwhile.
  int copying_ = 0;
  bool runWaits_ = false;
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

// Whether copying ahead pays on this machine now. The helper gains only
// with a core of its own: the process's CPU time then runs well ahead of
// the wall clock while files are copied ahead. On a busy machine the two
// threads share one core, and what they pay for handing files over and
// writing into one folder at once is lost time. The ratio is measured over
// every window of files asked ahead; without a gain copying ahead pauses
// for forty times the window's duration (a fifth of a second, about) and
// is then tried again.
class TCopyAheadGauge {
 public:
  struct TSample {
    int64_t WallNs = 0;
    int64_t CpuNs = 0;  // of the whole process
  };
  using TSampler = std::function<TSample()>;

  explicit TCopyAheadGauge(TSampler sampler = ProcessSample);

  // A folder begins copying ahead; false while paused.
  bool Begin();
  // One more file asked ahead; false while paused (the folder stops asking).
  bool Asked();
  // The folder ends copying ahead.
  void End();

  static TSample ProcessSample();

 private:
  // Adds the time since the last sample to the window.
  void Add(const TSample& now);

  const TSampler sampler_;
  TSample stamp_;
  bool engaged_ = false;
  bool paused_ = false;
  int64_t pausedUntil_ = 0;
  int asked_ = 0;
  int64_t windowWall_ = 0;
  int64_t windowCpu_ = 0;
};

}  // namespace palvero
