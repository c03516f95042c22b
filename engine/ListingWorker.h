// TListingWorker: one helper thread that runs one job at a time for the run
// thread (a listing of the other side of a folder while the run thread lists
// the first). The thread is started once and reused. A folder's listing
// takes tens of microseconds, about what putting a thread to sleep and
// waking it again costs (more in a virtual machine), so both sides first
// wait a short while on a flag before they sleep: the helper between two
// jobs, the run thread for a job that is almost done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace palvero {

class TListingWorker {
 public:
  TListingWorker();
  // Waits for a job still running, then ends the thread.
  ~TListingWorker();
  TListingWorker(const TListingWorker&) = delete;
  TListingWorker& operator=(const TListingWorker&) = delete;

  // Hands `job` to the thread; a job posted before is waited for first, so
  // at most one is outstanding. Only one thread posts and waits.
  void Post(std::function<void()> job);
  // Returns once the posted job has run; at once when none is outstanding.
  // Everything the job wrote is visible to the caller afterwards.
  void Wait();

 private:
  void Loop();
  bool Outstanding() const { return posted_.load() != finished_.load(); }
  // Waits on the flag for at most `microseconds`; true when `done` came true.
  template <class Done>
  static bool SpinFor(int64_t microseconds, Done&& done);

  // Jobs posted and finished so far; the job slot belongs to the helper
  // while the two differ.
  std::atomic<uint64_t> posted_{0};
  std::atomic<uint64_t> finished_{0};
  std::function<void()> job_;
  // Set by a side before it sleeps on changed_, so that the other takes the
  // mutex and wakes it; without a sleeper nobody makes a system call.
  std::atomic<bool> helperAsleep_{false};
  std::atomic<bool> callerAsleep_{false};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace palvero
