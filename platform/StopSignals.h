// Stop signals (SIGINT, SIGTERM, for a terminal program SIGHUP too) taken as
// ordinary input through a signalfd, so that no work is ever done inside a
// signal handler. The signals are blocked in the thread that creates the
// object, and so in every thread it starts afterwards: create it in main
// before any other thread exists, or a thread that still takes the signal
// would end the process by its default action.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace palvero {

class TStopSignals {
 public:
  // (Not named `signals`: the Qt client includes this, and Qt takes that
  // word for a macro.)
  explicit TStopSignals(std::initializer_list<int> which = {SIGINT, SIGTERM});
  // Drops whatever signal is still pending, then gives the creating thread
  // its mask back; destroy it on the thread that created it.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // False when the descriptors could not be made, or when another instance
  // is active (a signal would reach only one of them): such an object
  // changes nothing and its Wait only times out or wakes.
  bool Active() const { return active_; }

  // Waits for one of the signals and returns its number; 0 when Wake was
  // called (since the last Wait) or timeoutMs passed (timeoutMs < 0: no
  // limit). Any thread.
  int Wait(int timeoutMs = -1);
  // Ends a Wait of another thread, or makes the next one return at once.
  void Wake();

 private:
  int signalFd_ = -1;
  int wakeFd_ = -1;
  bool active_ = false;
  sigset_t signals_{};
  sigset_t previousMask_{};
};

}  // namespace palvero
