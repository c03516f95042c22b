#include "engine/RunThread.h"

#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "engine/PairRunner.h"
#include "engine/RunClock.h"
#include "engine/RunContext.h"
#include "engine/RunControl.h"
#include "engine/RunMailReport.h"
#include "engine/RunProcess.h"
#include "engine/SyncItem.h"
#include "model/CommonFunc.h"
#include "model/Filters.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "platform/ThreadPriority.h"

namespace palvero {

// ---- Creation (the server's thread) ----------------------------------------------------

TRunThread::TRunThread(TJob& job, TSyncThreadSettings settings, Callback onProgress, Callback onFinished)
    : job_(job),
      settings_(std::move(settings)),
      onProgress_(std::move(onProgress)),
      onFinished_(std::move(onFinished)),
      clock_(settings_.Clock ? *settings_.Clock : SystemClock()) {
  // The copy gets a location of its own holding the same directory path, so
  // that <JobPath>, the job file name and the log name come out as for the
  // job itself while the run never reads the server's tree.
  home_ = std::make_unique<TJobLocation>(job.Parent ? job.Parent->GetPath() : std::string());
  std::unique_ptr<TJob> copy = Clone(&job);
  copy->AssignRunState(job);
  copy->Parent = home_.get();
  runJob_ = static_cast<TJob*>(home_->Items.Add(std::move(copy)));

  TExecStat& stat = Stat();
  runJob_->Options->GetGroup<TOperationOption>().Mode =
      stat.OperationMode == TExecStat::ModeSimulation ? omSimulation : omNormal;
  // The server stamps the start when it creates the run; a caller that did
  // not still gets a run whose time limit and duration make sense.
  if (stat.Start == 0) {
    stat.Start = clock_.Now();
    stat.Stop = stat.Start;
  }
  if (stat.StartType == stNotRun) stat.StartType = stOnDemand;

  log_ = std::make_unique<TLogWriter>(stat, runJob_->Options->GetGroup<TLogOption>().InfoType, clock_);
  run_ = std::make_unique<TRunContext>(stat, *log_, RunSettingsOf(*runJob_->Options), clock_);
  run_->OnProgress = [this] {
    if (onProgress_) onProgress_(*this);
  };
  // A run waits at its first check point until the server admits it.
  run_->Hold();
}

TRunThread::~TRunThread() {
  if (!thread_.joinable()) return;
  // The run thread itself may drop the last reference when it ends.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

// ---- Control (any thread) ----------------------------------------------------------------

void TRunThread::Start() {
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (started_) return;
  started_ = true;
  // The thread keeps the object alive until it has ended.
  thread_ = std::thread([self = shared_from_this(), this] {
    runThreadId_ = std::this_thread::get_id();
    Execute();
  });
}

void TRunThread::Hold() {
  run_->Hold();
}
void TRunThread::Resume() {
  run_->Resume();
}
bool TRunThread::Held() const {
  return run_->Held();
}
void TRunThread::RequestStop() {
  run_->RequestStop(srCanceled);
}
bool TRunThread::StopRequested() const {
  return run_->StopRequested();
}

void TRunThread::Wait() {
  // Called from the run's own callbacks it would wait for itself.
  if (runThreadId_.load() == std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (thread_.joinable()) thread_.join();
}

const TExecStat& TRunThread::Statistics() const {
  return *runJob_->Statistics;
}
TExecStat& TRunThread::Stat() const {
  return *runJob_->Statistics;
}

void TRunThread::AddMessage(int kind, const std::string& text) {
  Stat().AddMessage(kind, text, clock_.Now());
}

// ---- The run (the run thread) ---------------------------------------------------------

void TRunThread::Execute() {
  SetCurrentThreadPriority(static_cast<int>(runJob_->Options->GetGroup<TPerformanceOption>().Priority));
  try {
    Prepare();
    RunProcess(pkPreProcess);
    SynchronizePairs();
    Purge();
    RunProcess(pkPostProcess);
    Finish();
  } catch (const std::exception& error) {
    Recover(error.what());
  } catch (...) {
    Recover("Unknown error");
  }
  // Whatever happened, the server hears of the end.
  Stat().Action.clear();
  Report();
  try {
    if (onFinished_) onFinished_(*this);
  } catch (...) {
  }
  Cleanup();
}

void TRunThread::Prepare() {
  runJob_->ExpandAllPaths();
  pairs_ = std::make_unique<TPairRunner>(*run_, *runJob_->Options, *runJob_->Policy, *runJob_->Filters);
  TSyncEnv& env = pairs_->Env();
  // Keyed by the job file, which the server and palvero-run name alike.
  env.StateFile = JoinFsPath(settings_.StateFolder.empty() ? GetStateFolder() : settings_.StateFolder,
                             PairStateFileName(runJob_->Name, runJob_->GetFileName()));
  env.MaxDeletePercent = settings_.MaxDeletePercent;
  OpenLog();
  log_->WriteBanner('=', "Job Start");
  AddMessage(emInfo, "Job start");
  log_->WriteLine(fmt::sprintf("%s: %s", settings_.ProgramName, FormatVersion()));
  runJob_->WriteLogHeader(*log_);
  log_->WriteBanner('-', "Execution");
  // A mask that could not be expanded would match nothing, and the pairs
  // would copy or delete what it was meant to spare: no pair runs.
  const std::vector<std::string> broken = runJob_->Filters->BrokenMasks();
  for (const std::string& mask : broken)
    pairs_->Engine().WriteError(fmt::sprintf("Invalid placeholder in filter mask: %s", mask));
  if (!broken.empty()) return;
  // Every root is counted before the first pair runs, so the totals show
  // the whole job from the start.
  for (const auto& pair : runJob_->FolderPairs->Pairs)
    if (pair->IsValid()) roots_.push_back(CreateRootItem(pairs_->Env(), *pair));
}

void TRunThread::OpenLog() {
  const TLogOption& option = runJob_->Options->GetGroup<TLogOption>();
  const std::string file = runJob_->LogFilePath();
  if (!option.Enabled() || file.empty()) return;
  if (log_->Open(file) && option.MustRestart(static_cast<long long>(log_->FileSize()))) log_->Truncate();
}

void TRunThread::SynchronizePairs() {
  const std::string arrow = runJob_->Policy->GetArrow();
  // No stop test here: after a stop every step of a walk returns at once,
  // so the remaining pairs only leave their message.
  for (const auto& root : roots_) {
    TExecStat& stat = Stat();
    stat.SetCurrentFolders("", "");
    stat.Action.clear();
    run_->ReportRequested = true;
    AddMessage(emInfo,
               fmt::sprintf("Folder pair: %s %s %s", root->GetSourceName(), arrow, root->GetTargetName()));
    WalkRoot(*root);
  }
}

void TRunThread::Purge() {
  Stat().SetCurrentFolders("", "");
  pairs_->Engine().PurgeDeletionFolder();
}

void TRunThread::RunProcess(int kind) {
  palvero::RunProcess(pairs_->Engine(), runJob_->Options->GetGroup<TProcessOption>().GetProcess(kind));
}

void TRunThread::Finish() {
  TExecStat& stat = Stat();
  if (stat.StopReason == srNotStopped) stat.StopReason = srFinish;
  stat.Stop = clock_.Now();
  CloseLog();
  MailReport();
  AddMessage(emInfo, fmt::sprintf("Job %s", LowerCaseText(stat.StopText())));
  ended_ = true;
}

void TRunThread::CloseLog() {
  // Marked first: a failure while closing must not write a second summary.
  logClosed_ = true;
  runJob_->WriteLogSummary(*log_);
  log_->WriteBanner('=', "Job End");
  log_->WriteNewLine();
  log_->Close();
}

void TRunThread::MailReport() {
  const TReportingOption& reporting = runJob_->Options->GetGroup<TReportingOption>();
  if (SendMailReport(*run_, runJob_->Name, reporting, settings_.Mail))
    AddMessage(emInfo, fmt::sprintf("Mail send to: %s", reporting.Recipients));
}

// An unexpected failure must not leave a run without its end: the failure is
// a counted error, the run counts as aborted, and the log gets its summary.
void TRunThread::Recover(const std::string& what) {
  try {
    log_->WriteError(what);
    if (ended_) return;
    TExecStat& stat = Stat();
    if (stat.StopReason == srNotStopped) stat.StopReason = srAbort;
    stat.Stop = clock_.Now();
    if (!logClosed_) CloseLog();
    AddMessage(emInfo, fmt::sprintf("Job %s", LowerCaseText(stat.StopText())));
    ended_ = true;
  } catch (...) {
  }
}

void TRunThread::Report() {
  try {
    ReportProgress(*run_);
  } catch (...) {
  }
}

void TRunThread::Cleanup() {
  roots_.clear();
  pairs_.reset();
  log_->Close();
}

}  // namespace palvero
