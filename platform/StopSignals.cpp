#include "platform/StopSignals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace palvero {

namespace {

// A pending process signal is read by one descriptor only, so two active
// instances would each see some of the signals.
std::atomic<bool> gTaken{false};

}  // namespace

TStopSignals::TStopSignals(std::initializer_list<int> which) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0 || gTaken.exchange(true)) return;
  sigemptyset(&signals_);
  for (int signal : which) sigaddset(&signals_, signal);
  // Blocked first: a signal that comes between the two calls waits in the
  // descriptor instead of ending the process.
  ::pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
  signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) {
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    gTaken.store(false);
    return;
  }
  active_ = true;
}

TStopSignals::~TStopSignals() {
  if (active_) {
    // Read away what is pending, or unblocking would deliver it with its
    // default action and end the process.
    signalfd_siginfo info{};
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    ::close(signalFd_);
    gTaken.store(false);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int TStopSignals::Wait(int timeoutMs) {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
  const nfds_t count = active_ ? 2 : 1;
  for (;;) {
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    if (fds[0].revents != 0) {
      std::uint64_t wakes = 0;
      if (::read(wakeFd_, &wakes, sizeof wakes) < 0) {
        // Another waiter took the wake-up; this one is woken all the same.
      }
      return 0;
    }
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      return static_cast<int>(info.ssi_signo);
    // Taken by a thread that shares the descriptor: wait on.
  }
}

void TStopSignals::Wake() {
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // Only fails when the counter is full, which wakes a waiter anyway.
  }
}

}  // namespace palvero
