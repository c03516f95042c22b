// Opening a connection to a server: resolve the host name, try each of its
// addresses until one accepts, all within one time limit. Cancel, from any
// thread, ends a connect under way (the client's disconnect during the
// connection attempt).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/Connection.h"
#include "net/NetStatus.h"

namespace palvero {

class TConnector {
 public:
  TConnector();
  ~TConnector();
  TConnector(const TConnector&) = delete;
  TConnector& operator=(const TConnector&) = delete;

  struct TResult {
    TNetStatus Status =
        TNetStatus::Ok;   // HostNotFound, ConnectFailed, TimedOut, LocalShutdown (canceled), SocketError
    int Errno = 0;        // errno of the last address tried (ECONNREFUSED, ...)
    std::string Message;  // the system's text for the failure, for error boxes
    std::unique_ptr<TConnection> Connection;
  };

  // Connects to host ("localhost", "192.0.2.1", "::1", a DNS name) and port.
  // timeoutMs bounds the whole attempt after the name was resolved
  // (timeoutMs < 0: no bound beyond the system's own).
  TResult Connect(const std::string& host, std::uint16_t port, int timeoutMs, TNetLimits limits = {});

  // Ends a Connect under way with LocalShutdown. Sticky: every later Connect
  // of this object fails the same way (use one connector per attempt).
  void Cancel();
  bool Canceled() const { return canceled_.load(); }

 private:
  TResult TryAddress(const void* address, unsigned length, int family, int timeoutMs, TNetLimits limits);

  std::atomic<bool> canceled_{false};
  int wakeFd_ = -1;
};

}  // namespace palvero
