// One TCP connection of the command protocol: a compressed stream in each
// direction carrying text lines (word, optional parameter, CR LF) and
// length-prefixed payloads.
//
// Threading: any number of threads may write (writes are serialized, and
// WriteMessage keeps a line and its payload together); one thread at a time
// reads. Shutdown may be called from any thread and wakes a blocked reader and
// writer. The socket is closed by the destructor, after every user is done.
//
// Limits: a received line longer than Limits().MaxLine or a payload length
// above Limits().MaxPayload is a fatal error of the connection (the caller
// closes it); it is reported without reading the payload, and the decoded
// data waiting for a line end never exceeds the line limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/Endpoint.h"
#include "net/NetStatus.h"
#include "net/ZStream.h"

namespace palvero {

class TConnection {
 public:
  // Takes ownership of a connected, blocking stream socket.
  explicit TConnection(int fd, TNetLimits limits = {});
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // --- Writing (any thread) ---
  // Writes "word" or "word param" and CR LF. The parameter is UTF-8 text; a
  // word or parameter holding CR or LF is refused (InvalidText) and so is a
  // line above the line limit (LineTooLong): nothing is sent, the connection
  // stays usable. Any other failure breaks the connection for good.
  TNetStatus WriteLine(std::string_view word, std::string_view param = {});
  // Writes the 4-byte big-endian length, then the bytes in compressed pieces.
  // A payload above the payload limit is refused (PayloadTooLarge) unsent,
  // since the peer would drop the connection on it.
  TNetStatus WritePayload(std::string_view bytes);
  // A line and its payload as one unit: no other write comes between them.
  TNetStatus WriteMessage(std::string_view word, std::string_view param, std::string_view payload);
  // Bounds how long one send may block (milliseconds, 0 = no bound). A send
  // that hits the bound breaks the connection (TimedOut).
  void SetSendTimeout(int milliseconds);

  // --- Reading (one thread at a time) ---
  // timeoutMs < 0 waits without limit; 0 takes only what has already
  // arrived. TimedOut consumes nothing: a later call goes on where this one
  // stopped. Fatal errors (LineTooLong, PayloadTooLarge, CorruptStream, Reset,
  // SocketError) repeat on every later read.
  //
  // The next line without its CR LF (a CR before the LF is dropped).
  TNetStatus ReadLine(std::string& line, int timeoutMs = -1);
  // The next payload: a 4-byte big-endian length, then that many bytes.
  TNetStatus ReadPayload(std::string& bytes, int timeoutMs = -1);
  // Waits until decoded input is waiting (Ok; not necessarily a whole line),
  // the connection ends (Closed, ...) or the time runs out (TimedOut).
  TNetStatus WaitForInput(int timeoutMs = -1);
  // Decoded bytes received and not yet consumed.
  std::size_t Buffered() const { return in_.size() - inPos_; }

  // --- Life ---
  // Shuts the socket down in both directions (any thread); blocked reads and
  // writes return LocalShutdown.
  void Shutdown();
  // Ends the sending direction only: the peer reads everything written so
  // far, then the end of the stream, and this side goes on reading until
  // the peer closes too (the polite end after a last line).
  void EndWrites();
  bool IsShutdown() const { return shutdown_.load(); }
  int Fd() const { return fd_; }
  const TNetLimits& Limits() const { return limits_; }
  std::optional<TEndpoint> LocalEndpoint() const { return LocalEndpointOf(fd_); }
  std::optional<TEndpoint> PeerEndpoint() const { return PeerEndpointOf(fd_); }
  // errno of the last SocketError (either direction); 0 if none.
  int LastErrno() const { return lastErrno_.load(); }

 private:
  using TClock = std::chrono::steady_clock;
  struct TDeadline;

  TNetStatus FillSome(std::size_t cap, const TDeadline& deadline);
  TNetStatus Receive(const TDeadline& deadline);
  TNetStatus FailRead(TNetStatus status);
  void Compact();

  static TNetStatus CheckLine(std::string_view word, std::string_view param, const TNetLimits& limits);
  TNetStatus CheckPayload(std::string_view bytes) const;
  TNetStatus SendLineLocked(std::string_view word, std::string_view param);
  TNetStatus SendPayloadLocked(std::string_view bytes);
  TNetStatus SendCompressedLocked(std::string_view plain);
  TNetStatus BreakWrites(TNetStatus status);

  const int fd_;
  const TNetLimits limits_;
  std::atomic<bool> shutdown_{false};
  std::atomic<int> lastErrno_{0};

  // Read side (reader thread only).
  TInflater inflater_;
  std::string in_;  // decoded bytes; the unread ones start at inPos_
  std::size_t inPos_ = 0;
  std::size_t scanned_ = 0;  // unread bytes already searched for LF
  std::string receiveBuffer_;
  bool peerEnded_ = false;
  TNetStatus readError_ = TNetStatus::Ok;

  // Write side (under writeMutex_).
  std::mutex writeMutex_;
  TDeflater deflater_;
  std::string compressed_;
  TNetStatus writeError_ = TNetStatus::Ok;
};

}  // namespace palvero
