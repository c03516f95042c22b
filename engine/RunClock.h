// The clock a run reads and sleeps by. Runs take it as an interface so that
// time limits, retry waits, throttling and progress intervals can be driven
// by a fake clock in tests instead of real waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "model/DateTime.h"

namespace palvero {

class TRunClock {
 public:
  virtual ~TRunClock() = default;

  // The local date and time (time limit, log stamps).
  virtual TDateTime Now() = 0;
  // Monotonic milliseconds (copy chunks, retry and hold waits).
  virtual int64_t TickMs() = 0;
  // The same, to within a few milliseconds, for the progress interval: the
  // walk asks for every entry it scans, classifies and performs, and half a
  // second between reports needs no finer clock.
  virtual int64_t CoarseTickMs() { return TickMs(); }
  virtual void SleepFor(int64_t ms) = 0;
  // Sleeps up to `ms` on `signal` (whose mutex `lock` holds) and returns
  // early once `done` holds; returns `done()`.
  virtual bool WaitFor(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, int64_t ms,
                       const std::function<bool()>& done) = 0;
};

class TSystemClock final : public TRunClock {
 public:
  TDateTime Now() override;
  int64_t TickMs() override;
  int64_t CoarseTickMs() override;
  void SleepFor(int64_t ms) override;
  bool WaitFor(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& done) override;
};

// The process-wide real clock.
TRunClock& SystemClock();

}  // namespace palvero
