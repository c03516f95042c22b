// Outcome of a network operation: reads, writes, listening and connecting
// report one of these values instead of throwing, together with the errno
// value where the system gave one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace palvero {

enum class TNetStatus {
  Ok,
  TimedOut,         // nothing complete arrived within the wait; nothing was consumed
  Closed,           // the peer ended the connection between two messages
  Truncated,        // the peer ended the connection inside a line or a payload
  Reset,            // the peer reset the connection, or a write found it gone
  LocalShutdown,    // this side shut the connection down (Shutdown, Cancel)
  LineTooLong,      // a line longer than the limit (read: fatal; write: nothing sent)
  PayloadTooLarge,  // a payload longer than the limit (read: fatal; write: nothing sent)
  InvalidText,      // a word or parameter to send holds CR or LF; nothing sent
  CorruptStream,    // the received bytes are not a valid compressed stream
  SocketError,      // any other failure of the system (see the errno value)
  AddressInUse,     // listening: the port is taken
  HostNotFound,     // connecting: the name does not resolve
  ConnectFailed,    // connecting: refused or unreachable (a time-out gives TimedOut)
};

// Short English text for logs and error messages ("connection closed by peer").
const char* NetStatusText(TNetStatus status);

// Size limits a receiver enforces. The defaults are those of the protocol;
// tests use small values.
struct TNetLimits {
  std::size_t MaxLine = 16384;                   // bytes of one line, without CR LF
  std::uint32_t MaxPayload = 64u * 1024 * 1024;  // bytes of one payload
};

}  // namespace palvero
