#include "engine/RunClock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace palvero {

TDateTime TSystemClock::Now() {
  return palvero::Now();
}

int64_t TSystemClock::TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t TSystemClock::CoarseTickMs() {
  // The time the kernel stored at its last timer tick (1 to 10 ms ago),
  // read without the processor's time counter that TickMs scales.
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return TickMs();
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void TSystemClock::SleepFor(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool TSystemClock::WaitFor(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, int64_t ms,
                           const std::function<bool()>& done) {
  return signal.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), done);
}

TRunClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace palvero
