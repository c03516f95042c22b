// The commands that start, pause and stop runs and change schedules. Runs
// can be followed to their end (--wait) with a progress display: a bar
// rewritten in place on a terminal, plain lines otherwise.

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cli/CtlCommands.h"
#include "cli/CtlFormat.h"
#include "cli/CtlSession.h"
#include "cli/CtlTerminal.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Schedule2.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

using TPredicate = std::function<bool(const TJobItem&)>;

// The tree paths of the jobs at or below `item` that pass `test`.
void JobsWithin(const TJobItem& item, const TPredicate& test, std::vector<std::string>& paths) {
  if (item.IsJob()) {
    if (test(item)) paths.push_back(item.GetTreePath());
    return;
  }
  for (const auto& child : static_cast<const TJobLocation&>(item).Items) JobsWithin(*child, test, paths);
}

// Follows the runs of some jobs from the notification that shows them busy
// to the one that shows them idle again. Its state is read and written
// under the connection's mutex.
class TRunFollower : public TServerListener {
 public:
  struct TFollowed {
    std::string Path;
    bool Started = false;
    bool Ended = false;
    bool Gone = false;  // the job left the tree
    TExecStat Statistics;

    explicit TFollowed(std::string path) : Path(std::move(path)) {}
    TFollowed(const TFollowed& other) { *this = other; }
    TFollowed& operator=(const TFollowed& other) {
      Path = other.Path;
      Started = other.Started;
      Ended = other.Ended;
      Gone = other.Gone;
      Statistics.Assign(other.Statistics);
      return *this;
    }
  };

  TRunFollower(TServerConnection& connection, const std::vector<std::string>& paths)
      : connection_(connection) {
    auto lock = connection_.Lock();
    for (const std::string& path : paths) jobs_.emplace_back(path);
    Update();
    connection_.AddListener(this);
  }
  ~TRunFollower() override { connection_.RemoveListener(this); }

  void OnTreeChange(TServerConnection&, const TTreeChange&) override { Update(); }

  // Under the connection's mutex.
  std::uint64_t Version() const { return version_; }
  bool AllEnded() const {
    return std::all_of(jobs_.begin(), jobs_.end(),
                       [](const TFollowed& job) { return !job.Started || job.Ended; });
  }
  const std::vector<TFollowed>& Jobs() const { return jobs_; }
  // Follows only the runs that have started.
  void DropNotStarted() {
    std::erase_if(jobs_, [](const TFollowed& job) { return !job.Started; });
  }

 private:
  void Update() {
    for (TFollowed& followed : jobs_) {
      if (followed.Ended) continue;
      const TJob* job = connection_.Mirror().FindJob(followed.Path);
      if (job == nullptr) {
        if (followed.Started) followed.Ended = followed.Gone = true;
        ++version_;
        continue;
      }
      if (job->Status != jsNormal && job->Status != jsEditing) {
        followed.Started = true;
      } else if (followed.Started) {
        followed.Ended = true;
      }
      followed.Statistics.Assign(*job->Statistics);
      ++version_;
    }
  }

  TServerConnection& connection_;
  std::vector<TFollowed> jobs_;
  std::uint64_t version_ = 0;
};

// ---- Progress ---------------------------------------------------------------------

class TProgressDisplay {
 public:
  TProgressDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  void Show(const std::string& path, const TExecStat& statistics) {
    const std::string text = path + "  " + RunProgressText(statistics);
    if (terminal_) {
      const int width = std::max(20, TerminalColumns(STDOUT_FILENO) - 1);
      out_ << '\r' << FitToWidth(text, static_cast<std::size_t>(width)) << "\x1b[K" << std::flush;
      shown_ = true;
      return;
    }
    // Plain lines only when something changed, so a log of the output
    // does not fill with the same line twice a second.
    if (text == last_) return;
    last_ = text;
    out_ << text << '\n' << std::flush;
  }
  void Clear() {
    if (terminal_ && shown_) out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& out_;
  bool terminal_;
  bool shown_ = false;
  std::string last_;
};

// ---- Following runs ---------------------------------------------------------------

int Outcome(const std::vector<TRunFollower::TFollowed>& jobs) {
  int code = ceSuccess;
  for (const auto& job : jobs) {
    if (job.Gone || job.Statistics.WasInterrupted()) return ceRunStopped;
    if (job.Statistics.Errors > 0) code = ceRunErrors;
  }
  return code;
}

void PrintSummary(std::ostream& out, const TRunFollower::TFollowed& job) {
  if (job.Gone) {
    out << job.Path << ": the job left the tree\n";
    return;
  }
  const TExecStat& s = job.Statistics;
  // A simulation changed nothing: its counts are what a run would do.
  const bool simulated = s.OperationMode == TExecStat::ModeSimulation;
  out << job.Path << (simulated ? " (Simulation, nothing was changed)" : "") << ": " << s.ResultText()
      << "  (" << s.StopText() << ", " << s.DurationText() << ")  files added " << s.Files[skAdded]
      << ", updated " << s.Files[skUpdated] << ", deleted " << s.Files[skDeleted] << "; "
      << s.BytesText(skAdded) << " added, " << s.BytesText(skUpdated) << " updated\n";
}

// Shows the progress of the followed runs until every one has ended.
int FollowRuns(TCtlContext& context, TRunFollower& follower) {
  TServerConnection& connection = context.Session.Connection();
  TProgressDisplay display(context.Out, context.StdoutIsTerminal);
  // An interrupt between two waits (while a line is printed) must end the
  // wait the same way as one during a wait.
  TInterruptScope interrupts(&connection);
  std::uint64_t seen = 0;
  for (;;) {
    const TCtlSession::TWaitResult result =
        context.Session.Wait([&] { return follower.Version() != seen || follower.AllEnded(); }, -1);
    if (result != TCtlSession::TWaitResult::Reached) {
      display.Clear();
      TCtlFailure failure = context.Session.FailureOf(result);
      if (result == TCtlSession::TWaitResult::Interrupted)
        failure.Message += "; the run goes on on the server";
      return CtlFail(context, failure);
    }
    std::vector<TRunFollower::TFollowed> jobs;
    {
      auto lock = connection.Lock();
      seen = follower.Version();
      jobs = follower.Jobs();
      if (follower.AllEnded()) {
        display.Clear();
        for (const auto& job : jobs) PrintSummary(context.Out, job);
        return Outcome(jobs);
      }
    }
    for (const auto& job : jobs)
      if (job.Started && !job.Ended) display.Show(job.Path, job.Statistics);
  }
}

// ---- Commands ---------------------------------------------------------------------

struct TJobCommand {
  std::string_view Word;  // the protocol command
  const char* Verb;       // for messages: "run", "be paused"...
  TPredicate Accepts;     // the job tree's predicate, checked before sending
  bool PerJob;            // sent once per job within a folder (runs), else once for the item
};

// Finds the item, checks the predicate and sends the command; `paths`
// gets the jobs it concerns. `beforeSend` (optional) sees them before the
// command goes out, with the connection's lock held, so nothing the server
// answers can slip by it.
int SendJobCommand(TCtlContext& context, const TJobCommand& command, std::vector<std::string>& paths,
                   const std::function<void(const std::vector<std::string>&)>& beforeSend = {}) {
  TServerConnection& connection = context.Session.Connection();
  auto lock = connection.Lock();
  TCtlFailure failure;
  const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
  if (item == nullptr) return CtlFail(context, failure);
  JobsWithin(*item, command.Accepts, paths);
  if (paths.empty()) {
    if (item->IsJob()) {
      const auto& job = static_cast<const TJob&>(*item);
      return CtlFail(context, ceNotPossible,
                     item->GetTreePath() + " cannot " + command.Verb + " now (" + job.GetStatusText() +
                         ", schedule " + (job.Schedule->Enabled ? "on" : "off") + ")");
    }
    return CtlFail(context, ceNotPossible,
                   "nothing in " + item->GetTreePath() + " can " + command.Verb + " now");
  }
  if (beforeSend) beforeSend(paths);
  bool sent = true;
  if (command.PerJob) {
    for (const std::string& path : paths) sent = sent && connection.SendCommand(command.Word, path);
  } else {
    sent = connection.SendCommand(command.Word, item->GetTreePath());
  }
  if (!sent) return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
  return ceSuccess;
}

// SendJobCommand for the commands whose runs are followed: `runs` follows
// them from before the command goes out, so even a run that ends at once is
// seen starting and ending; the server has answered when it returns.
int SendFollowedJobCommand(TCtlContext& context, const TJobCommand& command, std::vector<std::string>& paths,
                           std::unique_ptr<TRunFollower>& runs) {
  const int code = SendJobCommand(context, command, paths, [&](const std::vector<std::string>& jobs) {
    runs = std::make_unique<TRunFollower>(context.Session.Connection(), jobs);
  });
  if (code != ceSuccess) return code;
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  return ceSuccess;
}

int StartRuns(TCtlContext& context, std::string_view word, bool simulate) {
  const TJobCommand command{
      word, simulate ? "be simulated" : "run",
      [simulate](const TJobItem& job) { return simulate ? job.CanSimulate() : job.CanRun(); }, true};
  std::vector<std::string> paths;
  std::unique_ptr<TRunFollower> runs;
  if (const int code = SendFollowedJobCommand(context, command, paths, runs); code != ceSuccess) return code;
  std::vector<TRunFollower::TFollowed> jobs;
  {
    auto lock = context.Session.Connection().Lock();
    jobs = runs->Jobs();
    runs->DropNotStarted();
  }
  int started = 0;
  for (const auto& job : jobs) {
    if (job.Started) {
      ++started;
      if (!context.Options.Wait) context.Out << "Started " << job.Path << '\n';
    } else {
      context.Err << kCtlProgram << ": the server did not start " << job.Path << '\n';
    }
  }
  if (started == 0) return CtlFail(context, ceNotPossible, "no run was started");
  if (!context.Options.Wait) return ceSuccess;
  return FollowRuns(context, *runs);
}

// The schedule's description as if it were on (an off one describes
// itself as "N/A").
std::string ScheduleDescription(const TJob& job) {
  const std::unique_ptr<TSchedule2> schedule = Clone(job.Schedule);
  schedule->Enabled = true;
  return schedule->GetDescription();
}

// `mustLaunch`: a job whose schedule is off afterwards did not take the
// command (its schedule has no launch left), which is "not possible".
int ScheduleCommand(TCtlContext& context, const TJobCommand& command, bool mustLaunch = false) {
  std::vector<std::string> paths;
  if (const int code = SendJobCommand(context, command, paths); code != ceSuccess) return code;
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = context.Session.Connection().Lock();
  int code = ceSuccess;
  for (const std::string& path : paths) {
    const TJob* job = context.Session.Connection().Mirror().FindJob(path);
    if (job == nullptr) continue;
    if (mustLaunch && !job->Schedule->Enabled) {
      code = CtlFail(context, ceNotPossible,
                     path + " cannot " + command.Verb + ": its schedule has no launch left (" +
                         ScheduleDescription(*job) + ")");
      continue;
    }
    context.Out << path << ": "
                << (job->Schedule->Enabled ? "next launch " + job->GetNextLaunchText() : "not scheduled")
                << '\n';
  }
  return code;
}

}  // namespace

int CmdRun(TCtlContext& context) {
  return StartRuns(context, words::kRun, false);
}
int CmdRunAlone(TCtlContext& context) {
  return StartRuns(context, words::kRunAlone, false);
}
int CmdSimulate(TCtlContext& context) {
  return StartRuns(context, words::kSimulate, true);
}
int CmdSimulateAlone(TCtlContext& context) {
  return StartRuns(context, words::kSimulateAlone, true);
}

int CmdPause(TCtlContext& context) {
  const TJobCommand command{words::kPause, "be paused", [](const TJobItem& job) { return job.CanPause(); },
                            false};
  std::vector<std::string> paths;
  if (const int code = SendJobCommand(context, command, paths); code != ceSuccess) return code;
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = context.Session.Connection().Lock();
  int paused = 0;
  for (const std::string& path : paths) {
    const TJob* job = context.Session.Connection().Mirror().FindJob(path);
    if (job == nullptr || job->Status != jsPaused) continue;
    context.Out << "Paused " << path << '\n';
    ++paused;
  }
  if (paused == 0) return CtlFail(context, ceRefused, "the server paused nothing");
  return ceSuccess;
}

int CmdStop(TCtlContext& context) {
  const TJobCommand command{words::kStop, "be stopped", [](const TJobItem& job) { return job.CanStop(); },
                            false};
  std::vector<std::string> paths;
  std::unique_ptr<TRunFollower> runs;
  if (const int code = SendFollowedJobCommand(context, command, paths, runs); code != ceSuccess) return code;
  if (!context.Options.Wait) {
    for (const std::string& path : paths) context.Out << "Stop requested for " << path << '\n';
    return ceSuccess;
  }
  {
    auto lock = context.Session.Connection().Lock();
    runs->DropNotStarted();
  }
  return FollowRuns(context, *runs);
}

int CmdEnable(TCtlContext& context) {
  return ScheduleCommand(
      context, {words::kEnable, "be enabled", [](const TJobItem& i) { return i.CanEnable(); }, false}, true);
}
int CmdDisable(TCtlContext& context) {
  return ScheduleCommand(
      context, {words::kDisable, "be disabled", [](const TJobItem& i) { return i.CanDisable(); }, false});
}
int CmdPostpone(TCtlContext& context) {
  return ScheduleCommand(
      context, {words::kPostpone, "be postponed", [](const TJobItem& i) { return i.CanPostpone(); }, false});
}
int CmdBringForward(TCtlContext& context) {
  return ScheduleCommand(context, {words::kBringForward, "be brought forward",
                                   [](const TJobItem& i) { return i.CanBringForward(); }, false});
}

}  // namespace palvero
