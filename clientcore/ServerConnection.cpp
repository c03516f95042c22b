/*
 * Runs one client connection to a server. A reader thread per attempt connects, reads lines and
 * their payloads, and hands each message as a unit to a dispatcher, or runs it inline. Once
 * connected, a writer thread drains a queue of outgoing lines. Units run under the core's
 * recursive Mutex, where they check the handshake (greeting, version, password, authentication),
 * apply replies to the job mirror and raise listener events. TCore is shared by the object, its
 * threads and queued units. Mutex guards handshake and mirror state, and LinkMutex guards the
 * socket, the queue and the writer flags. Connect starts an attempt, and a dispatched close unit
 * ends it.
 */
#include "clientcore/ServerConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "model/Job.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "net/Client.h"
#include "net/Connection.h"
#include "net/Params.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

// One queued write: a line, its payload when it has one, or the end of the
// connection after everything before it was written.
struct TOutgoing {
  std::string Word;
  std::string Param;
  // When set, the item goes out through WriteMessage as a line followed by this payload.
  std::optional<std::string> Payload;
  // An End item makes the writer stop writing, wait for the server to close, and then leave.
  bool End = false;
};

TOutgoing Line(std::string word, std::string param = {}) {
  TOutgoing item;
  item.Word = std::move(word);
  item.Param = std::move(param);
  return item;
}

TOutgoing EndOfConnection() {
  TOutgoing item;
  item.End = true;
  return item;
}

// How long a connection that said "Quit" waits for the server to end it.
constexpr int kQuitLingerMs = 3000;

// Used to refuse any text that would split into several lines on the wire.
bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Failures to reach the host count as ConnectFailed. Any other status of the connect step is
// reported as Error.
TCloseReason ReasonOfConnectFailure(TNetStatus status) {
  switch (status) {
    case TNetStatus::HostNotFound:
    case TNetStatus::ConnectFailed:
    case TNetStatus::TimedOut:
      return TCloseReason::ConnectFailed;
    default:
      return TCloseReason::Error;
  }
}

// A truncated read counts as the server closing, the same as a clean close.
TCloseReason ReasonOfReadEnd(TNetStatus status) {
  switch (status) {
    case TNetStatus::Closed:
    case TNetStatus::Truncated:
      return TCloseReason::ClosedByPeer;
    case TNetStatus::Reset:
      return TCloseReason::Reset;
    default:
      return TCloseReason::Error;
  }
}

}  // namespace

const char* CloseReasonText(TCloseReason reason) {
  switch (reason) {
    case TCloseReason::Requested:
      return "closed";
    case TCloseReason::ClosedByPeer:
      return "closed by the server";
    case TCloseReason::Reset:
      return "connection reset";
    case TCloseReason::ConnectFailed:
      return "could not connect";
    case TCloseReason::Error:
      return "connection error";
  }
  // Reached only for a value outside the enumeration.
  return "connection error";
}

const char* HandshakeEventText(THandshakeEvent event) {
  switch (event) {
    case THandshakeEvent::PasswordRequested:
      return "password requested";
    case THandshakeEvent::PasswordSent:
      return "password sent";
    case THandshakeEvent::Authenticated:
      return "authenticated";
    case THandshakeEvent::TreeReceived:
      return "tree received";
    case THandshakeEvent::BadGreeting:
      return "not a Palvero server";
    case THandshakeEvent::VersionMismatch:
      return "version mismatch";
    case THandshakeEvent::PasswordRefused:
      return "password refused";
  }
  // An unlisted value gives an empty text.
  return "";
}

// The shared state of a connection. Units of work queued to a dispatcher
// hold it alive, so a unit that runs after the connection object is gone
// finds its state intact (and no listener to call).
struct TServerConnection::TCore : std::enable_shared_from_this<TCore> {
  // ---- Under Mutex ----
  mutable std::recursive_mutex Mutex;
  // Notified after every dispatched unit and by Wake. WaitFor sleeps on it.
  mutable std::condition_variable_any Changed;
  // Set to null by the destructor. Raise then calls nobody.
  TServerConnection* Owner = nullptr;
  // Copied into each attempt when Connect runs, so a change takes effect only with the next
  // attempt.
  TDispatcher Dispatcher;
  std::string Password;
  std::vector<TServerListener*> Listeners;
  // Atomic so that State() takes no lock: the desktop client asks every
  // connection's state from inside another connection's event, which runs
  // with that connection's lock held, and taking this one there would order
  // the two locks both ways.
  std::atomic<TConnectionState> State = TConnectionState::Disconnected;
  bool AttemptActive = false;  // from Connect until the close unit has run
  bool Greeted = false;
  bool VersionChecked = false;
  bool Authenticated = false;
  // Set once the handshake is refused. HandleMessage then ignores every later message of the
  // attempt.
  std::optional<THandshakeEvent> Failure;
  std::string ServerVersion;
  std::optional<TCloseReason> LastCloseReason;
  std::string LastCloseError;
  TJobMirror Mirror;
  // Counts "Unknown Command" replies. BarrierPassed compares tickets from SendBarrier against it.
  std::uint64_t BarriersPassed = 0;
  // The current attempt's reader thread. The next Connect or the destructor joins it, or detaches
  // it when running on it.
  std::thread Reader;

  // ---- Under LinkMutex: the socket of the current attempt and its writes ----
  std::mutex LinkMutex;
  std::condition_variable LinkChanged;
  std::shared_ptr<TConnector> Connector;
  std::shared_ptr<TConnection> Connection;
  std::deque<TOutgoing> Queue;
  bool WriterOpen = false;  // commands can be queued
  bool WriterStop = false;
  // Set by CloseLink and by a bad greeting. ReaderMain reads it to report the end as Requested
  // rather than as a failure.
  bool CloseRequested = false;
  bool QuitQueued = false;  // a polite close is on its way: a second one waits for it
  // The writer's failing status. It stays Ok when the failure came after a close was requested.
  TNetStatus WriteFailure = TNetStatus::Ok;
  // The number of barriers queued in this attempt. Each SendBarrier returns the new count as its
  // ticket.
  std::uint64_t BarriersSent = 0;

  // ---- Threads ----
  void ReaderMain(std::string host, std::uint16_t port, int timeoutMs, TDispatcher dispatcher);
  TNetStatus ReadLoop(TConnection& connection, const TDispatcher& dispatcher);
  void WriterMain(std::shared_ptr<TConnection> connection);
  void EndAttempt(TCloseReason reason, std::string error, const TDispatcher& dispatcher);
  void Dispatch(const TDispatcher& dispatcher, std::function<void()> unit);

  // ---- Units (Mutex held) ----
  void HandleMessage(const TServerMessage& message);
  void HandleHandshake(const TServerMessage& message);
  void HandleReply(const TServerMessage& message);
  void RefuseHandshake(THandshakeEvent failure);

  // ---- Writes ----
  bool Enqueue(TOutgoing item);
  void CloseLink(bool sendQuit);

  template <class F>
  void Raise(F&& call) {
    // Listeners are called only while a connection object exists.
    if (Owner == nullptr) return;
    // The listeners are copied so that they can add or remove listeners while being called.
    const std::vector<TServerListener*> listeners = Listeners;
    for (TServerListener* listener : listeners) {
      // A listener may remove another one while being called.
      if (std::find(Listeners.begin(), Listeners.end(), listener) == Listeners.end()) continue;
      // A listener may destroy the connection on this thread, since the recursive mutex lets the
      // destructor in, and that clears Owner. It is checked before each call.
      if (Owner == nullptr) return;
      call(*listener, *Owner);
    }
  }
};

// ---------------------------------------------------------------- threads

void TServerConnection::TCore::Dispatch(const TDispatcher& dispatcher, std::function<void()> unit) {
  // The unit holds the core alive until it has run, wherever the dispatcher runs it.
  auto wrapped = [self = shared_from_this(), unit = std::move(unit)] {
    {
      std::lock_guard lock(self->Mutex);
      try {
        unit();
      } catch (...) {
        // An error inside one reply (or a listener) must not end the
        // reader or leave the mutex held; the reply is dropped.
      }
    }
    // The notification comes after the lock is released, so WaitFor callers wake to re-check their
    // predicates against the unit's result.
    self->Changed.notify_all();
  };
  if (dispatcher) {
    dispatcher(std::move(wrapped));
  } else {
    // With no dispatcher the unit runs on the reader thread itself.
    wrapped();
  }
}

void TServerConnection::TCore::ReaderMain(std::string host, std::uint16_t port, int timeoutMs,
                                          TDispatcher dispatcher) {
  auto connector = std::make_shared<TConnector>();
  {
    std::lock_guard lock(LinkMutex);
    // A close requested before the connector was stored could not cancel it, so it is cancelled
    // here.
    if (CloseRequested) connector->Cancel();
    Connector = connector;
  }
  TConnector::TResult result = connector->Connect(host, port, timeoutMs);
  bool requested = false;
  {
    std::lock_guard lock(LinkMutex);
    Connector.reset();
    requested = CloseRequested;
    // A socket is kept only when connecting succeeded and no close arrived meanwhile. Only then
    // can commands be queued.
    if (result.Status == TNetStatus::Ok && !requested) {
      Connection = std::shared_ptr<TConnection>(std::move(result.Connection));
      WriterOpen = true;
    }
  }
  // Wakes WaitForLinkEnd callers now that the connector is gone.
  LinkChanged.notify_all();
  if (result.Status != TNetStatus::Ok || requested) {
    const TCloseReason reason = requested ? TCloseReason::Requested : ReasonOfConnectFailure(result.Status);
    EndAttempt(reason, requested ? std::string("canceled") : result.Message, dispatcher);
    return;
  }

  std::shared_ptr<TConnection> connection = Connection;
  // The writer holds its own reference to the connection, so clearing Connection later does not
  // pull it out from under a write.
  std::thread writer([self = shared_from_this(), connection] { self->WriterMain(connection); });
  // Dispatched before any message unit, so listeners see OnConnected first.
  Dispatch(dispatcher, [this] {
    State = TConnectionState::Connected;
    Raise([](TServerListener& listener, TServerConnection& owner) { listener.OnConnected(owner); });
  });

  const TNetStatus ended = ReadLoop(*connection, dispatcher);

  TNetStatus writeFailure;
  {
    std::lock_guard lock(LinkMutex);
    // Reading has ended. New commands are refused and the writer is told to stop, and any items
    // still queued are not written.
    WriterOpen = false;
    WriterStop = true;
    requested = CloseRequested;
    writeFailure = WriteFailure;
  }
  LinkChanged.notify_all();
  // Shutdown unblocks a write in progress so that the join below cannot hang.
  connection->Shutdown();
  writer.join();

  TCloseReason reason = ReasonOfReadEnd(ended);
  std::string error = NetStatusText(ended);
  // A requested close wins over a write failure, which wins over the read status. For example, a
  // reset during a Close is reported as Requested.
  if (requested) {
    reason = TCloseReason::Requested;
  } else if (writeFailure != TNetStatus::Ok) {
    // The writer shut the socket down after a failed write.
    reason = writeFailure == TNetStatus::Reset ? TCloseReason::Reset : TCloseReason::Error;
    error = NetStatusText(writeFailure);
  }
  {
    std::lock_guard lock(LinkMutex);
    // Cleared only after the writer has joined. Waking WaitForLinkEnd then tells callers the
    // socket is gone.
    Connection.reset();
    Queue.clear();
  }
  LinkChanged.notify_all();
  // The close unit goes last, after every message unit this reader dispatched.
  EndAttempt(reason, error, dispatcher);
}

// Returns the status that ended reading. LocalShutdown means a refused greeting.
TNetStatus TServerConnection::TCore::ReadLoop(TConnection& connection, const TDispatcher& dispatcher) {
  std::string line;
  bool first = true;
  for (;;) {
    const TNetStatus read = connection.ReadLine(line);
    if (read != TNetStatus::Ok) return read;
    TServerMessage message;
    TReplyLine split = SplitReplyLine(line);
    message.Word = std::move(split.Word);
    message.Param = std::move(split.Param);
    message.Parts = SplitReplyParts(message.Param);
    // Only the first line is checked. HandleMessage relies on this check and marks Greeted without
    // testing anything.
    if (first) {
      first = false;
      // Anything but the server's greeting: this is not a server of ours,
      // and nothing it sends can be framed with certainty.
      if (!SameWord(message.Word, words::kWelcome) || !SameWord(message.Param, words::kWelcomeText)) {
        {
          // Closing the writer here stops any further command from being queued, and
          // CloseRequested makes the attempt end as Requested.
          std::lock_guard lock(LinkMutex);
          CloseRequested = true;
          WriterOpen = false;
        }
        // "Quit" is written directly from this thread.
        connection.WriteLine(words::kQuit);
        Dispatch(dispatcher, [this] { RefuseHandshake(THandshakeEvent::BadGreeting); });
        // Returning ends reading, and ReaderMain then shuts the socket down.
        return TNetStatus::LocalShutdown;
      }
    }
    // The payload follows its line directly, so it must be read before the next line.
    if (TJobMirror::CarriesPayload(message.Word)) {
      std::string payload;
      const TNetStatus status = connection.ReadPayload(payload);
      if (status != TNetStatus::Ok) return status;
      message.Payload = std::move(payload);
    }
    // Each message is copied into its own unit, so the next read can go ahead while it waits in
    // the dispatcher.
    Dispatch(dispatcher, [this, message = std::move(message)] { HandleMessage(message); });
  }
}

// Writes in queue order, one item at a time, without holding LinkMutex during a write.
void TServerConnection::TCore::WriterMain(std::shared_ptr<TConnection> connection) {
  for (;;) {
    TOutgoing item;
    {
      std::unique_lock lock(LinkMutex);
      LinkChanged.wait(lock, [this] { return WriterStop || !Queue.empty(); });
      // A stop wins over items still queued, and they are never written.
      if (WriterStop) return;
      item = std::move(Queue.front());
      Queue.pop_front();
    }
    if (item.End) {
      // "Quit" is out: the server closes on it. Reading goes on until it
      // has, so that the close waits for the server as promised; one that
      // keeps the link open is cut off after a bound.
      connection->EndWrites();
      // The wait ends early when the reader sees the server close and sets WriterStop. After 3000
      // ms the socket is shut down so that the reader's read returns.
      std::unique_lock lock(LinkMutex);
      if (!LinkChanged.wait_for(lock, std::chrono::milliseconds(kQuitLingerMs),
                                [this] { return WriterStop; }))
        connection->Shutdown();
      return;
    }
    // An item with a payload is written as line and payload together.
    const TNetStatus status = item.Payload ? connection->WriteMessage(item.Word, item.Param, *item.Payload)
                                           : connection->WriteLine(item.Word, item.Param);
    // Refused before anything was sent: the connection is still whole.
    if (status == TNetStatus::Ok || status == TNetStatus::InvalidText || status == TNetStatus::LineTooLong ||
        status == TNetStatus::PayloadTooLarge) {
      continue;
    }
    {
      std::lock_guard lock(LinkMutex);
      // A close already under way is not reported as a write failure.
      if (!CloseRequested) WriteFailure = status;
      WriterOpen = false;
    }
    // Shutting the socket down makes the reader's read fail, which ends the attempt.
    connection->Shutdown();
    return;
  }
}

// The close unit runs through the dispatcher like any message. State, mirror and close reason
// change only there, under Mutex.
void TServerConnection::TCore::EndAttempt(TCloseReason reason, std::string error,
                                          const TDispatcher& dispatcher) {
  Dispatch(dispatcher, [this, reason, error = std::move(error)] {
    State = TConnectionState::Disconnected;
    // OnBeforeClear lets listeners still see the mirror's jobs before they are cleared.
    Raise([](TServerListener& listener, TServerConnection& owner) { listener.OnBeforeClear(owner); });
    Mirror.Clear();
    LastCloseReason = reason;
    LastCloseError = error;
    Raise([&](TServerListener& listener, TServerConnection& owner) {
      listener.OnClosed(owner, reason, error);
    });
    // Cleared only after the listeners: a Connect made from OnClosed is
    // ignored, as the attempt is still under way while it runs.
    AttemptActive = false;
  });
}

// ---------------------------------------------------------------- units

void TServerConnection::TCore::HandleMessage(const TServerMessage& message) {
  // After a refused handshake the connection is on its way out.
  if (Failure) return;
  // The first message is the greeting the reader already accepted. It takes no handler but still
  // reaches OnMessage.
  if (!Greeted) {
    // The reader lets only the right greeting through as first line.
    Greeted = true;
  } else if (SameWord(message.Word, words::kVersion) || SameWord(message.Word, words::kPassword) ||
             SameWord(message.Word, words::kAuthenticated) ||
             SameWord(message.Word, words::kUnauthenticated)) {
    // Version, password and authentication words run the handshake. Any other word is a reply.
    HandleHandshake(message);
  } else {
    HandleReply(message);
  }
  // A handler that refused the handshake keeps the message from the listeners' OnMessage.
  if (Failure) return;
  Raise([&](TServerListener& listener, TServerConnection& owner) { listener.OnMessage(owner, message); });
}

void TServerConnection::TCore::HandleHandshake(const TServerMessage& message) {
  if (SameWord(message.Word, words::kVersion)) {
    ServerVersion = message.Param;
    // The version is compared as exact text, while the words are compared with SameWord.
    if (message.Param != words::kProtocolVersion) {
      RefuseHandshake(THandshakeEvent::VersionMismatch);
      return;
    }
    VersionChecked = true;
    return;
  }
  // A server that skipped its version is not one whose protocol we know.
  if (!VersionChecked) {
    // Any password or authentication word arriving before a matching version refuses the
    // connection.
    RefuseHandshake(THandshakeEvent::VersionMismatch);
    return;
  }
  if (SameWord(message.Word, words::kPassword)) {
    // A stored password is sent at once. With none stored, or with the writer closed, listeners
    // get PasswordRequested and can answer with SendPassword.
    if (!Password.empty() && Enqueue(Line(std::string(words::kPassword), Password))) {
      Raise(
          [](TServerListener& l, TServerConnection& o) { l.OnHandshake(o, THandshakeEvent::PasswordSent); });
    } else {
      Raise([](TServerListener& l, TServerConnection& o) {
        l.OnHandshake(o, THandshakeEvent::PasswordRequested);
      });
    }
  } else if (SameWord(message.Word, words::kUnauthenticated)) {
    // A refused password ends the connection with a polite close.
    RefuseHandshake(THandshakeEvent::PasswordRefused);
  } else if (!Authenticated) {
    // Only the first authentication counts. It queues the List command, and the tree replies that
    // follow go through HandleReply.
    Authenticated = true;
    Enqueue(Line(std::string(words::kList), "\\"));
    Raise([](TServerListener& l, TServerConnection& o) { l.OnHandshake(o, THandshakeEvent::Authenticated); });
  }
}

void TServerConnection::TCore::RefuseHandshake(THandshakeEvent failure) {
  // Set before closing and raising, so that messages already queued are dropped from then on.
  Failure = failure;
  // The greeting case has already said "Quit" and ends by itself.
  if (failure != THandshakeEvent::BadGreeting) CloseLink(true);
  Raise([failure](TServerListener& l, TServerConnection& o) { l.OnHandshake(o, failure); });
}

void TServerConnection::TCore::HandleReply(const TServerMessage& message) {
  // Messages without a payload get this empty text.
  static const std::string kNoPayload;
  const std::string& payload = message.Payload ? *message.Payload : kNoPayload;
  TTreeEvent kind;
  if (TJobMirror::TreeEventOf(message.Word, kind)) {
    const bool hadTree = Mirror.TreeReceived();
    // A rename takes its path from the first part, while every other tree event uses the whole
    // parameter.
    const std::string path = kind == TTreeEvent::Rename
                                 ? (message.Parts.empty() ? std::string() : message.Parts[0])
                                 : message.Param;
    // Raised before the mirror changes, so listeners still see its old state.
    Raise([&](TServerListener& l, TServerConnection& o) { l.OnBeforeTreeChange(o, kind, path); });
    const TTreeChange change = Mirror.Apply(kind, message.Param, payload);
    Raise([&](TServerListener& l, TServerConnection& o) { l.OnTreeChange(o, change); });
    // TreeReceived is raised once: on the reply that first makes the mirror hold the tree.
    if (!hadTree && Mirror.TreeReceived()) {
      Raise(
          [](TServerListener& l, TServerConnection& o) { l.OnHandshake(o, THandshakeEvent::TreeReceived); });
    }
  } else if (SameWord(message.Word, words::kEdit)) {
    TJob* job = Mirror.FindJob(message.Param);
    // The job is null when the mirror lacks it or its payload fails to load. Listeners are called
    // in both cases.
    if (job != nullptr && !TJobMirror::LoadPayload(*job, payload, "Job")) job = nullptr;
    Raise([&](TServerListener& l, TServerConnection& o) { l.OnEdit(o, message.Param, job); });
  } else if (SameWord(message.Word, words::kGetOptions)) {
    TServerOptions options;
    // Options whose payload fails to load raise no event.
    if (TJobMirror::LoadPayload(options, payload, "Options")) {
      Raise([&](TServerListener& l, TServerConnection& o) { l.OnOptions(o, options); });
    }
  } else if (SameWord(message.Word, words::kGetLog)) {
    // A missing path or file part becomes empty text.
    const std::string path = message.Parts.empty() ? std::string() : message.Parts[0];
    const std::string file = message.Parts.size() < 2 ? std::string() : message.Parts[1];
    Raise([&](TServerListener& l, TServerConnection& o) { l.OnLog(o, path, file, payload); });
  } else if (SameWord(message.Word + " " + message.Param, words::kUnknownCommand)) {
    // Every "Unknown Command" reply advances the count, including one answering a real command the
    // server did not know.
    ++BarriersPassed;
    Raise([](TServerListener& l, TServerConnection& o) { l.OnUnknownCommand(o); });
  }
}

// ---------------------------------------------------------------- writes

bool TServerConnection::TCore::Enqueue(TOutgoing item) {
  {
    std::lock_guard lock(LinkMutex);
    // Refused before connecting, after a close and after a write failure.
    if (!WriterOpen) return false;
    Queue.push_back(std::move(item));
  }
  LinkChanged.notify_all();
  return true;
}

void TServerConnection::TCore::CloseLink(bool sendQuit) {
  {
    std::lock_guard lock(LinkMutex);
    CloseRequested = true;
    // While connecting there is no socket yet. Cancelling makes the reader end the attempt as
    // Requested.
    if (Connector) {
      Connector->Cancel();
      return;
    }
    if (!Connection) return;
    // A second polite close while "Quit" is queued does nothing.
    if (sendQuit && QuitQueued) return;
    if (sendQuit && WriterOpen) {
      // Written after every command queued before it; then the writer
      // ends the connection.
      Queue.push_back(Line(std::string(words::kQuit)));
      // The End item comes after "Quit", so the writer sends it and then lingers for the server's
      // close.
      Queue.push_back(EndOfConnection());
      WriterOpen = false;
      QuitQueued = true;
    } else {
      WriterOpen = false;
      // Without "Quit", the socket is shut down at once, and the reader then ends the attempt.
      Connection->Shutdown();
    }
  }
  LinkChanged.notify_all();
}

// ---------------------------------------------------------------- the object

TServerConnection::TServerConnection() : core_(std::make_shared<TCore>()) {
  core_->Owner = this;
}

TServerConnection::~TServerConnection() {
  {
    // Listeners and Owner are cleared first, so no event reaches a listener during teardown.
    std::lock_guard lock(core_->Mutex);
    core_->Listeners.clear();
    core_->Owner = nullptr;
  }
  // The destructor closes without "Quit" and does not wait for the server.
  core_->CloseLink(false);
  std::thread reader;
  {
    std::lock_guard lock(core_->Mutex);
    reader = std::move(core_->Reader);
  }
  if (reader.joinable()) {
    // When the destructor runs on the reader thread, the thread cannot join itself. It is
    // detached, and its own reference keeps the core alive.
    if (reader.get_id() == std::this_thread::get_id()) {
      reader.detach();
    } else {
      reader.join();
    }
  }
}

void TServerConnection::SetDispatcher(TDispatcher dispatcher) {
  std::lock_guard lock(core_->Mutex);
  core_->Dispatcher = std::move(dispatcher);
}

void TServerConnection::SetPassword(std::string password) {
  std::lock_guard lock(core_->Mutex);
  core_->Password = std::move(password);
}

void TServerConnection::AddListener(TServerListener* listener) {
  std::lock_guard lock(core_->Mutex);
  if (listener != nullptr &&
      std::find(core_->Listeners.begin(), core_->Listeners.end(), listener) == core_->Listeners.end()) {
    core_->Listeners.push_back(listener);
  }
}

void TServerConnection::RemoveListener(TServerListener* listener) {
  std::lock_guard lock(core_->Mutex);
  std::erase(core_->Listeners, listener);
}

bool TServerConnection::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  std::lock_guard lock(core_->Mutex);
  TCore& core = *core_;
  // A second Connect while an attempt runs, including one from inside OnClosed, returns false.
  if (core.AttemptActive) return false;
  // The previous attempt's reader has dispatched its last unit; it only
  // has to return.
  if (core.Reader.joinable()) {
    if (core.Reader.get_id() == std::this_thread::get_id()) {
      core.Reader.detach();
    } else {
      core.Reader.join();
    }
  }
  // Every piece of per-attempt state starts fresh. Close reasons of the previous attempt are
  // forgotten here.
  core.AttemptActive = true;
  core.State = TConnectionState::Connecting;
  core.Greeted = false;
  core.VersionChecked = false;
  core.Authenticated = false;
  core.Failure.reset();
  core.ServerVersion.clear();
  core.LastCloseReason.reset();
  core.LastCloseError.clear();
  core.Mirror.Clear();
  core.BarriersPassed = 0;
  {
    std::lock_guard link(core.LinkMutex);
    core.CloseRequested = false;
    core.QuitQueued = false;
    // The writer opens only once the reader has connected.
    core.WriterOpen = false;
    core.WriterStop = false;
    core.WriteFailure = TNetStatus::Ok;
    core.Queue.clear();
    core.Connection.reset();
    core.BarriersSent = 0;
  }
  // The reader gets its own reference to the core and a copy of the dispatcher.
  core.Reader = std::thread([self = core_, host, port, timeoutMs, dispatcher = core.Dispatcher] {
    self->ReaderMain(host, port, timeoutMs, dispatcher);
  });
  return true;
}

void TServerConnection::Close() {
  core_->CloseLink(true);
}

void TServerConnection::Disconnect() {
  core_->CloseLink(false);
}

// An empty word or a line break in the word or the parameter is refused without queuing anything.
bool TServerConnection::SendCommand(std::string_view word, std::string_view param) {
  if (word.empty() || HoldsLineBreak(word) || HoldsLineBreak(param)) return false;
  return core_->Enqueue(Line(std::string(word), std::string(param)));
}

bool TServerConnection::SendCommandPayload(std::string_view word, std::string_view param,
                                           std::string payload) {
  if (word.empty() || HoldsLineBreak(word) || HoldsLineBreak(param)) return false;
  TOutgoing item = Line(std::string(word), std::string(param));
  item.Payload = std::move(payload);
  return core_->Enqueue(std::move(item));
}

bool TServerConnection::SendCommandObject(std::string_view word, std::string_view param,
                                          const TCloneable& object) {
  // An object that cannot be turned into text is not sent.
  std::optional<std::string> text = TXmlHandler::SaveObjectToText(object);
  if (!text) return false;
  return SendCommandPayload(word, param, std::move(*text));
}

bool TServerConnection::SendPassword(const std::string& password) {
  if (password.empty()) return false;
  return SendCommand(words::kPassword, password);
}

std::uint64_t TServerConnection::SendBarrier() {
  TCore& core = *core_;
  // The item is pushed directly under LinkMutex, so the ticket and its place in the queue match.
  std::lock_guard link(core.LinkMutex);
  // 0 means nothing was queued. BarrierPassed never accepts it.
  if (!core.WriterOpen) return 0;
  // "Barrier" is no command of the server, which answers "Unknown Command".
  core.Queue.push_back(Line("Barrier"));
  core.LinkChanged.notify_all();
  // Tickets count up within an attempt. For example, after tickets 1 and 2 and one "Unknown
  // Command" reply, BarrierPassed(1) is true and BarrierPassed(2) is false.
  return ++core.BarriersSent;
}

bool TServerConnection::BarrierPassed(std::uint64_t ticket) const {
  std::lock_guard lock(core_->Mutex);
  return ticket != 0 && core_->BarriersPassed >= ticket;
}

// Holding this lock keeps units from running, so mirror and handshake state can be read together
// consistently.
std::unique_lock<std::recursive_mutex> TServerConnection::Lock() const {
  return std::unique_lock(core_->Mutex);
}

TConnectionState TServerConnection::State() const {
  return core_->State.load();
}

bool TServerConnection::Greeted() const {
  std::lock_guard lock(core_->Mutex);
  return core_->Greeted;
}

bool TServerConnection::Authenticated() const {
  std::lock_guard lock(core_->Mutex);
  return core_->Authenticated;
}

bool TServerConnection::TreeReceived() const {
  std::lock_guard lock(core_->Mutex);
  return core_->Mirror.TreeReceived();
}

std::optional<THandshakeEvent> TServerConnection::Failure() const {
  std::lock_guard lock(core_->Mutex);
  return core_->Failure;
}

std::string TServerConnection::ServerVersion() const {
  std::lock_guard lock(core_->Mutex);
  return core_->ServerVersion;
}

std::optional<TCloseReason> TServerConnection::CloseReason() const {
  std::lock_guard lock(core_->Mutex);
  return core_->LastCloseReason;
}

std::string TServerConnection::CloseError() const {
  std::lock_guard lock(core_->Mutex);
  return core_->LastCloseError;
}

// Returned without locking. Units change the mirror under Mutex, so callers hold Lock while
// reading it.
TJobMirror& TServerConnection::Mirror() {
  return core_->Mirror;
}

const TJobMirror& TServerConnection::Mirror() const {
  return core_->Mirror;
}

// True once the reader has dropped both the connector and the socket. False when timeoutMs passes
// first.
bool TServerConnection::WaitForLinkEnd(int timeoutMs) const {
  TCore& core = *core_;
  std::unique_lock link(core.LinkMutex);
  return core.LinkChanged.wait_for(link, std::chrono::milliseconds(timeoutMs),
                                   [&] { return !core.Connection && !core.Connector; });
}

bool TServerConnection::WaitFor(const std::function<bool()>& predicate, int timeoutMs) const {
  std::unique_lock lock(core_->Mutex);
  // A negative timeout waits until the predicate holds. The predicate is checked under Mutex and
  // re-checked after every unit and Wake.
  if (timeoutMs < 0) {
    core_->Changed.wait(lock, predicate);
    return true;
  }
  return core_->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
}

void TServerConnection::Wake() const {
  // Under the mutex, so a waiter that has just found its predicate false
  // is already waiting and cannot miss this.
  std::lock_guard lock(core_->Mutex);
  core_->Changed.notify_all();
}

}  // namespace palvero
