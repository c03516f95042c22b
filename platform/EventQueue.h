// The server main thread's message queue: other threads (the timer thread,
// client connections, a failed start-up) post ScheduleCheck or StopServer and
// the main thread handles them one at a time, in the order posted. SIGTERM and
// SIGINT become a posted StopServer, so the service manager and Ctrl+C stop
// the server through the same path as a client's "StopServer".
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/StopSignals.h"

namespace palvero {

// The message numbers the server has always used.
namespace ServerMessage {
inline constexpr int StopServer = 0x8064;
inline constexpr int ScheduleCheck = 0x8065;
}  // namespace ServerMessage

class EventQueue {
 public:
  void Post(int message);
  // Blocks until a message is there and takes the oldest.
  int Wait();
  // Takes the oldest message when one is there within timeoutMs.
  std::optional<int> WaitFor(int timeoutMs);
  bool Empty() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<int> messages_;
};

// While it lives, SIGTERM and SIGINT post StopServer to the queue: a thread
// of its own reads them from a TStopSignals, so no work runs inside a signal
// handler. Create it on the main thread before any other thread starts (the
// signals are blocked from then on) and destroy it there. One instance at a
// time.
class StopSignalForwarder {
 public:
  explicit StopSignalForwarder(EventQueue& queue);
  ~StopSignalForwarder();
  StopSignalForwarder(const StopSignalForwarder&) = delete;
  StopSignalForwarder& operator=(const StopSignalForwarder&) = delete;

  // False when the signals or the thread could not be set up.
  bool Active() const;

 private:
  void Forward();

  EventQueue& queue_;
  TStopSignals signals_{SIGTERM, SIGINT};
  std::thread thread_;
};

}  // namespace palvero
