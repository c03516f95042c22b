// TScheduler: the run queue and the launch schedule of the server's job tree.
// It keeps the run list (jobs that have a run thread, in queue order),
// admits held runs within the server's and the jobs' simultaneous limits,
// pauses, resumes and stops runs, finds and launches due jobs and keeps the
// schedule timer armed for the earliest next launch.
//
// Every member runs with the server's lock held; the scheduler has no lock
// of its own. What it needs from the server (the clock, the timer, new run
// threads, the "JobChange" broadcast, a later due check) comes through
// TSchedulerHost, so the queue and the schedule can be exercised with a clock
// and runs of one's own.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/DateTime.h"

namespace palvero {

class TJob;
class TJobItem;
class TJobLocation;
class TSyncThread;

// The schedule commands of a client (each also applies to every job below
// a folder).
enum class TScheduleCommand { Enable, Disable, Postpone, BringForward };

class TSchedulerHost {
 public:
  virtual ~TSchedulerHost() = default;
  // The current moment (CLOCK_REALTIME).
  virtual std::timespec ClockNow() = 0;
  // Arms the schedule timer once for an absolute moment, replacing any
  // earlier arming; CancelTimer leaves it unarmed.
  virtual void ArmTimer(const std::timespec& due, bool wakeComputer) = 0;
  virtual void CancelTimer() = 0;
  // A run thread for the job, created but not started, with the server's
  // callbacks; null when it could not be made.
  virtual std::shared_ptr<TSyncThread> CreateRun(TJob& job) = 0;
  // Sends "JobChange" with the job's tree path and XML to the clients.
  virtual void BroadcastJobChange(TJob& job) = 0;
  // Asks for a due check soon (the main thread's ScheduleCheck).
  virtual void PostScheduleCheck() = 0;
  // One line for the server's diagnostic output.
  virtual void Report(const std::string& line) = 0;
};

// The message a run cut off by the server's end is given at the next start.
inline constexpr const char* kCutOffRunMessage = "The run was cut off: the server ended before it did";

// Saves the item's job files; when that fails, reports the path and the
// system's message through `host` and returns false.
bool SaveJobItem(const TJobItem& item, TSchedulerHost& host);

class TScheduler {
 public:
  explicit TScheduler(TSchedulerHost& host);
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  // The tree the scheduler works on; null for none.
  void SetRoot(TJobLocation* root) { root_ = root; }
  TJobLocation* Root() const { return root_; }
  // The server's "SimultaneousLimit": 0 or less means no limit.
  void SetServerLimit(int simultaneousLimit);
  int ServerLimit() const { return serverLimit_; }
  // The server's "WakeComputer": arms the timer on the alarm clock.
  void SetWakeComputer(bool value) { wakeComputer_ = value; }

  // The host's clock as local date-time.
  TDateTime Now() const;

  // ---- The schedule ------------------------------------------------------------
  // Computes the next launch of every job (start-up): launches that fell
  // while the server was down are not caught up.
  void RescheduleAll();
  // Start-up: a job whose stored statistics show a run that began and
  // never ended (the server or the machine died during it) shows that run
  // aborted at its start, with kCutOffRunMessage; it is reported and saved.
  void MarkCutOffRuns();
  // Arms the timer `seconds` from now (the first due check after start-up).
  void ArmAfter(int seconds);
  // Starts every due job that is Normal, consumes the due launches of the
  // others, saves and broadcasts each, and arms the timer for the earliest
  // launch left (or cancels it when no job is scheduled).
  void LaunchDueJobs();
  // A schedule command at Now() on every job of the item, each saved in
  // turn; a job whose file cannot be written keeps its old schedule. Then a
  // due check is posted. The caller has checked the predicate. False when
  // any job could not be saved.
  bool ApplyScheduleCommand(TJobItem& item, TScheduleCommand command);
  // "AutoRun": postpone, save, start on demand, post a due check.
  bool AutoRun(TJob& job);
  // The moment the timer was last armed for; nullopt when canceled.
  std::optional<std::timespec> ArmedFor() const { return armedFor_; }

  // ---- The run queue -------------------------------------------------------------
  // Normal: new statistics (startType, now, "NotStopped", the operation mode
  // or "Simulation"), a new held run at the end of the run list, Waiting.
  // Paused: Waiting again (its held run is resumed when admitted). Then
  // AdmitWaitingJobs. False when nothing was started.
  bool StartJob(TJob& job, int startType, bool runAlone, bool simulate);
  // Lets waiting runs proceed, in run-list order, while the limits allow.
  void AdmitWaitingJobs();
  // Waiting or Running: held, Paused, moved to the end of the run list,
  // then AdmitWaitingJobs. False for other states.
  bool PauseJob(TJob& job);
  // Waiting, Running or Paused: asks its run to stop; the state stays until
  // the run ends. False for other states.
  bool StopJob(TJob& job);
  // PauseJob / StopJob for every job of the run list within `item`.
  std::vector<TJob*> PauseWithin(const TJobItem& item);
  std::vector<TJob*> StopWithin(const TJobItem& item);
  // Shut-down: StopJob for every job of the run list.
  void StopAll();
  // The run thread's finish (its OnFinished, from the run thread): the job
  // takes the run's final statistics, becomes Normal, leaves the run list,
  // is saved and broadcast; then AdmitWaitingJobs.
  void OnRunFinished(TSyncThread& thread);

  const std::vector<TJob*>& RunList() const { return runList_; }
  // The run of a job of the run list; null for others.
  std::shared_ptr<TSyncThread> RunOf(const TJob& job) const;
  // Runs that have finished but whose threads may still be ending. Shut-down
  // waits for them (without the lock) before the tree is freed.
  std::vector<std::shared_ptr<TSyncThread>> TakeEndedRuns();

  // The limit that applies while `job` runs: its "SimultaneousLimit", 1 for
  // a run started alone, else no limit.
  static int JobLimit(const TJob& job);

 private:
  TJob* FindNextJob() const;
  void ArmFor(TDateTime launch);
  void CancelTimer();
  void RemoveFromRunList(const TJob& job);

  TSchedulerHost& host_;
  TJobLocation* root_ = nullptr;
  int serverLimit_;
  bool wakeComputer_ = false;
  std::optional<std::timespec> armedFor_;
  std::vector<TJob*> runList_;
  std::map<const TJob*, std::shared_ptr<TSyncThread>> runs_;
  std::vector<std::weak_ptr<TSyncThread>> ended_;
};

}  // namespace palvero
