#include "engine/RunClock.h"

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
