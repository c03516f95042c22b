// One palvero-ctl connection to a server: the password from a file, the
// environment or the terminal; the handshake up to the job tree; waits that
// end on the condition, a lost connection, an interrupt or the time-out;
// barriers that tell when the server has handled everything sent; and the
// polite "Quit" at the end.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/CtlExit.h"
#include "cli/CtlOptions.h"
#include "clientcore/ServerConnection.h"

namespace palvero {

class TCtlSession : public TServerListener {
 public:
  explicit TCtlSession(const TCtlOptions& options);
  ~TCtlSession() override;
  TCtlSession(const TCtlSession&) = delete;
  TCtlSession& operator=(const TCtlSession&) = delete;

  // Connects and completes the handshake (asking for the password on the
  // terminal when the server wants one and none was given); nullopt once
  // the job tree has arrived.
  std::optional<TCtlFailure> Open();
  TServerConnection& Connection() { return connection_; }
  // --timeout in milliseconds: the bound of every wait for an answer.
  int TimeoutMs() const { return options_.TimeoutSeconds * 1000; }
  // "HOST:PORT" for messages.
  std::string ServerName() const;

  enum class TWaitResult { Reached, Lost, Interrupted, TimedOut };
  // Waits until `predicate` (evaluated under the connection's mutex) holds,
  // the connection ends, an interrupt comes or timeoutMs passes (< 0: no
  // limit). Do not hold the connection's lock while calling it.
  TWaitResult Wait(const std::function<bool()>& predicate, int timeoutMs);
  // The failure that a wait's result stands for (Reached gives ceSuccess).
  TCtlFailure FailureOf(TWaitResult result) const;
  // Sends a barrier and waits until it has come back: then the server has
  // handled every command sent before, and every line it sent for them has
  // been applied. nullopt on success.
  std::optional<TCtlFailure> Sync();
  // Says "Quit" and waits (at most the time-out) for the connection to end.
  void Finish();

  // Reads the password of --password-file or the environment; nullopt with
  // no failure when neither is given.
  static std::optional<TCtlFailure> LoadPassword(const TCtlOptions& options,
                                                 std::optional<std::string>& password);

 private:
  void OnHandshake(TServerConnection& connection, THandshakeEvent event) override;
  std::optional<TCtlFailure> HandshakeFailure() const;

  const TCtlOptions& options_;
  TServerConnection connection_;
  bool passwordRequested_ = false;  // under the connection's mutex
};

}  // namespace palvero
