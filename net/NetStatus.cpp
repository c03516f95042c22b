/*
 * Maps each status to the short text used in logs and error messages. The switch names every
 * enumerator, so the text after it is reached only by a value outside them, such as one cast from
 * an integer.
 */
#include "net/NetStatus.h"

namespace palvero {

const char* NetStatusText(TNetStatus status) {
  switch (status) {
    case TNetStatus::Ok:
      return "ok";
    case TNetStatus::TimedOut:
      return "timed out";
    case TNetStatus::Closed:
      return "connection closed by peer";
    case TNetStatus::Truncated:
      return "connection closed inside a message";
    case TNetStatus::Reset:
      return "connection reset by peer";
    case TNetStatus::LocalShutdown:
      return "connection shut down";
    case TNetStatus::LineTooLong:
      return "line too long";
    case TNetStatus::PayloadTooLarge:
      return "payload too large";
    case TNetStatus::InvalidText:
      return "line break inside a line";
    case TNetStatus::CorruptStream:
      return "invalid compressed data";
    case TNetStatus::SocketError:
      return "socket error";
    case TNetStatus::AddressInUse:
      return "address already in use";
    case TNetStatus::HostNotFound:
      return "host not found";
    case TNetStatus::ConnectFailed:
      return "connection failed";
  }
  return "unknown error";
}

}  // namespace palvero
