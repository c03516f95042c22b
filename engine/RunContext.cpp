#include "engine/RunContext.h"

namespace palvero {

TRunContext::TRunContext(TExecStat& stat, TLogWriter& log, TRunSettings settings, TRunClock& clock)
    : Stat(stat), Log(log), Settings(settings), Clock(clock) {}

void TRunContext::RequestStop(int reason) {
  int expected = srNotStopped;
  stopReason_.compare_exchange_strong(expected, reason);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

void TRunContext::Hold() {
  held_ = true;
}

void TRunContext::Resume() {
  {
    // Under the mutex so that a napping run cannot miss the wake-up between
    // testing the flag and starting to wait.
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void TRunContext::Nap(int64_t ms, bool untilResumed) {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock.WaitFor(changed_, lock, ms, [&] { return stop_.load() || (untilResumed && !held_.load()); });
}

}  // namespace palvero
