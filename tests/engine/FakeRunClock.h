// A run clock for tests: time moves only when the run sleeps or the test
// advances it, so time limits, retry waits and throttling need no real
// waiting. Waits that another thread may end (hold, stop) still block for a
// real millisecond per step so that the other thread gets to run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/RunClock.h"

namespace palvero::test {

class FakeRunClock final : public TRunClock {
 public:
  explicit FakeRunClock(TDateTime start) : start_(start) {}

  TDateTime Now() override { return start_ + static_cast<double>(ms_.load()) / 86400000.0; }
  int64_t TickMs() override { return ms_.load(); }
  void SleepFor(int64_t ms) override { ms_ += ms; }
  bool WaitFor(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& done) override {
    if (done()) return true;
    ms_ += ms;
    return signal.wait_for(lock, std::chrono::milliseconds(1), done);
  }

  void Advance(int64_t ms) { ms_ += ms; }

 private:
  const TDateTime start_;
  std::atomic<int64_t> ms_{0};
};

}  // namespace palvero::test
