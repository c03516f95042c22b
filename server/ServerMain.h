// TServerMain: the server's main object. It owns the listening socket, the
// client connections, the job tree loaded from the jobs folder, the run queue
// and scheduler, the schedule timer thread and the one global lock, and it
// runs the main thread's message loop (ScheduleCheck, StopServer).
//
// Division of work with the command protocol (server/Protocol.*): this object
// accepts connections, keeps the connection list, starts one thread per
// connection and runs the protocol's connection handler (TConnectionHandler)
// in it; the handler greets, authenticates, reads and dispatches commands,
// and cleans up an unfinished edit when the peer goes. Everything the
// commands act on (tree, runs, schedule, options, broadcasts) is offered here.
//
// Locking. Lock() guards the job tree, every job's Status, Statistics and
// RunThread, the run list, and every client's EditedJob. Broadcasts are made
// while Lock is held and then take the connection list's own lock: the order
// is always Lock first, connection list second, never the other way round.
// No socket is ever written under either: everything sent to a client goes
// through its own send queue and writer thread.
// Members marked "Lock held" must only be called while the caller holds
// Lock(); the others may be called from any thread. Lock is recursive so that
// a helper that locks may be called from code that already holds it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/SyncThread.h"
#include "model/DateTime.h"
#include "model/Option.h"
#include "platform/EventQueue.h"
#include "server/Scheduler.h"
#include "server/SendQueue.h"

namespace palvero {

class TCloneable;
class TConnection;
class TJob;
class TJobItem;
class TJobLocation;
class TListener;
class TServerMain;
class TWaitTimeThread;

// Per-connection state of the protocol.
struct TClientData {
  // Written by the connection's own thread (a correct "Password", or at
  // once for a trusted local peer); read by broadcasts from any thread.
  std::atomic<bool> Authenticated{false};
  // The job this client put into the Editing state, or null. Lock held.
  TJob* EditedJob = nullptr;
};

// One accepted connection and its protocol state. Created by the accept
// loop; lives until its handler has returned and the server has let it go.
class TClient {
 public:
  // `onDrop` hears when the client is dropped for not reading.
  explicit TClient(std::unique_ptr<TConnection> connection, TDropNotice onDrop = {});
  ~TClient();
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  // The connection: read by the client's own thread, shut down by anyone.
  TConnection& Connection() const { return *connection_; }
  // Everything sent to this client (replies and broadcasts alike, so they
  // arrive in the order they were made) goes through here.
  TSendQueue& Outbox() const { return *outbox_; }
  TClientData Data;

 private:
  std::unique_ptr<TConnection> connection_;
  std::unique_ptr<TSendQueue> outbox_;  // after the connection: ends first
};

// Serves one connection from its greeting until it ends; runs in the
// connection's own thread. Returning ends the connection (it is shut down
// and dropped from the connection list). The handler must return soon after
// the connection is shut down from outside (reads then fail).
using TConnectionHandler = std::function<void(TServerMain& server, TClient& client)>;

// Takes one line of the server's diagnostic output (no secrets ever go in).
using TDiagnosticSink = std::function<void(const std::string& line)>;

// The current moment (CLOCK_REALTIME). Tests put in a clock of their own.
using TServerClock = std::function<std::timespec()>;

// Makes the run thread for a job (not started yet); the server hands in the
// progress and finish callbacks. Tests put in runs they control.
using TRunFactory = std::function<std::shared_ptr<TSyncThread>(TJob& job, const TSyncThreadSettings& settings,
                                                               TSyncThread::Callback onProgress,
                                                               TSyncThread::Callback onFinished)>;

// How one server process starts.
struct TServerSetup {
  // The start settings in effect: the stored ones with the command line's
  // overrides applied. ServerPort 0 listens on a free port (tests).
  // Beyond Start.MaxConnections a new connection is closed at once; the
  // server also keeps to half its descriptor limit, so that idle clients
  // never take the descriptors its runs need.
  TStartOption Start;
  // Names the program in every run log: "Palvero Server" or "Palvero Service".
  std::string ProgramName = "Palvero Server";
  // The protocol; without one every accepted connection is closed at once.
  TConnectionHandler ServeConnection;
  // Null: the system clock.
  TServerClock Clock;
  // Null: TSyncThread::Create.
  TRunFactory CreateRun;
  // Seconds from start-up to the first due check.
  int FirstCheckDelaySeconds = 3;
  // Null: standard error, which the service's journal keeps.
  TDiagnosticSink Diagnostic;
  // Connections that have not given the password yet: at most this many
  // at once (a new one closes the oldest), each for at most this long.
  int MaxUnauthenticated = 64;
  int AuthenticationTimeoutMs = 30000;
  // A client that stops reading holds up only its own writer thread, and
  // not for ever: a send blocked this long breaks that connection.
  int SendTimeoutMs = 15000;
};

// Exit code of a server that could not listen because its port is taken.
inline constexpr int kExitPortInUse = 100;
// Exit code of a server whose jobs folder cannot be made, read or written.
inline constexpr int kExitJobsFolderUnusable = 101;

class TServerMain {
 public:
  explicit TServerMain(TServerSetup setup);
  // Shutdown() when not done yet.
  ~TServerMain();
  TServerMain(const TServerMain&) = delete;
  TServerMain& operator=(const TServerMain&) = delete;

  // ---- Life (main thread) ----------------------------------------------------
  // Listens first; when that fails, sets ExitCode() (kExitPortInUse for a
  // taken port, 1 otherwise), posts StopServer and returns false without
  // loading anything. Then loads the job tree (every job Normal), reporting
  // every job file or folder left out of it; a jobs folder that cannot be
  // made, listed or written is reported and fails the start the same way
  // (kExitJobsFolderUnusable). Then marks the runs that a crash cut off
  // (TScheduler::MarkCutOffRuns), computes every next launch, starts the
  // timer thread armed FirstCheckDelaySeconds ahead, and starts accepting
  // connections.
  bool Start();
  // The message loop: handles ScheduleCheck and StopServer until StopServer
  // comes; returns ExitCode().
  int Run();
  // Handles one message; false for StopServer (the loop ends).
  bool HandleMessage(int message);
  // Closes the listener and the connections that have not logged in,
  // stops the timer thread, asks every run to stop ("Canceled") and waits,
  // without a time-out, until every run has finished and saved its job;
  // only then closes the other connections (and waits for their threads),
  // so they see the runs end. Commands that would start a run do nothing
  // from the start of the shut-down. Idempotent.
  void Shutdown();

  int ExitCode() const { return exitCode_.load(); }
  // One line to the diagnostic output. Any thread.
  void Report(const std::string& line) const;
  // The port listened on (the chosen one when ServerPort was 0); 0 when not
  // listening.
  std::uint16_t Port() const;
  // The main thread's queue; the hosts forward SIGTERM and SIGINT to it.
  EventQueue& Queue() { return queue_; }
  // Any thread.
  void PostScheduleCheck() { queue_.Post(ServerMessage::ScheduleCheck); }
  void PostStopServer() { queue_.Post(ServerMessage::StopServer); }

  // ---- Settings --------------------------------------------------------------
  // The start settings in effect (port, jobs folder, remote access); the
  // password is asked through the two members below, since a "SetOptions"
  // may change it. Any thread.
  const TStartOption& StartOptions() const { return setup_.Start; }
  // True when `text` is the remote access password in effect. Any thread.
  bool VerifyRemoteAccessPassword(std::string_view text) const;
  // The salt of the password in effect (TStartOption::RemoteAccessPasswordSalt).
  std::string RemoteAccessPasswordSalt() const;
  const std::string& ProgramName() const { return setup_.ProgramName; }
  // The server options as stored now (performance and e-mail); the e-mail
  // password is included, callers that send them blank it. Any thread.
  std::unique_ptr<TServerOptions> GetServerOptions() const;
  // "SetOptions": keeps the stored e-mail password when the new options
  // bring it blank, writes them to the store, puts the new limit and
  // WakeComputer into effect, then LaunchDueJobs. A new remote access
  // password hash they bring is stored with the start settings and takes
  // effect for the next "Password" only once stored; one that is not a
  // complete hash is refused and reported. False when the store could not
  // be written or the hash was refused (the other options still take
  // effect). Lock held.
  bool SetServerOptions(const TServerOptions& options);

  // ---- The job tree (Lock held) ----------------------------------------------
  std::recursive_mutex& Lock() const { return lock_; }
  // The root location (Name = the absolute jobs folder); null before a
  // successful Start().
  TJobLocation* JobRoot() const { return jobRoot_.get(); }
  // Looks a tree path up ("\" is the root), without regard to letter case.
  TJobItem* FindItem(std::string_view treePath) const;
  TJob* FindJob(std::string_view treePath) const;
  TJobLocation* FindLocation(std::string_view treePath) const;
  // Writes the item's job files; a failure is reported (path and the
  // system's message) and gives false.
  bool SaveItem(const TJobItem& item);
  // The server's clock as local date-time: pass it to Reschedule, Enable...
  TDateTime Now() const;
  std::timespec ClockNow() const;

  // ---- Runs and schedule (Lock held) ------------------------------------------
  // The jobs that have a run thread (Waiting, Running, Paused), in queue order.
  const std::vector<TJob*>& RunList() const;
  // StartJob: startType is stOnDemand or stOnSchedule. Normal: creates and
  // queues a run; Paused: queues the held run again (resume). False when
  // the job is in another state or the run could not be created.
  bool StartJob(TJob& job, int startType, bool runAlone, bool simulate);
  // "Pause": pauses every job of the run list within `item` that can pause;
  // returns them (the caller broadcasts "JobChange" for each).
  std::vector<TJob*> PauseItem(TJobItem& item);
  // "Stop": asks every run within `item` that can stop to stop. The jobs
  // stay in their state until their runs end.
  void StopItem(TJobItem& item);
  // "Enable", "Disable", "Postpone", "BringForward" at Now(), then saves the
  // item and posts ScheduleCheck; a job whose file could not be written
  // keeps its old schedule (false). The caller checks the predicate
  // (CanEnable...) and broadcasts.
  bool ApplyScheduleCommand(TJobItem& item, TScheduleCommand command);
  // "AutoRun": postpone, save, StartJob(stOnDemand), post ScheduleCheck.
  bool AutoRun(TJob& job);
  // The due check: launches every due job and re-arms the timer.
  void LaunchDueJobs();
  const TScheduler& Scheduler() const { return *scheduler_; }

  // ---- Broadcasts (Lock held) -------------------------------------------------
  // Queues the line (and the payload, when given) for every AUTHENTICATED
  // connection in the connection list's order, without waiting for any of
  // them; one whose queue is over its bound is disconnected. Connections that have
  // not authenticated yet get nothing, so a remote peer learns nothing of
  // the tree before it has given the password.
  void Broadcast(std::string_view word, std::string_view param,
                 std::optional<std::string_view> payload = std::nullopt);
  void BroadcastExcept(const TClient* except, std::string_view word, std::string_view param,
                       std::optional<std::string_view> payload = std::nullopt);
  // The same with the item's XML document (job, folder subtree, statistics,
  // options) as payload, serialized once. Nothing is sent when the item
  // cannot be written.
  void BroadcastItem(std::string_view word, std::string_view param, const TCloneable& item);
  void BroadcastItemExcept(const TClient* except, std::string_view word, std::string_view param,
                           const TCloneable& item);
  // Number of connections in the list (tests).
  std::size_t ClientCount() const;

 private:
  class TSchedulerLink;
  struct TClientSlot;

  bool StartListening();
  bool LoadJobs();
  void AcceptLoop();
  // Takes in a new connection within the limits; false when it was refused.
  void AdmitClient(std::unique_ptr<TConnection> connection);
  void CloseOverdueClients();
  void ServeClient(std::shared_ptr<TClientSlot> slot);
  void ReapFinishedClients();
  void CloseUnauthenticatedClients();
  void CloseAllClients();
  void StopTimerThread();
  void StopAllJobs();
  void WaitForAllJobs();

  // Run callbacks (run threads).
  void OnJobProgress(TSyncThread& thread);
  void OnJobFinished(TSyncThread& thread);
  std::shared_ptr<TSyncThread> CreateRun(TJob& job);

  // Stores a new remote access password hash and puts it into effect.
  bool ChangeRemoteAccessPassword(const std::string& hash);

  TServerSetup setup_;
  mutable std::mutex passwordMutex_;  // guards the password of setup_.Start
  std::atomic<int> exitCode_{0};
  EventQueue queue_;

  mutable std::recursive_mutex lock_;
  std::condition_variable_any runEnded_;  // with lock_: a run left the run list
  std::unique_ptr<TJobLocation> jobRoot_;
  std::unique_ptr<TServerOptions> options_;  // in effect; Lock held
  std::unique_ptr<TSchedulerLink> schedulerLink_;
  std::unique_ptr<TScheduler> scheduler_;
  std::unique_ptr<TWaitTimeThread> waitThread_;

  std::unique_ptr<TListener> listener_;
  std::thread acceptThread_;
  mutable std::mutex clientsMutex_;                  // after Lock, never before it
  std::list<std::shared_ptr<TClientSlot>> clients_;  // in accept order
  int connectionCap_ = 0;                            // set by Start
  std::atomic<bool> shutDown_{false};
};

}  // namespace palvero
