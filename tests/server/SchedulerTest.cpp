// The run queue and the due-launch check, driven by a clock of the test's
// own and runs the test finishes when it wants, over a real job tree whose
// job files are written to the sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/SyncThread.h"
#include "model/ExecStat.h"
#include "model/Freq.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Repetitive.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"
#include "server/Scheduler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using test::Sandbox;
using test::ScopedTimeZone;

// A run that does nothing by itself: it records what the queue asks of it,
// and ends when the test calls Finish.
class FakeRun : public TSyncThread {
 public:
  explicit FakeRun(TJob& job) : job_(job) { statistics_.Assign(*job.Statistics); }

  // A run begins held as well as started, so a run only counts as running once the scheduler calls
  // Resume; tests read `held` to see whether the queue admitted the run or left it waiting.
  void Start() override {
    started = true;
    held = true;
  }
  void Hold() override { held = true; }
  void Resume() override { held = false; }
  bool Held() const override { return held; }
  void RequestStop() override { stopRequested = true; }
  bool StopRequested() const override { return stopRequested; }
  // Nothing runs in the background, so there is nothing to wait for and Wait returns at once.
  void Wait() override {}
  TJob& Job() const override { return job_; }
  const TExecStat& Statistics() const override { return statistics_; }

  bool started = false;
  bool held = false;
  bool stopRequested = false;
  // Public so that a test can set Errors, Stop and StopReason the way a real run would fill them
  // in before it ends; these are the statistics the scheduler reads back when the run finishes.
  TExecStat statistics_;

 private:
  // Held by reference, so the job must outlive the run; the tree owns the job.
  TJob& job_;
};

// The scheduler's only view of the outside world: time comes from `now` alone and timers are
// recorded, never fired, so a test moves the clock with SetNow and then calls LaunchDueJobs itself
// where a real timer would.
class TestHost : public TSchedulerHost {
 public:
  std::timespec ClockNow() override { return now; }
  // Each call overwrites the previous one, so `armed` holds only the latest due time and
  // `wakeComputer` the alarm choice made with it.
  void ArmTimer(const std::timespec& due, bool wake) override {
    armed = due;
    wakeComputer = wake;
  }
  void CancelTimer() override { armed.reset(); }
  // With failRuns set this returns null, which StartJob answers with false. Runs are keyed by job
  // name, so a second run of the same job replaces the map entry while `started` keeps both
  // creations.
  std::shared_ptr<TSyncThread> CreateRun(TJob& job) override {
    if (failRuns) return nullptr;
    auto run = std::make_shared<FakeRun>(job);
    runs[job.Name] = run;
    started.push_back(job.Name);
    return run;
  }
  // Records the tree path, for example "\\Folder\\Inner" for a job inside a folder, so tests can
  // check which jobs were announced and in what order.
  void BroadcastJobChange(TJob& job) override { changes.push_back(job.GetTreePath()); }
  // Only counts the requests; no check runs, so a test sees how many checks a command asked for.
  void PostScheduleCheck() override { ++scheduleChecks; }
  void Report(const std::string& line) override { reports.push_back(line); }

  std::timespec now{};
  std::optional<std::timespec> armed;
  bool wakeComputer = false;
  bool failRuns = false;
  std::map<std::string, std::shared_ptr<FakeRun>> runs;
  std::vector<std::string> started;  // run creations, in order
  std::vector<std::string> changes;  // "JobChange" broadcasts, in order
  int scheduleChecks = 0;
  std::vector<std::string> reports;  // diagnostic lines
};

class SchedulerTest : public Sandbox {
 protected:
  // The order matters: Sandbox::SetUp comes first so Path resolves inside the sandbox, the Jobs
  // directory must exist before the root location is built on it, and the root is handed to the
  // scheduler before any job is added. The default clock of 10 May 2024 09:00 is what the tests
  // assume unless they call SetNow.
  void SetUp() override {
    Sandbox::SetUp();
    std::filesystem::create_directories(Path("Jobs"));
    root_ = std::make_unique<TJobLocation>(Path("Jobs").string());
    scheduler_.SetRoot(root_.get());
    SetNow(2024, 5, 10, 9, 0);
  }

  void SetNow(int year, int month, int day, int hour, int minute) {
    // Seconds are always zero, and the date-time is read in the current time zone: UTC from the
    // fixture, or whatever zone a test sets for itself.
    host_.now = ToUnixTime(EncodeDateTime(year, month, day, hour, minute, 0));
  }
  TDateTime Now() const { return FromUnixTime(host_.now); }

  TJob& AddJob(const std::string& name, TJobLocation* parent = nullptr) {
    // The tree takes ownership of the new job and the returned reference stays valid while the
    // tree holds it. Nothing is saved here, so a job file exists only once the scheduler or the
    // test writes it.
    auto* job = static_cast<TJob*>((parent ? parent : root_.get())->AddChild(std::make_unique<TJob>(name)));
    return *job;
  }
  // A folder of the tree, with its directory on disk as the server has it.
  TJobLocation& AddFolder(const std::string& name) {
    // Saving the folder creates its directory, so job files inside it can be written later.
    auto& folder = *static_cast<TJobLocation*>(root_->AddChild(std::make_unique<TJobLocation>(name)));
    EXPECT_TRUE(folder.SaveToDisk());
    return folder;
  }
  // A schedule that starts at `start` and repeats every `everyDays` days
  // (0: once), optionally every `everyMinutes` minutes during the day.
  static void Schedule(TJob& job, TDateTime start, int everyDays, int everyMinutes = 0) {
    job.Schedule->Enabled = true;
    job.Schedule->StartTime = start;
    if (everyDays > 0) {
      auto daily = std::make_unique<TDailyFreq>();
      daily->Every = everyDays;
      job.Schedule->ReplaceFrequency(std::move(daily));
    }
    if (everyMinutes > 0) {
      auto repeat = std::make_unique<TDailyRepetitive>();
      repeat->Every = everyMinutes;
      job.Schedule->ReplaceRepetition(std::move(repeat));
    }
  }
  static void SetJobLimit(TJob& job, int limit) {
    // The option limits how many runs may be active beside this job, as the admission tests below
    // show.
    job.Options->GetGroup<TPerformanceOption>().SimultaneousLimit = limit;
  }
  FakeRun& RunOf(const std::string& name) { return *host_.runs.at(name); }
  // Sets the stop reason on the fake run's statistics and then reports the end to the scheduler,
  // just as a real run would when it ends.
  void Finish(const std::string& name, int stopReason = srFinish) {
    FakeRun& run = RunOf(name);
    run.statistics_.StopReason = stopReason;
    scheduler_.OnRunFinished(run);
  }
  // Lists only the direct children of the root and skips folders; the tree order is kept, so tests
  // compare the states by position.
  std::vector<std::string> States() const {
    std::vector<std::string> states;
    for (const auto& item : root_->Items)
      if (auto* job = dynamic_cast<TJob*>(item.get()))
        states.push_back(job->Name + ":" + job->GetStatusText());
    return states;
  }
  std::vector<std::string> RunListNames() const {
    std::vector<std::string> names;
    // Keeps the scheduler's own queue order, which the pause test depends on.
    for (const TJob* job : scheduler_.RunList()) names.push_back(job->Name);
    return names;
  }
  // Loads the job file into a fresh TJob, so a test checks what is on disk and not the job in
  // memory.
  std::unique_ptr<TJob> ReadJobFile(const TJob& job) const {
    auto copy = std::make_unique<TJob>();
    EXPECT_TRUE(TXmlHandler::LoadJobFromFile(*copy, job.GetFileName())) << job.GetFileName();
    return copy;
  }

  // Members are built in declaration order: the UTC zone is set before anything else, and host_
  // must come before scheduler_, which is built with a reference to it.
  ScopedTimeZone zone_{"UTC"};
  TestHost host_;
  TScheduler scheduler_{host_};
  std::unique_ptr<TJobLocation> root_;
};

// ---- The due check ----------------------------------------------------------------------

TEST_F(SchedulerTest, DueJobsStartInTreeOrderAndGetTheirFollowingLaunch) {
  // The folder is added before Outer, so Inner comes first in tree order even though it is one
  // level deeper.
  TJobLocation& folder = AddFolder("Folder");
  TJob& inner = AddJob("Inner", &folder);
  TJob& outer = AddJob("Outer");
  TJob& later = AddJob("Later");
  const TDateTime nineOClock = EncodeDateTime(2024, 5, 10, 9, 0, 0);
  Schedule(inner, nineOClock, 1);
  Schedule(outer, nineOClock, 1);
  Schedule(later, EncodeDateTime(2024, 5, 10, 9, 30, 0), 1);
  // The reschedule runs at 12:00 on the 9th, so the first daily occurrence after that moment is
  // 09:00 on the 10th.
  SetNow(2024, 5, 9, 12, 0);
  scheduler_.RescheduleAll();
  ASSERT_DOUBLE_EQ(inner.Schedule->NextLaunch, nineOClock);

  SetNow(2024, 5, 10, 9, 0);
  // The check runs exactly at 09:00: a launch equal to the current time counts as due.
  scheduler_.LaunchDueJobs();

  // Both jobs of the same minute are started by one check, the one met
  // first in the tree first; the later one is left for the timer.
  EXPECT_EQ(host_.started, (std::vector<std::string>{"Inner", "Outer"}));
  EXPECT_EQ(host_.changes, (std::vector<std::string>{"\\Folder\\Inner", "\\Outer"}));
  EXPECT_EQ(inner.Status, jsRunning);
  EXPECT_EQ(outer.Status, jsRunning);
  EXPECT_EQ(later.Status, jsNormal);
  // A daily schedule moves on by one day: 09:00 on the 10th becomes 09:00 on the 11th.
  EXPECT_DOUBLE_EQ(inner.Schedule->NextLaunch, EncodeDateTime(2024, 5, 11, 9, 0, 0));
  EXPECT_EQ(inner.Statistics->StartType, stOnSchedule);
  // The new next launch is on disk too.
  EXPECT_DOUBLE_EQ(ReadJobFile(inner)->Schedule->NextLaunch, EncodeDateTime(2024, 5, 11, 9, 0, 0));
  // Once the due jobs have started, the timer is armed for the earliest launch still pending,
  // which is Later at 09:30.
  ASSERT_TRUE(host_.armed.has_value());
  EXPECT_EQ(host_.armed->tv_sec, ToUnixTime(EncodeDateTime(2024, 5, 10, 9, 30, 0)).tv_sec);
}

TEST_F(SchedulerTest, NothingDueArmsTheTimerForTheEarliestLaunchAndNoScheduleCancelsIt) {
  TJob& job = AddJob("Job");
  Schedule(job, EncodeDateTime(2024, 5, 10, 17, 45, 0), 0);
  scheduler_.RescheduleAll();
  scheduler_.LaunchDueJobs();
  EXPECT_TRUE(host_.started.empty());
  EXPECT_TRUE(host_.changes.empty());
  ASSERT_TRUE(host_.armed.has_value());
  EXPECT_EQ(host_.armed->tv_sec, ToUnixTime(EncodeDateTime(2024, 5, 10, 17, 45, 0)).tv_sec);

  // The one-time launch comes: the job runs and its schedule is used up, so
  // nothing is left to wait for.
  SetNow(2024, 5, 10, 17, 45);
  scheduler_.LaunchDueJobs();
  EXPECT_EQ(host_.started, (std::vector<std::string>{"Job"}));
  EXPECT_FALSE(job.Schedule->Enabled);
  // With no enabled schedule left, the scheduler cancels the host timer and forgets its own due
  // time as well.
  EXPECT_FALSE(host_.armed.has_value());
  EXPECT_FALSE(scheduler_.ArmedFor().has_value());
}

TEST_F(SchedulerTest, WakeComputerChoosesTheAlarmClock) {
  TJob& job = AddJob("Job");
  Schedule(job, EncodeDateTime(2024, 5, 10, 17, 45, 0), 1);
  scheduler_.RescheduleAll();
  // The first check arms the timer with wake off; after SetWakeComputer, the next check arms it
  // again with wake on.
  scheduler_.LaunchDueJobs();
  EXPECT_FALSE(host_.wakeComputer);
  scheduler_.SetWakeComputer(true);
  scheduler_.LaunchDueJobs();
  EXPECT_TRUE(host_.wakeComputer);
}

TEST_F(SchedulerTest, ADailyLaunchMissedBeforeStartUpIsNotCaughtUp) {
  TJob& job = AddJob("Daily");
  Schedule(job, EncodeDateTime(2024, 5, 1, 8, 0, 0), 1);
  // The job file still says 08:00 today; the server starts at 09:00.
  job.Schedule->NextLaunch = EncodeDateTime(2024, 5, 10, 8, 0, 0);
  SetNow(2024, 5, 10, 9, 0);
  scheduler_.RescheduleAll();
  // ArmAfter sets the timer three seconds after now, whatever the launches are, so the first check
  // after start-up comes a little later.
  scheduler_.ArmAfter(3);
  EXPECT_EQ(host_.armed->tv_sec, host_.now.tv_sec + 3);

  SetNow(2024, 5, 10, 9, 0);
  // Moves the clock to the moment that delayed check fires.
  host_.now.tv_sec += 3;
  scheduler_.LaunchDueJobs();
  EXPECT_TRUE(host_.started.empty());
  EXPECT_EQ(job.Status, jsNormal);
  // The missed 08:00 is skipped without a run, and the next launch becomes the first daily
  // occurrence after now, 08:00 on the 11th.
  EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 5, 11, 8, 0, 0));
  EXPECT_EQ(host_.armed->tv_sec, ToUnixTime(EncodeDateTime(2024, 5, 11, 8, 0, 0)).tv_sec);
}

TEST_F(SchedulerTest, LaunchesSeveralOccurrencesLateStartOnceAndMoveIntoTheFuture) {
  TJob& job = AddJob("Hourly");
  // A daily schedule that repeats every 60 minutes from midnight gives launches on every full
  // hour.
  Schedule(job, EncodeDateTime(2024, 5, 10, 0, 0, 0), 1, 60);
  SetNow(2024, 5, 10, 5, 30);
  scheduler_.RescheduleAll();
  // At 05:30 the next hourly occurrence is 06:00.
  ASSERT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 5, 10, 6, 0, 0));
  // The machine slept through three launches.
  SetNow(2024, 5, 10, 9, 10);
  // All the launches missed since 06:00 give one run together, and the next launch becomes the
  // first occurrence after 09:10, which is 10:00.
  scheduler_.LaunchDueJobs();
  EXPECT_EQ(host_.started.size(), 1u);
  EXPECT_EQ(host_.changes.size(), 1u);
  EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 5, 10, 10, 0, 0));
  EXPECT_GT(job.Schedule->NextLaunch, Now());
}

TEST_F(SchedulerTest, ALaunchDuringALongRunIsConsumedWithoutASecondRun) {
  TJob& job = AddJob("Hourly");
  Schedule(job, EncodeDateTime(2024, 5, 10, 0, 0, 0), 1, 60);
  SetNow(2024, 5, 10, 9, 59);
  scheduler_.RescheduleAll();
  SetNow(2024, 5, 10, 10, 0);
  scheduler_.LaunchDueJobs();
  ASSERT_EQ(job.Status, jsRunning);

  // At 11:00 the run started at 10:00 has not been finished, so the due launch is used up without
  // a second run being created.
  SetNow(2024, 5, 10, 11, 0);
  scheduler_.LaunchDueJobs();
  EXPECT_EQ(host_.started.size(), 1u);
  EXPECT_EQ(job.Status, jsRunning);
  // The launch is used up and still announced, with the next one.
  EXPECT_EQ(host_.changes.size(), 2u);
  // The consumed 11:00 launch moves on to 12:00.
  EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 5, 10, 12, 0, 0));
}

TEST_F(SchedulerTest, AJobBeingEditedIsLeftOutOfTheCheck) {
  TJob& edited = AddJob("Edited");
  TJob& other = AddJob("Other");
  Schedule(edited, EncodeDateTime(2024, 5, 10, 9, 0, 0), 1);
  Schedule(other, EncodeDateTime(2024, 5, 10, 12, 0, 0), 1);
  SetNow(2024, 5, 10, 8, 0);
  scheduler_.RescheduleAll();
  // The status is set straight after the reschedule, so the job's 09:00 launch stays in place and
  // is ignored both by the check and by the choice of the timer.
  edited.Status = jsEditing;
  SetNow(2024, 5, 10, 9, 0);
  scheduler_.LaunchDueJobs();
  EXPECT_TRUE(host_.started.empty());
  EXPECT_DOUBLE_EQ(edited.Schedule->NextLaunch, EncodeDateTime(2024, 5, 10, 9, 0, 0));
  // The timer goes to the only job the check considers, Other at 12:00.
  EXPECT_EQ(host_.armed->tv_sec, ToUnixTime(EncodeDateTime(2024, 5, 10, 12, 0, 0)).tv_sec);
}

TEST_F(SchedulerTest, ALaunchInTheSpringForwardGapIsDueWhenTheClockJumps) {
  // This zone replaces the fixture's UTC for the rest of the test.
  ScopedTimeZone berlin("Europe/Berlin");
  TJob& job = AddJob("Night");
  Schedule(job, EncodeDateTime(2024, 3, 30, 2, 30, 0), 1);
  // At 01:00 local time on 31 March the 02:30 launch of the 30th has passed, so the next daily
  // occurrence is 02:30 on the 31st, inside the gap.
  SetNow(2024, 3, 31, 1, 0);
  scheduler_.RescheduleAll();
  scheduler_.LaunchDueJobs();
  // 02:30 does not exist on 31 March: the clock goes from 02:00 CET to
  // 03:00 CEST, which is 01:00 UTC.
  ASSERT_TRUE(host_.armed.has_value());
  EXPECT_EQ(host_.armed->tv_sec, 1711846800);
  EXPECT_TRUE(host_.started.empty());

  // Runs the check at exactly the instant the timer was armed for.
  host_.now = *host_.armed;
  scheduler_.LaunchDueJobs();
  EXPECT_EQ(host_.started, (std::vector<std::string>{"Night"}));
  // 02:30 exists again on 1 April, so the next launch keeps its usual local time.
  EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 4, 1, 2, 30, 0));
}

// ---- Starting runs ---------------------------------------------------------------------------

TEST_F(SchedulerTest, StartJobGivesTheRunFreshStatisticsAndQueuesIt) {
  TJob& job = AddJob("Job");
  // With the normal operation mode, only the simulate argument decides the mode.
  job.Options->GetGroup<TOperationOption>().Mode = omNormal;
  // A stale error count that every start must clear.
  job.Statistics->Errors = 7;
  struct Case {
    bool simulate;
    int startType;
    int mode;
  };
  // Each case finishes its run before the next starts, so the job is free again; Start and Stop
  // both take the time of the start.
  for (const Case& c :
       {Case{false, stOnDemand, TExecStat::ModeNormal}, Case{true, stOnDemand, TExecStat::ModeSimulation},
        Case{false, stOnSchedule, TExecStat::ModeNormal}}) {
    SCOPED_TRACE(testing::Message() << "simulate " << c.simulate << " start type " << c.startType);
    ASSERT_TRUE(scheduler_.StartJob(job, c.startType, false, c.simulate));
    EXPECT_EQ(job.Status, jsRunning);
    EXPECT_EQ(job.Statistics->StartType, c.startType);
    EXPECT_EQ(job.Statistics->OperationMode, c.mode);
    EXPECT_EQ(job.Statistics->StopReason, srNotStopped);
    EXPECT_DOUBLE_EQ(job.Statistics->Start, Now());
    EXPECT_DOUBLE_EQ(job.Statistics->Stop, Now());
    EXPECT_EQ(job.Statistics->Errors, 0);
    // RunThread points to the run the host created for this start.
    EXPECT_EQ(job.RunThread, host_.runs.at("Job").get());
    EXPECT_TRUE(RunOf("Job").started);
    // No limit is set, so the run is admitted at once and resumed.
    EXPECT_FALSE(RunOf("Job").held);
    Finish("Job");
  }
  // A job whose simulation is its own operation mode simulates on "Run".
  job.Options->GetGroup<TOperationOption>().Mode = omSimulation;
  ASSERT_TRUE(scheduler_.StartJob(job, stOnDemand, false, false));
  EXPECT_EQ(job.Statistics->OperationMode, TExecStat::ModeSimulation);
}

TEST_F(SchedulerTest, StartJobRefusesBusyJobsAndKeepsTheOldStatisticsWhenNoRunComes) {
  TJob& job = AddJob("Job");
  job.Statistics->StartType = stOnDemand;
  job.Statistics->Errors = 3;
  // With no run created, StartJob fails and the job keeps its old statistics; they are reset only
  // once a run exists.
  host_.failRuns = true;
  EXPECT_FALSE(scheduler_.StartJob(job, stOnSchedule, false, false));
  EXPECT_EQ(job.Status, jsNormal);
  EXPECT_EQ(job.Statistics->Errors, 3);
  EXPECT_EQ(job.Statistics->StartType, stOnDemand);
  EXPECT_TRUE(scheduler_.RunList().empty());

  host_.failRuns = false;
  // Each of these statuses is refused before any run is asked for, and the status is left
  // unchanged.
  for (TJobStatus busy : {jsEditing, jsWaiting, jsRunning}) {
    job.Status = busy;
    EXPECT_FALSE(scheduler_.StartJob(job, stOnDemand, false, false)) << busy;
    EXPECT_EQ(job.Status, busy);
  }
  EXPECT_TRUE(host_.started.empty());
}

TEST_F(SchedulerTest, AFinishedRunLeavesTheJobNormalAndSavedWithItsStatistics) {
  TJob& job = AddJob("Job");
  ASSERT_TRUE(scheduler_.StartJob(job, stOnDemand, false, false));
  FakeRun& run = RunOf("Job");
  // These values stand for what the run produced; they are what the job takes over and saves when
  // the run ends.
  run.statistics_.Errors = 2;
  run.statistics_.Stop = Now() + 0.01;
  // StopJob only asks the run to stop; the job stays running until the run reports its end through
  // OnRunFinished.
  EXPECT_TRUE(scheduler_.StopJob(job));
  EXPECT_TRUE(run.stopRequested);
  // A stop request alone changes no state.
  EXPECT_EQ(job.Status, jsRunning);

  Finish("Job", srCanceled);
  EXPECT_EQ(job.Status, jsNormal);
  EXPECT_EQ(job.RunThread, nullptr);
  EXPECT_TRUE(scheduler_.RunList().empty());
  // Across the start and the finish together, only one change is broadcast for the job.
  EXPECT_EQ(host_.changes, (std::vector<std::string>{"\\Job"}));
  auto saved = ReadJobFile(job);
  EXPECT_EQ(saved->Statistics->StopReason, srCanceled);
  EXPECT_EQ(saved->Statistics->Errors, 2);
  EXPECT_EQ(saved->Statistics->StartType, stOnDemand);
  // Once the job is no longer running, StopJob has nothing to stop and returns false.
  EXPECT_FALSE(scheduler_.StopJob(job));
}

TEST_F(SchedulerTest, ARunWhoseJobFileCannotBeWrittenIsReported) {
  TJob& job = AddJob("Job");
  // A directory where the job file should be: no file can be renamed onto it.
  std::filesystem::create_directories(job.GetFileName());
  ASSERT_TRUE(scheduler_.StartJob(job, stOnDemand, false, false));
  RunOf("Job").statistics_.Errors = 3;
  Finish("Job");
  EXPECT_EQ(job.Status, jsNormal);
  // The in-memory statistics are still taken over even though the file could not be written.
  EXPECT_EQ(job.Statistics->Errors, 3);
  // Once when the run began, once when it ended.
  const std::string failure = "Could not save \"" + job.GetFileName() + "\": Is a directory";
  EXPECT_EQ(host_.reports, (std::vector<std::string>{failure, failure}));
}

TEST_F(SchedulerTest, ARunsStartIsSavedAtOnceAndARunThatNeverEndedShowsAsAbortedAtTheNextStart) {
  TJob& job = AddJob("Job");
  // The start is written at once, with the stop reason still srNotStopped, so the file shows a run
  // in progress.
  ASSERT_TRUE(scheduler_.StartJob(job, stOnSchedule, false, false));
  const TDateTime start = Now();
  auto saved = ReadJobFile(job);
  EXPECT_EQ(saved->Statistics->StartType, stOnSchedule);
  EXPECT_EQ(saved->Statistics->StopReason, srNotStopped);
  EXPECT_DOUBLE_EQ(saved->Statistics->Start, start);

  // The server died during the run: a new one loads what the file holds.
  TJobLocation reloaded(Path("Jobs").string());
  ASSERT_TRUE(reloaded.LoadFromDisk());
  TestHost host;
  TScheduler next(host);
  next.SetRoot(&reloaded);
  // A job whose saved run began but never stopped is marked aborted: its stop time is set to its
  // start, it gets one error and the cut-off message, one line is reported, and the mark is saved.
  next.MarkCutOffRuns();
  auto* reloadedJob = dynamic_cast<TJob*>(reloaded.FindItem("\\Job"));
  ASSERT_NE(reloadedJob, nullptr);
  const TExecStat& marked = *reloadedJob->Statistics;
  EXPECT_EQ(marked.StopReason, srAbort);
  EXPECT_DOUBLE_EQ(marked.Start, start);
  EXPECT_DOUBLE_EQ(marked.Stop, start);
  EXPECT_EQ(marked.Errors, 1);
  ASSERT_EQ(marked.Messages.Count(), 1);
  EXPECT_EQ(marked.Messages.At(0)->Text, kCutOffRunMessage);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_NE(host.reports[0].find("\"\\Job\" that began " + marked.StartText() + " was cut off"),
            std::string::npos)
      << host.reports[0];
  EXPECT_EQ(ReadJobFile(job)->Statistics->StopReason, srAbort);

  // Runs that ended, and jobs that never ran, are left as they are.
  Finish("Job");
  TJob& never = AddJob("Never");
  ASSERT_TRUE(never.SaveToDisk());
  scheduler_.MarkCutOffRuns();
  EXPECT_EQ(job.Statistics->StopReason, srFinish);
  EXPECT_FALSE(never.Statistics->HasStarted());
  EXPECT_TRUE(host_.reports.empty());
}

// ---- Admission ---------------------------------------------------------------------------------

TEST_F(SchedulerTest, TheServerLimitKeepsTheThirdJobWaitingUntilOneEnds) {
  // At most two runs at a time.
  scheduler_.SetServerLimit(2);
  AddJob("A");
  AddJob("B");
  AddJob("C");
  for (const char* name : {"A", "B", "C"})
    ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob(name), stOnDemand, false, false));
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Running", "B:Running", "C:Waiting"}));
  // The third run is created, but it stays held while it waits.
  EXPECT_TRUE(RunOf("C").held);
  // B's end frees a slot and the waiting C is resumed.
  Finish("B");
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Running", "B:Idle", "C:Running"}));
  EXPECT_FALSE(RunOf("C").held);
}

TEST_F(SchedulerTest, NoServerLimitBelowOne) {
  for (int limit : {0, -4}) {
    scheduler_.SetServerLimit(limit);
    // A limit below one is stored as INT_MAX, that is, no limit at all.
    EXPECT_EQ(scheduler_.ServerLimit(), INT_MAX) << limit;
  }
}

TEST_F(SchedulerTest, ARunAloneWaitsForTheOthersAndKeepsEveryoneWaitingWhileItRuns) {
  AddJob("A");
  AddJob("Alone");
  AddJob("C");
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("A"), stOnDemand, false, false));
  // The third argument asks for a run alone: Alone waits until A has ended.
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("Alone"), stOnDemand, true, false));
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Running", "Alone:Waiting", "C:Idle"}));
  Finish("A");
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Idle", "Alone:Running", "C:Idle"}));
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("C"), stOnDemand, false, false));
  // While Alone runs, the new starts of C and A wait; A's fourth argument only makes it a
  // simulation.
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("A"), stOnDemand, false, true));
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Waiting", "Alone:Running", "C:Waiting"}));
  Finish("Alone");
  // When Alone ends, both waiting jobs are admitted together.
  EXPECT_EQ(States(), (std::vector<std::string>{"A:Running", "Alone:Idle", "C:Running"}));
}

TEST_F(SchedulerTest, AWaitingJobThatDoesNotFitIsOvertakenByOneThatDoes) {
  TJob& other = AddJob("Other");
  TJob& limited = AddJob("Limited");
  TJob& free = AddJob("Free");
  // Limited may run only if at most one run is active with it, so it waits while Other runs; Free
  // has no limit and is admitted even though it was queued after Limited.
  SetJobLimit(limited, 1);
  ASSERT_TRUE(scheduler_.StartJob(other, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(limited, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(free, stOnDemand, false, false));
  EXPECT_EQ(States(), (std::vector<std::string>{"Other:Running", "Limited:Waiting", "Free:Running"}));
  Finish("Other");
  // Free is still running, so Limited still cannot fit.
  EXPECT_EQ(limited.Status, jsWaiting);
  Finish("Free");
  EXPECT_EQ(limited.Status, jsRunning);
}

TEST_F(SchedulerTest, ARunningJobsLimitCapsTheRunsBesideIt) {
  TJob& two = AddJob("Two");
  // While Two runs, at most two runs may be active, so C waits even with no server limit; once Two
  // ends, C is admitted.
  SetJobLimit(two, 2);
  AddJob("B");
  AddJob("C");
  ASSERT_TRUE(scheduler_.StartJob(two, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("B"), stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(*root_->FindChildJob("C"), stOnDemand, false, false));
  EXPECT_EQ(States(), (std::vector<std::string>{"Two:Running", "B:Running", "C:Waiting"}));
  Finish("Two");
  EXPECT_EQ(States(), (std::vector<std::string>{"Two:Idle", "B:Running", "C:Running"}));
}

TEST_F(SchedulerTest, PausingFreesTheSlotAndRunPutsThePausedJobBackInTheQueue) {
  // Only one run may be active at a time.
  scheduler_.SetServerLimit(1);
  TJob& first = AddJob("First");
  TJob& second = AddJob("Second");
  TJob& third = AddJob("Third");
  ASSERT_TRUE(scheduler_.StartJob(first, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(second, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(third, stOnDemand, false, false));

  // Pausing holds First's run and frees its slot, so Second is admitted, and First moves to the
  // end of the run list.
  EXPECT_TRUE(scheduler_.PauseJob(first));
  EXPECT_TRUE(RunOf("First").held);
  EXPECT_EQ(States(), (std::vector<std::string>{"First:Paused", "Second:Running", "Third:Waiting"}));
  EXPECT_EQ(RunListNames(), (std::vector<std::string>{"Second", "Third", "First"}));
  // A job that is already paused cannot be paused again.
  EXPECT_FALSE(scheduler_.PauseJob(first));

  // "Run" resumes the same run: it queues behind the job already waiting.
  ASSERT_TRUE(scheduler_.StartJob(first, stOnDemand, false, false));
  EXPECT_EQ(host_.started.size(), 3u);
  EXPECT_EQ(first.Status, jsWaiting);
  Finish("Second");
  EXPECT_EQ(States(), (std::vector<std::string>{"First:Waiting", "Second:Idle", "Third:Running"}));
  Finish("Third");
  EXPECT_EQ(first.Status, jsRunning);
  EXPECT_FALSE(RunOf("First").held);
}

TEST_F(SchedulerTest, PauseAndStopOnAFolderReachOnlyTheRunsInsideIt) {
  TJobLocation& folder = AddFolder("Folder");
  TJob& inside = AddJob("Inside", &folder);
  TJob& outside = AddJob("Outside");
  TJob& idle = AddJob("Idle", &folder);
  ASSERT_TRUE(scheduler_.StartJob(inside, stOnDemand, false, false));
  ASSERT_TRUE(scheduler_.StartJob(outside, stOnDemand, false, false));

  // Only running jobs inside the folder are reached, and the affected jobs are returned; Idle is
  // inside the folder but has no run.
  EXPECT_EQ(scheduler_.PauseWithin(folder), (std::vector<TJob*>{&inside}));
  EXPECT_EQ(inside.Status, jsPaused);
  EXPECT_EQ(outside.Status, jsRunning);
  EXPECT_EQ(scheduler_.StopWithin(folder), (std::vector<TJob*>{&inside}));
  EXPECT_TRUE(RunOf("Inside").stopRequested);
  EXPECT_FALSE(RunOf("Outside").stopRequested);
  EXPECT_EQ(idle.Status, jsNormal);
  // StopAll asks every run to stop, wherever it is in the tree.
  scheduler_.StopAll();
  EXPECT_TRUE(RunOf("Outside").stopRequested);
}

// ---- Schedule commands -----------------------------------------------------------------------

TEST_F(SchedulerTest, ScheduleCommandsSaveTheItemAndAskForADueCheck) {
  TJobLocation& folder = AddFolder("Folder");
  TJob& job = AddJob("Job", &folder);
  Schedule(job, EncodeDateTime(2024, 5, 10, 12, 0, 0), 1);
  job.Schedule->Enabled = false;
  // The folder is saved with the job's schedule disabled, so the job file starts out disabled.
  ASSERT_TRUE(folder.SaveToDisk());

  struct Case {
    TScheduleCommand command;
    bool enabled;
    TDateTime nextLaunch;
  };
  // Postpone moves the launch on by one occurrence, from 12:00 on the 10th to 12:00 on the 11th;
  // BringForward moves it back; Disable's next launch is not checked.
  const Case cases[] = {
      {TScheduleCommand::Enable, true, EncodeDateTime(2024, 5, 10, 12, 0, 0)},
      {TScheduleCommand::Postpone, true, EncodeDateTime(2024, 5, 11, 12, 0, 0)},
      {TScheduleCommand::BringForward, true, EncodeDateTime(2024, 5, 10, 12, 0, 0)},
      {TScheduleCommand::Disable, false, 0},
  };
  int checks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    // A command applied to the folder reaches the job inside it, saves the job and posts exactly
    // one due check each time.
    scheduler_.ApplyScheduleCommand(folder, c.command);
    EXPECT_EQ(host_.scheduleChecks, ++checks);
    auto saved = ReadJobFile(job);
    EXPECT_EQ(saved->Schedule->Enabled, c.enabled);
    if (c.enabled) {
      EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, c.nextLaunch);
      EXPECT_DOUBLE_EQ(saved->Schedule->NextLaunch, c.nextLaunch);
    }
  }
}

TEST_F(SchedulerTest, AutoRunPostponesTheScheduleAndRunsNow) {
  TJob& job = AddJob("Job");
  Schedule(job, EncodeDateTime(2024, 5, 10, 12, 0, 0), 1);
  scheduler_.RescheduleAll();
  // AutoRun postpones the schedule by one occurrence, saves it, asks for a due check and starts an
  // on-demand run.
  EXPECT_TRUE(scheduler_.AutoRun(job));
  EXPECT_EQ(job.Status, jsRunning);
  EXPECT_EQ(job.Statistics->StartType, stOnDemand);
  EXPECT_DOUBLE_EQ(job.Schedule->NextLaunch, EncodeDateTime(2024, 5, 11, 12, 0, 0));
  EXPECT_DOUBLE_EQ(ReadJobFile(job)->Schedule->NextLaunch, EncodeDateTime(2024, 5, 11, 12, 0, 0));
  EXPECT_EQ(host_.scheduleChecks, 1);
}

}  // namespace
}  // namespace palvero
