#include "platform/WaitTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace palvero {

WaitTimer::WaitTimer() {
  plainFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  // Both clocks are set up front, so Wait always watches both and Arm never
  // has to swap a descriptor another thread is polling. The alarm clock needs
  // CAP_WAKE_ALARM (EPERM) and a wake-up capable clock (EINVAL/ENOTSUPP).
  alarmFd_ = ::timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
  cancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

WaitTimer::~WaitTimer() {
  for (int fd : {plainFd_, alarmFd_, cancelFd_})
    if (fd >= 0) ::close(fd);
}

bool WaitTimer::SetTime(int fd, const timespec& due) {
  itimerspec spec{};
  spec.it_value = due;
  // A zero it_value would disarm; the epoch itself is "long past" anyway.
  if (due.tv_sec <= 0 && due.tv_nsec <= 0) spec.it_value.tv_nsec = 1;
  return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void WaitTimer::Clear(int fd) {
  if (fd < 0) return;
  itimerspec off{};
  ::timerfd_settime(fd, 0, &off, nullptr);
}

bool WaitTimer::Arm(const timespec& due, bool wakeComputer) {
  if (!Valid()) return false;
  std::lock_guard<std::mutex> lock(armMutex_);
  due_ = due;
  armed_ = true;
  if (wakeComputer && alarmFd_ >= 0 && SetTime(alarmFd_, due)) {
    Clear(plainFd_);
    alarmArmed_ = true;
    return true;
  }
  Clear(alarmFd_);
  alarmArmed_ = false;
  return SetTime(plainFd_, due);
}

bool WaitTimer::ArmAtEpochSeconds(double secondsSinceEpoch, bool wakeComputer) {
  timespec due{};
  double whole = std::floor(secondsSinceEpoch);
  due.tv_sec = static_cast<time_t>(whole);
  due.tv_nsec = static_cast<long>((secondsSinceEpoch - whole) * 1e9);
  if (due.tv_nsec >= 1000000000L) due.tv_nsec = 999999999L;
  return Arm(due, wakeComputer);
}

void WaitTimer::Disarm() {
  std::lock_guard<std::mutex> lock(armMutex_);
  armed_ = false;
  Clear(plainFd_);
  Clear(alarmFd_);
  alarmArmed_ = false;
}

void WaitTimer::RestoreArming(int fd) {
  std::lock_guard<std::mutex> lock(armMutex_);
  const bool armedHere = fd == (alarmArmed_ ? alarmFd_ : plainFd_);
  if (armed_ && armedHere) SetTime(fd, due_);
}

void WaitTimer::Cancel() {
  if (cancelFd_ < 0) return;
  const uint64_t one = 1;
  // The counter stays non-zero: nobody reads it, so the cancel is sticky.
  (void)!::write(cancelFd_, &one, sizeof one);
}

WaitOutcome WaitTimer::Wait() {
  if (!Valid()) return WaitOutcome::Failed;
  for (;;) {
    pollfd fds[3] = {{cancelFd_, POLLIN, 0}, {plainFd_, POLLIN, 0}, {alarmFd_, POLLIN, 0}};
    const nfds_t count = alarmFd_ >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return WaitOutcome::Failed;
    }
    if (fds[0].revents != 0) return WaitOutcome::Canceled;
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      uint64_t expirations = 0;
      if (::read(fds[i].fd, &expirations, sizeof expirations) == sizeof expirations)
        return WaitOutcome::Fired;
      if (errno == ECANCELED) {
        RestoreArming(fds[i].fd);
        return WaitOutcome::ClockChanged;
      }
      // EAGAIN: re-armed by another thread between the wake-up and the read.
    }
  }
}

}  // namespace palvero
