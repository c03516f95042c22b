/*
 * Hands message numbers from any thread to the main thread through a mutex-guarded deque, oldest
 * first; the forwarder's own thread turns each stop signal read from TStopSignals into a posted
 * StopServer.
 */
#include "platform/EventQueue.h"

#include <chrono>

namespace palvero {

void EventQueue::Post(int message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }
  // Notified after unlocking, so the woken waiter need not block on the mutex.
  posted_.notify_one();
}

int EventQueue::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait(lock, [this] { return !messages_.empty(); });
  const int message = messages_.front();
  messages_.pop_front();
  return message;
}

std::optional<int> EventQueue::WaitFor(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !messages_.empty(); }))
    return std::nullopt;
  const int message = messages_.front();
  messages_.pop_front();
  return message;
}

bool EventQueue::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.empty();
}

StopSignalForwarder::StopSignalForwarder(EventQueue& queue) : queue_(queue) {
  if (!signals_.Active()) return;
  // A failed thread start leaves thread_ unjoinable, which Active reports as false.
  try {
    thread_ = std::thread(&StopSignalForwarder::Forward, this);
  } catch (...) {
  }
}

StopSignalForwarder::~StopSignalForwarder() {
  // Wake makes the forwarding thread's Wait return 0, ending its loop before join.
  signals_.Wake();
  if (thread_.joinable()) thread_.join();
}

bool StopSignalForwarder::Active() const {
  return signals_.Active() && thread_.joinable();
}

void StopSignalForwarder::Forward() {
  // Only Wake ends the wait without a signal.
  while (signals_.Wait() != 0) queue_.Post(ServerMessage::StopServer);
}

}  // namespace palvero
