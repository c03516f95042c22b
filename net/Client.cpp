/*
 * Opens a TCP connection: the host is resolved, then each address is tried in turn until one
 * connects, all sharing one deadline. Each attempt connects without blocking and waits in poll on
 * both the socket and an eventfd, so Cancel from another thread can end the wait. The canceled_
 * flag and that eventfd are the state shared with Cancel. A success hands the socket, blocking
 * again, to a new TConnection.
 */
#include "net/Client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace palvero {

namespace {

// Uses the returned pointer rather than buffer, as the GNU form of strerror_r may return static
// text without filling the buffer.
std::string ErrnoText(int code) {
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? text : "Error " + std::to_string(code);
}

TConnector::TResult Failure(TNetStatus status, int code, std::string message) {
  TConnector::TResult result;
  result.Status = status;
  result.Errno = code;
  result.Message = std::move(message);
  return result;
}

}  // namespace

TConnector::TConnector() {
  // On failure wakeFd_ stays -1; polls then watch the socket only, and Cancel acts through the
  // flag alone.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TConnector::~TConnector() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TConnector::Cancel() {
  canceled_.store(true);
  const std::uint64_t one = 1;
  // The counter is never read back, so the descriptor stays readable and every later wait ends at
  // once, like the sticky flag.
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The flag alone still stops the next step of the attempt.
  }
}

TConnector::TResult TConnector::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                                        TNetLimits limits) {
  if (canceled_.load()) return Failure(TNetStatus::LocalShutdown, 0, "canceled");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  // Name resolution blocks and cannot be canceled; the time limit starts only after it.
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // EAI_AGAIN also counts as not found, so a failed lookup is reported as an unknown host.
    const bool unknown = rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL || rc == EAI_AGAIN;
    return Failure(unknown ? TNetStatus::HostNotFound : TNetStatus::SocketError, 0, ::gai_strerror(rc));
  }
  using TClock = std::chrono::steady_clock;
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  TResult last = Failure(TNetStatus::ConnectFailed, 0, "no address");
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    int left = -1;
    if (timeoutMs >= 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      // With timeoutMs 5000 and 4800 ms spent on the first address, the second gets 200 ms. A
      // passed deadline gives 0, so poll times out at once and the loop ends.
      left = static_cast<int>(std::max<long long>(ms, 0));
    }
    last = TryAddress(entry->ai_addr, entry->ai_addrlen, entry->ai_family, left, limits);
    // A refused or failed address moves on to the next one; the last failure is what is returned.
    if (last.Status == TNetStatus::Ok || last.Status == TNetStatus::LocalShutdown ||
        last.Status == TNetStatus::TimedOut) {
      break;
    }
  }
  ::freeaddrinfo(list);
  return last;
}

TConnector::TResult TConnector::TryAddress(const void* address, unsigned length, int family, int timeoutMs,
                                           TNetLimits limits) {
  if (canceled_.load()) return Failure(TNetStatus::LocalShutdown, 0, "canceled");
  // Non-blocking while connecting so the wait can be bounded and canceled;
  // blocking again once connected, as TConnection expects.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Failure(TNetStatus::SocketError, errno, ErrnoText(errno));
  auto fail = [fd](TNetStatus status, int code) {
    ::close(fd);
    return Failure(status, code, code != 0 ? ErrnoText(code) : std::string(NetStatusText(status)));
  };
  if (::connect(fd, static_cast<const sockaddr*>(address), length) != 0) {
    if (errno != EINPROGRESS) return fail(TNetStatus::ConnectFailed, errno);
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(TNetStatus::SocketError, errno);
      // Cancel is checked before the time-out, so a cancel that also wakes the poll reports
      // LocalShutdown.
      if (canceled_.load()) return fail(TNetStatus::LocalShutdown, 0);
      if (ready == 0) return fail(TNetStatus::TimedOut, ETIMEDOUT);
      break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // After POLLOUT, SO_ERROR holds the outcome of the connect.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return fail(TNetStatus::ConnectFailed, error);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(TNetStatus::SocketError, errno);
  TResult result;
  result.Connection = std::make_unique<TConnection>(fd, limits);
  return result;
}

}  // namespace palvero
