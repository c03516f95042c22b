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
  // The thread ids of the helpers that have started.
  std::vector<int> HelperThreads();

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
  std::vector<int> helperThreads_;
  bool runWaits_ = false;
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

// Whether copying ahead pays on this machine now. The helper gains only
// with a core of its own. Where it has none (a busy machine), the run
// thread and the helper take turns on one core, pay for handing files over
// and writing into one folder at once, and spend much of their time
// runnable but waiting for a core. That waiting is measured over every
// window of files asked ahead; once it reaches a quarter of their running
// time, copying ahead pauses for a few times the window's duration and is
// then tried again, pausing longer each time it is still of no use.
class TCopyAheadGauge {
 public:
  // Scheduling times, in nanoseconds, summed over the run thread and the
  // helpers.
  struct TThreadTimes {
    int64_t RunNs = 0;   // on a core
    int64_t WaitNs = 0;  // runnable and waiting for a core
  };
  using TWallClock = std::function<int64_t()>;
  using TThreadSampler = std::function<TThreadTimes()>;

  TCopyAheadGauge(TWallClock wall, TThreadSampler threads);

  // A folder begins copying ahead; false while paused.
  bool Begin();
  // One more file asked ahead; false while paused (the folder stops asking).
  bool Asked();

  // Nanoseconds of a steady clock.
  static int64_t SteadyNs();
  // The scheduling times of the calling thread and of the threads `tids`
  // of this process, from the kernel's per-thread statistics; zero where
  // they cannot be read (then nothing ever pauses).
  static TThreadTimes ThreadTimes(const std::vector<int>& tids);

 private:
  // A first pause lasts four windows, so that a moment's disturbance on an
  // idle machine costs little; each pause right after another doubles, up to
  // 64 windows, so that probing a busy machine costs little too.
  static constexpr int64_t kFirstPause = 4, kLongestPause = 64;

  const TWallClock wall_;
  const TThreadSampler threads_;
  bool paused_ = false;
  int64_t pausedUntil_ = 0;
  int64_t pauseWindows_ = kFirstPause;
  int asked_ = 0;
  int64_t windowStart_ = 0;
  TThreadTimes windowTimes_;
};

}  // namespace palvero
