#include "net/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace palvero {

namespace {

constexpr int kBacklog = 64;

}  // namespace

TListener::TListener() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TListener::~TListener() {
  CloseSockets();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TListener::CloseSockets() {
  for (int fd : sockets_) ::close(fd);
  sockets_.clear();
  port_ = 0;
}

TNetStatus TListener::Bind(int family, const void* address, std::uint16_t port, bool dualStack) {
  // Close-on-exec: the server starts user processes, which must not inherit
  // the listening socket. Non-blocking, so that a client that gives up
  // between poll and accept cannot leave Accept stuck.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    lastErrno_ = errno;
    return TNetStatus::SocketError;
  }
  // A restarted server must be able to take its port while connections of
  // the previous run linger in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    int v6only = dualStack ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    in6.sin6_addr = *static_cast<const in6_addr*>(address);
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    in4.sin_addr = *static_cast<const in_addr*>(address);
    length = sizeof in4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, kBacklog) != 0) {
    lastErrno_ = errno;
    ::close(fd);
    return lastErrno_ == EADDRINUSE ? TNetStatus::AddressInUse : TNetStatus::SocketError;
  }
  sockets_.push_back(fd);
  if (port_ == 0) {
    auto local = LocalEndpointOf(fd);
    port_ = local ? local->Port : 0;
  }
  return TNetStatus::Ok;
}

TNetStatus TListener::Open(std::uint16_t port, bool allInterfaces) {
  CloseSockets();
  closed_.store(false);
  if (wakeFd_ < 0) {
    lastErrno_ = errno;
    return TNetStatus::SocketError;
  }
  // A wake-up left by an earlier Close would make Accept spin.
  std::uint64_t pending = 0;
  if (::read(wakeFd_, &pending, sizeof pending) < 0) {
    // Nothing was pending (EAGAIN): the usual case.
  }
  if (allInterfaces) {
    // One dual-stack socket takes IPv6 and IPv4 clients; a system without
    // IPv6 gets a plain IPv4 socket instead.
    const in6_addr any6 = in6addr_any;
    if (Bind(AF_INET6, &any6, port, true) == TNetStatus::Ok) return TNetStatus::Ok;
    if (lastErrno_ == EADDRINUSE) return TNetStatus::AddressInUse;
    in_addr any4{htonl(INADDR_ANY)};
    return Bind(AF_INET, &any4, port, false);
  }
  in_addr loopback4{htonl(INADDR_LOOPBACK)};
  const TNetStatus status = Bind(AF_INET, &loopback4, port, false);
  if (status != TNetStatus::Ok) return status;
  // ::1 is a convenience for clients that resolve "localhost" to IPv6
  // first; they fall back to 127.0.0.1 if it cannot be had.
  const in6_addr loopback6 = in6addr_loopback;
  const int saved = lastErrno_;
  Bind(AF_INET6, &loopback6, port_, false);
  lastErrno_ = saved;
  return TNetStatus::Ok;
}

TListener::TAccepted TListener::Accept(int timeoutMs, TNetLimits limits) {
  std::vector<pollfd> fds;
  fds.push_back({wakeFd_, POLLIN, 0});
  for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (closed_.load() || sockets_.empty()) return {TNetStatus::LocalShutdown, nullptr};
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      lastErrno_ = errno;
      return {TNetStatus::SocketError, nullptr};
    }
    if (ready == 0) return {TNetStatus::TimedOut, nullptr};
    if (closed_.load()) return {TNetStatus::LocalShutdown, nullptr};
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) return {TNetStatus::Ok, std::make_unique<TConnection>(client, limits)};
      // The client may have given up between poll and accept: wait again.
      if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR || errno == EPROTO) continue;
      lastErrno_ = errno;
      return {TNetStatus::SocketError, nullptr};
    }
  }
}

void TListener::Close() {
  closed_.store(true);
  for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter cannot overflow from these few writes; nothing to do.
  }
}

}  // namespace palvero
