/*
 * Carries one control connection through its life. Open takes a password from a file or the
 * environment, connects, and loops on Wait until the job tree arrives, the handshake fails, the
 * connection closes, or the server asks for a password, which is then read from the terminal and
 * sent. OnHandshake runs as this session's listener and sets passwordRequested_. Open reads and
 * clears that flag under the connection's mutex. Every wait goes through Wait, whose four outcomes
 * FailureOf turns into exit codes, and each wait is bounded by TimeoutMs. Sync and Finish reuse
 * the same bounded waiting.
 */
#include "cli/CtlSession.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/CtlTerminal.h"
#include "net/ProtocolWords.h"

namespace palvero {

// Registering in the constructor means handshake events reach OnHandshake from the first Connect
// that Open makes.
TCtlSession::TCtlSession(const TCtlOptions& options) : options_(options) {
  connection_.AddListener(this);
}

TCtlSession::~TCtlSession() {
  connection_.RemoveListener(this);
}

std::string TCtlSession::ServerName() const {
  // An IPv6 address is bracketed, or its last group would read as the port.
  const bool ipv6 = options_.Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + options_.Host + "]" : options_.Host) + ":" + std::to_string(options_.Port);
}

std::optional<TCtlFailure> TCtlSession::LoadPassword(const TCtlOptions& options,
                                                     std::optional<std::string>& password) {
  // Reset first, so the caller sees no password whenever no source supplies one.
  password.reset();
  // The file takes precedence: once PasswordFile is set, the environment variable is not
  // consulted, even when the file's first line is empty.
  if (options.PasswordFile) {
    std::ifstream file(*options.PasswordFile, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
      return TCtlFailure{ceLocalFile, "cannot read the password file " + *options.PasswordFile};
    }
    // The first line is the password; the line end is not part of it.
    std::string value = text.str();
    // For example, "secret\r\nmore" is cut at '\n' to "secret\r", and the '\r' is then dropped.
    // With no '\n', find gives npos and the whole text is kept.
    value = value.substr(0, value.find('\n'));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    // An empty first line returns success with no password, so a server request is then answered
    // from the terminal.
    if (!value.empty()) password = value;
    return std::nullopt;
  }
  // A variable that is set but empty counts as unset.
  if (const char* value = std::getenv(kCtlPasswordVariable); value != nullptr && *value != '\0') {
    password = value;
  }
  return std::nullopt;
}

void TCtlSession::OnHandshake(TServerConnection&, THandshakeEvent event) {
  if (event == THandshakeEvent::PasswordRequested) passwordRequested_ = true;
}

std::optional<TCtlFailure> TCtlSession::HandshakeFailure() const {
  const std::optional<THandshakeEvent> failure = connection_.Failure();
  if (!failure) return std::nullopt;
  // Only the three fatal handshake events become failures. Any other event yields nullopt, so Open
  // goes on to inspect the close reason.
  switch (*failure) {
    case THandshakeEvent::BadGreeting:
      return TCtlFailure{ceCannotConnect, ServerName() + " is not a Palvero server"};
    case THandshakeEvent::VersionMismatch:
      return TCtlFailure{ceVersionMismatch, "version mismatch: the server at " + ServerName() + " speaks \"" +
                                                connection_.ServerVersion() + "\", this program \"" +
                                                std::string(words::kProtocolVersion) + "\""};
    case THandshakeEvent::PasswordRefused:
      return TCtlFailure{ceAuthRefused, "password incorrect for server " + ServerName()};
    default:
      return std::nullopt;
  }
}

std::optional<TCtlFailure> TCtlSession::Open() {
  std::optional<std::string> password;
  if (auto failure = LoadPassword(options_, password)) return failure;
  if (password) connection_.SetPassword(*password);
  connection_.Connect(options_.Host, static_cast<std::uint16_t>(options_.Port), TimeoutMs());
  // After each wake the checks run from the most to the least conclusive: tree received, handshake
  // failure, close reason, interrupt, time-out, and only then a password request.
  for (;;) {
    bool asked = false;
    const TWaitResult result = Wait(
        [&] {
          // The predicate runs under the connection's mutex, so the flag is copied into asked
          // there rather than read again outside the lock.
          asked = passwordRequested_;
          return connection_.TreeReceived() || connection_.CloseReason().has_value() || asked;
        },
        TimeoutMs());
    if (connection_.TreeReceived()) return std::nullopt;
    if (auto failure = HandshakeFailure()) return failure;
    if (const std::optional<TCloseReason> reason = connection_.CloseReason()) {
      if (*reason == TCloseReason::ConnectFailed) {
        return TCtlFailure{ceCannotConnect, "could not connect to the server " + ServerName() + ": " +
                                                connection_.CloseError()};
      }
      return TCtlFailure{ceCannotConnect,
                         "the server " + ServerName() + " ended the connection during the handshake"};
    }
    if (result == TWaitResult::Interrupted) return FailureOf(result);
    // Each pass of the loop gets the full time-out afresh, and the time spent typing a password
    // falls outside any wait.
    if (result == TWaitResult::TimedOut) {
      return TCtlFailure{ceCannotConnect, "no answer from the server " + ServerName() + " within " +
                                              std::to_string(options_.TimeoutSeconds) + " s"};
    }
    if (asked) {
      {
        // The flag is cleared under the same mutex that OnHandshake sets it under, and before the
        // reply is sent, so a later request shows up as a new one.
        auto lock = connection_.Lock();
        passwordRequested_ = false;
      }
      // Without a terminal on stdin no prompt is possible, so the message names both
      // non-interactive ways to give the password.
      if (!IsTerminal(STDIN_FILENO)) {
        return TCtlFailure{ceAuthRefused, "the server " + ServerName() +
                                              " asks for a password: give it with --password-file FILE or " +
                                              kCtlPasswordVariable};
      }
      const std::optional<std::string> typed = ReadSecretLine("Password for " + ServerName() + ": ");
      if (!typed || typed->empty())
        return TCtlFailure{ceAuthRefused, "no password given for " + ServerName()};
      // After the password is sent, the loop waits again for the tree or for PasswordRefused.
      connection_.SendPassword(*typed);
    }
  }
}

TCtlSession::TWaitResult TCtlSession::Wait(const std::function<bool()>& predicate, int timeoutMs) {
  // The scope makes an interrupt set the flag and wake this connection's wait instead of ending
  // the program.
  TInterruptScope scope(&connection_);
  bool reached = false;
  connection_.WaitFor(
      [&] {
        // reached keeps the predicate's last value, so a condition that holds takes priority over
        // an interrupt or a disconnect seen in the same check.
        reached = predicate();
        return reached || InterruptRequested() || connection_.State() == TConnectionState::Disconnected;
      },
      timeoutMs);
  if (reached) return TWaitResult::Reached;
  if (InterruptRequested()) return TWaitResult::Interrupted;
  if (connection_.State() == TConnectionState::Disconnected) return TWaitResult::Lost;
  // Reaching this point means neither the condition, an interrupt, nor a disconnect held, so the
  // wait ran out of time.
  return TWaitResult::TimedOut;
}

TCtlFailure TCtlSession::FailureOf(TWaitResult result) const {
  switch (result) {
    case TWaitResult::Reached:
      return {};
    case TWaitResult::Lost:
      return {ceConnectionLost, "the connection to the server " + ServerName() + " was lost"};
    case TWaitResult::Interrupted:
      return {ceInterrupted, "interrupted"};
    case TWaitResult::TimedOut:
      // Unlike the time-out in Open, which gives ceCannotConnect, a time-out here counts as a lost
      // connection.
      return {ceConnectionLost, "no answer from the server " + ServerName() + " within " +
                                    std::to_string(options_.TimeoutSeconds) + " s"};
  }
  return {};
}

std::optional<TCtlFailure> TCtlSession::Sync() {
  const std::uint64_t ticket = connection_.SendBarrier();
  // A ticket of 0 means the barrier could not be sent, and this is reported as a lost connection.
  if (ticket == 0) return FailureOf(TWaitResult::Lost);
  const TWaitResult result = Wait([&] { return connection_.BarrierPassed(ticket); }, TimeoutMs());
  if (result == TWaitResult::Reached) return std::nullopt;
  return FailureOf(result);
}

void TCtlSession::Finish() {
  connection_.Close();
  // Disconnected also when no attempt was ever made.
  connection_.WaitFor([&] { return connection_.State() == TConnectionState::Disconnected; }, TimeoutMs());
}

}  // namespace palvero
