// A listening TCP socket for the server: on the loopback address only, or on
// every interface (IPv6 and IPv4 through one dual-stack socket where the
// system allows it). Accept waits until a client arrives, the time runs out
// or Close is called from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/Connection.h"
#include "net/NetStatus.h"

namespace palvero {

class TListener {
 public:
  TListener();
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Starts listening on port (0 picks a free one, see Port()). Loopback only
  // binds 127.0.0.1 and, when the system has IPv6, ::1 on the same port.
  // AddressInUse when the port is taken.
  TNetStatus Open(std::uint16_t port, bool allInterfaces);
  // The port actually bound; 0 when not open.
  std::uint16_t Port() const { return port_; }
  bool IsOpen() const { return !sockets_.empty() && !closed_.load(); }
  // errno of the last failure of Open or Accept.
  int LastErrno() const { return lastErrno_; }

  struct TAccepted {
    TNetStatus Status = TNetStatus::Ok;  // TimedOut, LocalShutdown (closed) or SocketError
    std::unique_ptr<TConnection> Connection;
  };
  // Waits for the next client (timeoutMs < 0: without limit). The new
  // connection gets the given limits.
  TAccepted Accept(int timeoutMs = -1, TNetLimits limits = {});

  // Stops listening (new clients are refused) and wakes a waiting Accept
  // (any thread); Accept then returns LocalShutdown. The sockets are released
  // by the destructor. Connections already accepted are not affected.
  void Close();

 private:
  TNetStatus Bind(int family, const void* address, std::uint16_t port, bool dualStack);
  void CloseSockets();

  std::vector<int> sockets_;
  std::atomic<bool> closed_{false};
  int wakeFd_ = -1;  // eventfd that Close signals
  std::uint16_t port_ = 0;
  int lastErrno_ = 0;
};

}  // namespace palvero
