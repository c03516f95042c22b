// The run queue and the launch schedule; see Scheduler.h.
#include "server/Scheduler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/SyncThread.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Schedule2.h"
#include "server/ExceptionText.h"

namespace palvero {
namespace {

// Date-times compared to the millisecond: a timer that fires on the exact
// launch moment must find the launch due, not a hair in the future.
long long Millis(TDateTime value) {
  return std::llround(value * 86400000.0);
}

bool IsDue(TDateTime launch, TDateTime now) {
  return Millis(launch) <= Millis(now);
}

std::timespec AddSeconds(std::timespec moment, int seconds) {
  moment.tv_sec += seconds;
  return moment;
}

}  // namespace

TScheduler::TScheduler(TSchedulerHost& host) : host_(host), serverLimit_(INT_MAX) {}

TScheduler::~TScheduler() = default;

void TScheduler::SetServerLimit(int simultaneousLimit) {
  serverLimit_ = simultaneousLimit > 0 ? simultaneousLimit : INT_MAX;
}

TDateTime TScheduler::Now() const {
  return FromUnixTime(host_.ClockNow());
}

int TScheduler::JobLimit(const TJob& job) {
  if (job.RunThread && job.RunThread->RunAlone) return 1;
  return job.Options->GetGroup<TPerformanceOption>().EffectiveSimultaneousLimit();
}

// ---- The schedule ------------------------------------------------------------------

void TScheduler::RescheduleAll() {
  if (root_) root_->Reschedule(Now());
}

void TScheduler::ArmAfter(int seconds) {
  armedFor_ = AddSeconds(host_.ClockNow(), seconds);
  host_.ArmTimer(*armedFor_, wakeComputer_);
}

void TScheduler::ArmFor(TDateTime launch) {
  // The launch is a wall-clock value; LaunchMoment finds the real moment at
  // which the clock reads it, across daylight-saving changes.
  armedFor_ = LaunchMoment(launch, host_.ClockNow());
  host_.ArmTimer(*armedFor_, wakeComputer_);
}

void TScheduler::CancelTimer() {
  armedFor_.reset();
  host_.CancelTimer();
}

TJob* TScheduler::FindNextJob() const {
  TJob* next = nullptr;
  if (root_) root_->FindNextLaunch(next);
  return next;
}

void TScheduler::LaunchDueJobs() {
  // Each job is launched at most once per check: its next launch is
  // recomputed to lie after now, so finding it due again would mean the
  // schedule cannot move on; the timer then retries a minute later instead
  // of spinning here.
  std::set<const TJob*> launched;
  for (;;) {
    TJob* job = FindNextJob();
    if (!job) {
      CancelTimer();
      return;
    }
    const TDateTime now = Now();
    if (!IsDue(job->Schedule->NextLaunch, now)) {
      ArmFor(job->Schedule->NextLaunch);
      return;
    }
    if (!launched.insert(job).second) {
      ArmAfter(60);
      return;
    }
    job->Reschedule(now);
    // A launch goes ahead even when its next one could not be stored: the
    // failure is reported, and the due check moves on from the new time.
    SaveJobItem(*job, host_);
    // A job that still has a run consumes this launch without a second run.
    if (job->Status == jsNormal) StartJob(*job, stOnSchedule, false, false);
    host_.BroadcastJobChange(*job);
  }
}

namespace {

void CollectJobs(TJobItem& item, std::vector<TJob*>& jobs) {
  if (item.IsJob()) {
    jobs.push_back(static_cast<TJob*>(&item));
    return;
  }
  for (const auto& child : static_cast<TJobLocation&>(item).Items) CollectJobs(*child, jobs);
}

}  // namespace

bool SaveJobItem(const TJobItem& item, TSchedulerHost& host) {
  if (item.SaveToDisk()) return true;
  const int error = errno;
  const std::string path = item.IsJob() ? static_cast<const TJob&>(item).GetFileName() : item.GetPath();
  host.Report("Could not save \"" + path + "\": " + std::strerror(error));
  return false;
}

bool TScheduler::ApplyScheduleCommand(TJobItem& item, TScheduleCommand command) {
  const TDateTime now = Now();
  std::vector<TJob*> jobs;
  CollectJobs(item, jobs);
  bool saved = true;
  for (TJob* job : jobs) {
    const std::unique_ptr<TSchedule2> before = Clone(job->Schedule);
    switch (command) {
      case TScheduleCommand::Enable:
        job->Enable(now);
        break;
      case TScheduleCommand::Disable:
        job->Disable();
        break;
      case TScheduleCommand::Postpone:
        job->Postpone(now);
        break;
      case TScheduleCommand::BringForward:
        job->BringForward(now);
        break;
    }
    // What the clients are told afterwards must be what the file holds.
    if (!SaveJobItem(*job, host_)) {
      job->Schedule->Assign(*before);
      saved = false;
    }
  }
  host_.PostScheduleCheck();
  return saved;
}

void TScheduler::MarkCutOffRuns() {
  std::vector<TJob*> jobs;
  if (root_) CollectJobs(*root_, jobs);
  for (TJob* job : jobs) {
    TExecStat& statistics = *job->Statistics;
    if (!statistics.IsRunning()) continue;
    // When it ended is not known; its start is.
    statistics.StopReason = srAbort;
    statistics.Stop = statistics.Start;
    statistics.Action.clear();
    statistics.AddMessage(emError, kCutOffRunMessage, statistics.Start);
    host_.Report("The run of \"" + job->GetTreePath() + "\" that began " + statistics.StartText() +
                 " was cut off: the server ended before the run did");
    SaveJobItem(*job, host_);
  }
}

bool TScheduler::AutoRun(TJob& job) {
  job.Postpone(Now());
  SaveJobItem(job, host_);
  const bool started = StartJob(job, stOnDemand, false, false);
  host_.PostScheduleCheck();
  return started;
}

// ---- The run queue ------------------------------------------------------------------

bool TScheduler::StartJob(TJob& job, int startType, bool runAlone, bool simulate) {
  if (job.Status != jsNormal && job.Status != jsPaused) return false;
  if (job.Status == jsNormal) {
    const TDateTime now = Now();
    auto statistics = std::make_unique<TExecStat>();
    statistics->StartType = startType;
    statistics->Start = now;
    statistics->Stop = now;
    statistics->StopReason = srNotStopped;
    statistics->OperationMode = simulate ? TExecStat::ModeSimulation
                                         : static_cast<int>(job.Options->GetGroup<TOperationOption>().Mode);
    // The run copies the job with these statistics; when no run comes of it
    // the job keeps the statistics of its last run.
    std::unique_ptr<TExecStat> previous = std::move(job.Statistics);
    job.Statistics = std::move(statistics);
    std::shared_ptr<TSyncThread> run;
    try {
      run = host_.CreateRun(job);
      if (run) {
        run->RunAlone = runAlone;
        run->Start();
      }
    } catch (...) {
      host_.Report("The run of \"" + job.GetTreePath() +
                   "\" could not be started: " + CurrentExceptionText());
      run.reset();
    }
    if (!run) {
      job.Statistics = std::move(previous);
      return false;
    }
    job.RunThread = run.get();
    runs_[&job] = std::move(run);
    runList_.push_back(&job);
    // The job file learns of the run at once: should the server or the
    // machine die before the run ends, the next start finds a run that
    // began and never ended, rather than the run before it. A failure is
    // reported and the run goes on; its end is saved again.
    SaveJobItem(job, host_);
  }
  job.Status = jsWaiting;
  AdmitWaitingJobs();
  return true;
}

void TScheduler::AdmitWaitingJobs() {
  int limit = serverLimit_;
  int running = 0;
  for (TJob* job : runList_) {
    if (job->Status != jsRunning) continue;
    ++running;
    limit = std::min(limit, JobLimit(*job));
  }
  for (TJob* job : runList_) {
    if (running >= limit) break;
    if (job->Status != jsWaiting) continue;
    const int jobLimit = JobLimit(*job);
    // A job's own limit counts the runs beside it, itself included.
    if (running >= jobLimit) continue;
    job->Status = jsRunning;
    job->RunThread->Resume();
    ++running;
    limit = std::min(limit, jobLimit);
  }
}

bool TScheduler::PauseJob(TJob& job) {
  if (job.Status != jsWaiting && job.Status != jsRunning) return false;
  job.RunThread->Hold();
  job.Status = jsPaused;
  RemoveFromRunList(job);
  runList_.push_back(&job);
  AdmitWaitingJobs();
  return true;
}

bool TScheduler::StopJob(TJob& job) {
  if (!job.CanStop() || !job.RunThread) return false;
  job.RunThread->RequestStop();
  return true;
}

std::vector<TJob*> TScheduler::PauseWithin(const TJobItem& item) {
  // PauseJob reorders the run list, so pick the jobs first.
  std::vector<TJob*> candidates;
  for (TJob* job : runList_)
    if (job->IsWithin(&item) && job->CanPause()) candidates.push_back(job);
  std::vector<TJob*> paused;
  for (TJob* job : candidates)
    if (PauseJob(*job)) paused.push_back(job);
  return paused;
}

std::vector<TJob*> TScheduler::StopWithin(const TJobItem& item) {
  std::vector<TJob*> stopped;
  for (TJob* job : runList_)
    if (job->IsWithin(&item) && StopJob(*job)) stopped.push_back(job);
  return stopped;
}

void TScheduler::StopAll() {
  for (TJob* job : runList_) StopJob(*job);
}

void TScheduler::OnRunFinished(TSyncThread& thread) {
  TJob& job = thread.Job();
  auto found = runs_.find(&job);
  if (found == runs_.end() || found->second.get() != &thread) return;
  // Finished runs whose threads are gone need no waiting for.
  std::erase_if(ended_, [](const std::weak_ptr<TSyncThread>& run) { return run.expired(); });
  ended_.push_back(found->second);
  runs_.erase(found);
  // The last progress report has normally copied these already; a run that
  // ended before its first report has not.
  job.Statistics->Assign(thread.Statistics());
  job.Status = jsNormal;
  job.RunThread = nullptr;
  RemoveFromRunList(job);
  try {
    // The run's result stays in the tree even when its file could not take
    // it; the failure goes to the diagnostic output.
    SaveJobItem(job, host_);
    host_.BroadcastJobChange(job);
  } catch (...) {
    host_.Report("The end of the run of \"" + job.GetTreePath() +
                 "\" could not be recorded: " + CurrentExceptionText());
  }
  AdmitWaitingJobs();
}

std::shared_ptr<TSyncThread> TScheduler::RunOf(const TJob& job) const {
  auto found = runs_.find(&job);
  return found == runs_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<TSyncThread>> TScheduler::TakeEndedRuns() {
  std::vector<std::shared_ptr<TSyncThread>> alive;
  for (auto& weak : ended_)
    if (auto run = weak.lock()) alive.push_back(std::move(run));
  ended_.clear();
  return alive;
}

void TScheduler::RemoveFromRunList(const TJob& job) {
  runList_.erase(std::remove(runList_.begin(), runList_.end(), &job), runList_.end());
}

}  // namespace palvero
