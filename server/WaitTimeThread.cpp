// The schedule timer thread; see WaitTimeThread.h.
#include "server/WaitTimeThread.h"

#include <chrono>

namespace palvero {

TWaitTimeThread::TWaitTimeThread(EventQueue& queue) : queue_(queue) {}

TWaitTimeThread::~TWaitTimeThread() {
  Terminate();
}

bool TWaitTimeThread::Start() {
  if (!timer_.Valid() || thread_.joinable()) return false;
  try {
    thread_ = std::thread(&TWaitTimeThread::Execute, this);
  } catch (...) {
    return false;
  }
  return true;
}

bool TWaitTimeThread::Arm(const std::timespec& due, bool wakeComputer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armedFor_ = due;
  }
  return timer_.Arm(due, wakeComputer);
}

void TWaitTimeThread::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armedFor_.reset();
  }
  timer_.Disarm();
}

void TWaitTimeThread::Terminate() {
  terminated_.store(true);
  timer_.Cancel();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::timespec> TWaitTimeThread::ArmedFor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return armedFor_;
}

void TWaitTimeThread::Execute() {
  while (!terminated_.load()) {
    switch (timer_.Wait()) {
      case WaitOutcome::Fired:
      case WaitOutcome::ClockChanged:
        // After a clock change the due check re-arms the timer through the
        // launch's real moment under the new time.
        if (!terminated_.load()) queue_.Post(ServerMessage::ScheduleCheck);
        break;
      case WaitOutcome::Canceled:
        return;
      case WaitOutcome::Failed:
        // Should not happen; do not spin on a timer the system refuses.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        break;
    }
  }
}

}  // namespace palvero
