#include "net/Connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace palvero {

namespace {

// Bytes taken from the socket per read, and the size of the pieces a payload
// is compressed and flushed in.
constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr std::size_t kPayloadPiece = 64 * 1024;

std::uint32_t ReadBigEndian32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// The end of a read's wait, or none.
struct TConnection::TDeadline {
  bool bounded = false;
  TClock::time_point at;

  explicit TDeadline(int timeoutMs) {
    if (timeoutMs >= 0) {
      bounded = true;
      at = TClock::now() + std::chrono::milliseconds(timeoutMs);
    }
  }
  // Milliseconds left for poll: -1 without a bound, never negative otherwise.
  int RemainingMs() const {
    if (!bounded) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
  }
};

TConnection::TConnection(int fd, TNetLimits limits) : fd_(fd), limits_(limits) {
  // Lines are small and interactive: send them at once instead of waiting
  // for more data (fails harmlessly on non-TCP sockets).
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  receiveBuffer_.resize(kReceiveChunk);
}

TConnection::~TConnection() {
  ::close(fd_);
}

void TConnection::Shutdown() {
  shutdown_.store(true);
  ::shutdown(fd_, SHUT_RDWR);
}

void TConnection::EndWrites() {
  ::shutdown(fd_, SHUT_WR);
}

void TConnection::SetSendTimeout(int milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// ---------------------------------------------------------------- reading

TNetStatus TConnection::FailRead(TNetStatus status) {
  readError_ = status;
  return status;
}

void TConnection::Compact() {
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  } else if (inPos_ >= kReceiveChunk) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
}

TNetStatus TConnection::Receive(const TDeadline& deadline) {
  if (shutdown_.load()) return TNetStatus::LocalShutdown;
  if (peerEnded_) return TNetStatus::Closed;
  for (;;) {
    if (deadline.bounded) {
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, deadline.RemainingMs());
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return TNetStatus::TimedOut;
      if (ready < 0) {
        lastErrno_.store(errno);
        return FailRead(TNetStatus::SocketError);
      }
    }
    const ssize_t n = ::recv(fd_, receiveBuffer_.data(), receiveBuffer_.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (shutdown_.load()) return TNetStatus::LocalShutdown;
    if (n == 0) {
      peerEnded_ = true;
      return TNetStatus::Closed;
    }
    if (n < 0) {
      if (errno == ECONNRESET) return FailRead(TNetStatus::Reset);
      lastErrno_.store(errno);
      return FailRead(TNetStatus::SocketError);
    }
    // Nothing may follow the end of the peer's compressed stream.
    if (inflater_.Ended()) return FailRead(TNetStatus::CorruptStream);
    inflater_.Feed(std::string_view(receiveBuffer_.data(), static_cast<std::size_t>(n)));
    return TNetStatus::Ok;
  }
}

// Decodes at least one more byte into in_, never letting the unread bytes
// exceed cap. Precondition: Buffered() < cap. Compressed input is taken from
// the socket only when everything received so far has been decoded, so
// neither buffer grows beyond its bound however the input expands.
TNetStatus TConnection::FillSome(std::size_t cap, const TDeadline& deadline) {
  for (;;) {
    Compact();
    switch (inflater_.Inflate(in_, cap - Buffered())) {
      case TInflater::TResult::Produced:
        return TNetStatus::Ok;
      case TInflater::TResult::Corrupt:
        return FailRead(TNetStatus::CorruptStream);
      case TInflater::TResult::NeedInput:
      case TInflater::TResult::StreamEnd:
        break;
    }
    const TNetStatus received = Receive(deadline);
    if (received != TNetStatus::Ok) return received;
  }
}

TNetStatus TConnection::ReadLine(std::string& line, int timeoutMs) {
  if (readError_ != TNetStatus::Ok) return readError_;
  const TDeadline deadline(timeoutMs);
  // A line of MaxLine bytes may still need its CR and LF.
  const std::size_t cap = limits_.MaxLine + 2;
  for (;;) {
    const std::size_t searchable = std::min(Buffered(), cap);
    if (scanned_ < searchable) {
      const char* begin = in_.data() + inPos_;
      const void* lf = std::memchr(begin + scanned_, '\n', searchable - scanned_);
      if (lf != nullptr) {
        std::size_t length = static_cast<const char*>(lf) - begin;
        const std::size_t consumed = length + 1;
        if (length > 0 && begin[length - 1] == '\r') --length;
        if (length > limits_.MaxLine) return FailRead(TNetStatus::LineTooLong);
        line.assign(begin, length);
        inPos_ += consumed;
        scanned_ = 0;
        return TNetStatus::Ok;
      }
      scanned_ = searchable;
    }
    if (Buffered() >= cap) return FailRead(TNetStatus::LineTooLong);
    const TNetStatus filled = FillSome(cap, deadline);
    if (filled == TNetStatus::Closed && Buffered() > 0) return TNetStatus::Truncated;
    if (filled != TNetStatus::Ok) return filled;
  }
}

TNetStatus TConnection::ReadPayload(std::string& bytes, int timeoutMs) {
  if (readError_ != TNetStatus::Ok) return readError_;
  const TDeadline deadline(timeoutMs);
  // Nothing is consumed before the whole payload is there, so a time-out
  // leaves the stream as it was.
  while (Buffered() < 4) {
    const TNetStatus filled = FillSome(4, deadline);
    // The payload belongs to the line before it: an end here is inside a message.
    if (filled == TNetStatus::Closed) return TNetStatus::Truncated;
    if (filled != TNetStatus::Ok) return filled;
  }
  const std::uint32_t length = ReadBigEndian32(in_.data() + inPos_);
  if (length > limits_.MaxPayload) return FailRead(TNetStatus::PayloadTooLarge);
  const std::size_t total = 4 + std::size_t{length};
  while (Buffered() < total) {
    const TNetStatus filled = FillSome(total, deadline);
    if (filled == TNetStatus::Closed) return TNetStatus::Truncated;
    if (filled != TNetStatus::Ok) return filled;
  }
  bytes.assign(in_.data() + inPos_ + 4, length);
  inPos_ += total;
  scanned_ = 0;
  return TNetStatus::Ok;
}

TNetStatus TConnection::WaitForInput(int timeoutMs) {
  if (readError_ != TNetStatus::Ok) return readError_;
  if (Buffered() > 0) return TNetStatus::Ok;
  return FillSome(limits_.MaxLine + 2, TDeadline(timeoutMs));
}

// ---------------------------------------------------------------- writing

TNetStatus TConnection::CheckLine(std::string_view word, std::string_view param, const TNetLimits& limits) {
  if (HoldsLineBreak(word) || HoldsLineBreak(param)) return TNetStatus::InvalidText;
  const std::size_t length = word.size() + (param.empty() ? 0 : 1 + param.size());
  if (length > limits.MaxLine) return TNetStatus::LineTooLong;
  return TNetStatus::Ok;
}

TNetStatus TConnection::CheckPayload(std::string_view bytes) const {
  if (bytes.size() > limits_.MaxPayload || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return TNetStatus::PayloadTooLarge;
  }
  return TNetStatus::Ok;
}

TNetStatus TConnection::WriteLine(std::string_view word, std::string_view param) {
  const TNetStatus check = CheckLine(word, param, limits_);
  if (check != TNetStatus::Ok) return check;
  std::lock_guard lock(writeMutex_);
  return SendLineLocked(word, param);
}

TNetStatus TConnection::WritePayload(std::string_view bytes) {
  const TNetStatus check = CheckPayload(bytes);
  if (check != TNetStatus::Ok) return check;
  std::lock_guard lock(writeMutex_);
  return SendPayloadLocked(bytes);
}

TNetStatus TConnection::WriteMessage(std::string_view word, std::string_view param,
                                     std::string_view payload) {
  // Both checks first: a refused payload must not leave its line sent alone.
  TNetStatus check = CheckLine(word, param, limits_);
  if (check == TNetStatus::Ok) check = CheckPayload(payload);
  if (check != TNetStatus::Ok) return check;
  std::lock_guard lock(writeMutex_);
  const TNetStatus sent = SendLineLocked(word, param);
  return sent == TNetStatus::Ok ? SendPayloadLocked(payload) : sent;
}

TNetStatus TConnection::SendLineLocked(std::string_view word, std::string_view param) {
  std::string line;
  line.reserve(word.size() + param.size() + 3);
  line.append(word);
  if (!param.empty()) {
    line.push_back(' ');
    line.append(param);
  }
  line.append("\r\n");
  return SendCompressedLocked(line);
}

TNetStatus TConnection::SendPayloadLocked(std::string_view bytes) {
  TNetStatus sent = SendCompressedLocked(BigEndian32(static_cast<std::uint32_t>(bytes.size())));
  for (std::size_t offset = 0; sent == TNetStatus::Ok && offset < bytes.size(); offset += kPayloadPiece) {
    sent = SendCompressedLocked(bytes.substr(offset, kPayloadPiece));
  }
  return sent;
}

// A connection whose outgoing stream is cut off mid-write can never be
// decoded again by the peer: it is shut down and every later write fails.
TNetStatus TConnection::BreakWrites(TNetStatus status) {
  writeError_ = status;
  ::shutdown(fd_, SHUT_RDWR);
  return status;
}

TNetStatus TConnection::SendCompressedLocked(std::string_view plain) {
  if (shutdown_.load()) return TNetStatus::LocalShutdown;
  if (writeError_ != TNetStatus::Ok) return writeError_;
  compressed_.clear();
  if (!deflater_.Compress(plain, compressed_)) return BreakWrites(TNetStatus::SocketError);
  std::size_t offset = 0;
  while (offset < compressed_.size()) {
    const ssize_t n = ::send(fd_, compressed_.data() + offset, compressed_.size() - offset, MSG_NOSIGNAL);
    if (n >= 0) {
      offset += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (shutdown_.load()) return TNetStatus::LocalShutdown;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return BreakWrites(TNetStatus::TimedOut);
    if (errno == EPIPE || errno == ECONNRESET) return BreakWrites(TNetStatus::Reset);
    lastErrno_.store(errno);
    return BreakWrites(TNetStatus::SocketError);
  }
  return TNetStatus::Ok;
}

}  // namespace palvero
