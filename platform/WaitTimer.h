// The schedule timer: a one-shot timer armed for an absolute wall-clock time,
// waited on by the server's timer thread. It follows the wall clock, so a
// change of the system time (or a daylight-saving change, which is the same
// instant in UTC) neither fires it early nor late, and a change of the clock
// wakes the waiter so the server can recheck its schedule. With "WakeComputer"
// it uses the alarm clock, which wakes a suspended machine, where the process
// is allowed to (CAP_WAKE_ALARM); otherwise it falls back to the plain clock.
#pragma once

#include <time.h>

#include <atomic>
#include <mutex>

namespace palvero {

enum class WaitOutcome {
  Fired,         // the armed time has come
  ClockChanged,  // the system clock was set; the arming stays, but the due time
                 // may deserve recomputing (re-arm), then wait again
  Canceled,      // Cancel was called; every later Wait returns this at once
  Failed,        // the system refused to wait (should not happen)
};

class WaitTimer {
 public:
  WaitTimer();
  ~WaitTimer();
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

  // False when the timer objects could not be created (no file descriptors).
  bool Valid() const { return plainFd_ >= 0 && cancelFd_ >= 0; }

  // Arms the timer once for the absolute time due (CLOCK_REALTIME, seconds
  // and nanoseconds since the epoch), replacing any earlier arming. A time in
  // the past fires at once. Safe to call while another thread waits.
  bool Arm(const timespec& due, bool wakeComputer = false);
  bool ArmAtEpochSeconds(double secondsSinceEpoch, bool wakeComputer = false);
  void Disarm();

  // True when the last Arm with wakeComputer got the alarm clock.
  bool UsesAlarmClock() const { return alarmArmed_; }

  // Blocks until the armed time comes, the clock is set, or Cancel is called.
  // Without an arming it waits for a later Arm or Cancel.
  WaitOutcome Wait();

  // Makes the current and every later Wait return Canceled. Any thread.
  void Cancel();

 private:
  bool SetTime(int fd, const timespec& due);
  static void Clear(int fd);
  void RestoreArming(int fd);

  int plainFd_ = -1;  // CLOCK_REALTIME
  int alarmFd_ = -1;  // CLOCK_REALTIME_ALARM, -1 when not permitted
  int cancelFd_ = -1;
  std::atomic<bool> alarmArmed_{false};
  // The last arming, restored after a clock change: the kernel drops an
  // expiry that coincides with the change, which would lose the launch.
  std::mutex armMutex_;
  timespec due_{};
  bool armed_ = false;
};

}  // namespace palvero
