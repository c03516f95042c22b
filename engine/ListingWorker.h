// TListingWorker: one helper thread that runs one job at a time for the run
// thread (a listing of the other side of a folder while the run thread lists
// the first). The thread is started once and reused. Nobody spins: on a
// machine where another process wants a core, a spinning waiter takes the
// time from the very work it waits for. The helper sleeps between jobs; the
// run thread takes back a job the helper has not started yet (Withdraw) and
// does it itself, so it never waits for the helper to be scheduled, and
// sleeps only for a job already running.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
  // at most one is outstanding. Only one thread posts, withdraws and waits.
  void Post(std::function<void()> job);
  // Takes back the posted job if the helper has not started it: true when
  // it will never run. False when it has run, is running, or none is
  // outstanding.
  bool Withdraw();
  // Returns once the posted job has run or was withdrawn; at once when none
  // is outstanding. Everything the job wrote is visible afterwards.
  void Wait();

 private:
  void Loop();

  // Jobs posted and finished (run or withdrawn) so far, and the number of
  // the last job claimed, by the helper to run it or by the caller to take
  // it back: whoever claims a job first owns it. The helper sleeps on
  // posted_, the caller on finished_.
  std::atomic<uint32_t> posted_{0};
  std::atomic<uint32_t> finished_{0};
  std::atomic<uint32_t> claimed_{0};
  std::function<void()> job_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace palvero
