// TServerConnection: the administration client's connection to one server,
// without any user interface. It connects in a reader thread of its own,
// speaks the compressed line protocol, checks the greeting and the protocol
// version, answers the server's password request, asks for the job tree and
// keeps a mirror of it (TJobMirror) current from every notification, and
// raises typed events for replies and notifications.
//
// Threads. Nothing a caller does waits on the network: Connect returns at
// once (the reader thread connects), commands are queued to a writer thread.
// Only the explicit WaitFor blocks, until a condition on the connection
// holds. Each line the server sends is read (with its payload) by the
// reader thread and then handled as one unit of work - the mirror changed,
// handshake answers queued, listeners called - that is handed to the
// dispatcher. Without a dispatcher the unit runs at once on the reader
// thread. A program with a user interface installs a dispatcher that queues
// the unit to its own thread, so that the mirror changes and every event
// arrives there, in the order the server sent them.
//
// Locking. Every unit runs under the connection's (recursive) mutex; so do
// all accessors. Code on another thread that reads the mirror holds Lock()
// while it does. Listeners run under the mutex: they may read the mirror
// and send commands, but must not call WaitFor or destroy the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/JobMirror.h"

namespace palvero {

class TCloneable;
class TJob;
class TServerOptions;
class TServerConnection;

// The time the client gives a connection attempt.
inline constexpr int kConnectTimeoutMs = 120000;

enum class TConnectionState { Disconnected, Connecting, Connected };

// Why a connection ended; reported once per connection attempt.
enum class TCloseReason {
  Requested,      // this side closed it (Close, Disconnect, or after a refused handshake)
  ClosedByPeer,   // the server ended it
  Reset,          // the connection was reset or broke while writing
  ConnectFailed,  // refused, unreachable, host not found or timed out
  Error           // anything else (a corrupt stream, an over-long line...)
};
const char* CloseReasonText(TCloseReason reason);

// How far the handshake has come, and how it failed.
enum class THandshakeEvent {
  PasswordRequested,  // the server asks for a password and none was set: call SendPassword
  PasswordSent,       // the password set beforehand was sent
  Authenticated,      // "List \" has been sent
  TreeReceived,       // the mirror holds the server's tree
  BadGreeting,        // the first line was not the server's "Welcome"; closed
  VersionMismatch,    // another protocol version; "Quit" sent and closed
  PasswordRefused     // "Unauthenticated"; "Quit" sent and closed
};
const char* HandshakeEventText(THandshakeEvent event);

// One line the server sent, split as the protocol says.
struct TServerMessage {
  std::string Word;
  std::string Param;               // UTF-8 text after the first space
  std::vector<std::string> Parts;  // Param cut at "|"
  std::optional<std::string> Payload;
};

// Receives the events of a connection. Every method has an empty default.
class TServerListener {
 public:
  virtual ~TServerListener() = default;
  virtual void OnConnected(TServerConnection& connection) {}
  virtual void OnHandshake(TServerConnection& connection, THandshakeEvent event) {}
  // A tree line before the mirror applies it (`path` as in TTreeChange), and
  // the mirror before it is emptied: views announce removals and resets here,
  // while the items still exist.
  virtual void OnBeforeTreeChange(TServerConnection& connection, TTreeEvent kind, const std::string& path) {}
  virtual void OnBeforeClear(TServerConnection& connection) {}
  // A tree line after the mirror applied it.
  virtual void OnTreeChange(TServerConnection& connection, const TTreeChange& change) {}
  // "Edit": the job as the server sent it (already loaded into the mirror's
  // job); null when the mirror does not hold it.
  virtual void OnEdit(TServerConnection& connection, const std::string& path, TJob* job) {}
  // "GetOptions".
  virtual void OnOptions(TServerConnection& connection, const TServerOptions& options) {}
  // "GetLog": the job's path, the log's path on the server and its bytes.
  virtual void OnLog(TServerConnection& connection, const std::string& path, const std::string& serverFile,
                     const std::string& bytes) {}
  // "Unknown Command": the answer to a word the server does not know (see
  // SendBarrier).
  virtual void OnUnknownCommand(TServerConnection& connection) {}
  // Every line of the server once greeted, after the specific event above.
  virtual void OnMessage(TServerConnection& connection, const TServerMessage& message) {}
  // The connection ended (or never came about); the mirror is empty now.
  virtual void OnClosed(TServerConnection& connection, TCloseReason reason, const std::string& error) {}
};

class TServerConnection {
 public:
  // Runs one unit of work, now or later, on whatever thread it chooses;
  // units must run one at a time and in the order they were handed over.
  using TDispatcher = std::function<void(std::function<void()> unit)>;

  TServerConnection();
  // Ends the connection without "Quit" (call Close first for a polite end)
  // and waits for the reader and writer threads. No listener is called
  // from then on.
  ~TServerConnection();
  TServerConnection(const TServerConnection&) = delete;
  TServerConnection& operator=(const TServerConnection&) = delete;

  // ---- Set-up (before Connect) ----
  void SetDispatcher(TDispatcher dispatcher);
  // The password sent when the server asks for one; empty: the server's
  // request is reported as PasswordRequested instead.
  void SetPassword(std::string password);
  void AddListener(TServerListener* listener);
  void RemoveListener(TServerListener* listener);

  // ---- Life ----
  // Starts a connection attempt to host and port and returns at once;
  // false (and nothing done) while an attempt or connection is under way.
  bool Connect(const std::string& host, std::uint16_t port, int timeoutMs = kConnectTimeoutMs);
  // Sends "Quit" when connected, then ends the connection.
  void Close();
  // Ends the connection (or the attempt) without a word.
  void Disconnect();

  // ---- Commands (queued; false when there is no connection to send on) ----
  bool SendCommand(std::string_view word, std::string_view param = {});
  bool SendCommandPayload(std::string_view word, std::string_view param, std::string payload);
  // The object's XML document as payload; false when it cannot be written.
  bool SendCommandObject(std::string_view word, std::string_view param, const TCloneable& object);
  // Answers PasswordRequested. An empty password is not sent (the server
  // would drop the connection); false then.
  bool SendPassword(const std::string& password);
  // Sends a word the server does not know. The server handles one
  // connection's lines in order and answers this one with "Unknown
  // Command", so once BarrierPassed(ticket) holds, everything the server
  // did and sent for the lines before has arrived. 0 when nothing was sent.
  std::uint64_t SendBarrier();
  bool BarrierPassed(std::uint64_t ticket) const;

  // ---- State (under the mutex) ----
  std::unique_lock<std::recursive_mutex> Lock() const;
  TConnectionState State() const;
  bool Greeted() const;
  bool Authenticated() const;
  bool TreeReceived() const;
  // The handshake's failure, if it failed on the current or last attempt.
  std::optional<THandshakeEvent> Failure() const;
  // The version the server announced.
  std::string ServerVersion() const;
  // The close of the last attempt: reason and error text (nullopt while an
  // attempt is under way or before the first one ended).
  std::optional<TCloseReason> CloseReason() const;
  std::string CloseError() const;
  // The mirror; hold Lock() while using it from a thread that is not the
  // dispatcher's.
  TJobMirror& Mirror();
  const TJobMirror& Mirror() const;

  // Waits until the socket of the current attempt is gone (after Close: the
  // queued lines, "Quit" last, have been written and the server has ended
  // the connection), without needing the dispatcher's thread; false when
  // `timeoutMs` passed first.
  bool WaitForLinkEnd(int timeoutMs) const;

  // Waits until `predicate` (evaluated under the mutex, after every unit of
  // work) holds; false when `timeoutMs` passed first (timeoutMs < 0: no
  // limit). Never call it from a listener or from the dispatcher's thread.
  bool WaitFor(const std::function<bool()>& predicate, int timeoutMs = -1) const;
  // Makes every WaitFor evaluate its predicate again: for conditions that
  // change outside the connection (an interrupt, a signal). Any thread.
  void Wake() const;

 private:
  struct TCore;
  std::shared_ptr<TCore> core_;
};

}  // namespace palvero
