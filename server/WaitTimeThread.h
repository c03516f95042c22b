// TWaitTimeThread: the server's schedule timer and the thread that waits on
// it. The timer is armed for one absolute moment at a time (the earliest next
// launch); when it fires, or when the system clock is set so that the armed
// launch may deserve another look, the thread posts ScheduleCheck to the main
// thread's queue. It never touches the job tree itself.
#pragma once

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/EventQueue.h"
#include "platform/WaitTimer.h"

namespace palvero {

class TWaitTimeThread {
 public:
  explicit TWaitTimeThread(EventQueue& queue);
  // Terminate().
  ~TWaitTimeThread();
  TWaitTimeThread(const TWaitTimeThread&) = delete;
  TWaitTimeThread& operator=(const TWaitTimeThread&) = delete;

  // Starts the waiting thread; false when the timer or the thread could not
  // be made.
  bool Start();
  // Arms the timer once for `due` (CLOCK_REALTIME), replacing an earlier
  // arming; with wakeComputer the alarm clock is used where permitted. Any
  // thread.
  bool Arm(const std::timespec& due, bool wakeComputer);
  void Cancel();
  // Ends the waiting thread and waits for it. Idempotent.
  void Terminate();

  // The moment of the last arming; nullopt when canceled or never armed.
  std::optional<std::timespec> ArmedFor() const;
  bool UsesAlarmClock() const { return timer_.UsesAlarmClock(); }

 private:
  void Execute();

  EventQueue& queue_;
  WaitTimer timer_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  mutable std::mutex mutex_;
  std::optional<std::timespec> armedFor_;
};

}  // namespace palvero
