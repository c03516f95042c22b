#include "platform/EventQueue.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace palvero {
namespace {

constexpr int kForwardedSignals[] = {SIGTERM, SIGINT};

std::atomic<int> signalPipe{-1};
struct sigaction previousActions[2];

void OnStopSignal(int signo) {
  const int saved = errno;
  const int fd = signalPipe.load();
  const unsigned char byte = static_cast<unsigned char>(signo);
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

void EventQueue::Post(int message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  }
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
  if (signalPipe.load() >= 0 || ::pipe2(pipe_, O_CLOEXEC) != 0) return;
  // A full pipe must not block the handler; a lost extra byte loses nothing,
  // since one StopServer already waits.
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  try {
    thread_ = std::thread(&StopSignalForwarder::Forward, this);
  } catch (...) {
    return;
  }
  signalPipe.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kForwardedSignals[i], &action, &previousActions[i]);
  active_ = true;
}

StopSignalForwarder::~StopSignalForwarder() {
  if (active_) {
    for (int i = 0; i < 2; ++i) ::sigaction(kForwardedSignals[i], &previousActions[i], nullptr);
    signalPipe.store(-1);
  }
  // Closing the write end ends the forwarding thread's read with end of file.
  if (pipe_[1] >= 0) ::close(pipe_[1]);
  if (thread_.joinable()) thread_.join();
  if (pipe_[0] >= 0) ::close(pipe_[0]);
}

void StopSignalForwarder::Forward() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(pipe_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    queue_.Post(ServerMessage::StopServer);
  }
}

}  // namespace palvero
