// The run thread end to end: real trees synchronized through several folder
// pairs, the run log file as bytes, pre- and post-sync processes really
// started, hold, resume and stop from another thread, the time and error
// limits, the thread priority, and the mail report sent to a real SMTP
// server. A fake clock stands in for time wherever the run waits.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRunClock.h"
#include "engine/LogWriter.h"
#include "engine/RunProcess.h"
#include "engine/SyncThread.h"
#include "model/CommonFunc.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "platform/ThreadPriority.h"
#include "support/Sandbox.h"
#include "support/SmtpServer.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Every category but the file information, whose dates vary.
constexpr uint32_t kAllLogCategories = 0x1FFFF & ~(1u << lcFileInfo);

// ---- Reading the log file --------------------------------------------------------------

// UTF-16LE bytes (an odd trailing byte is a fault) as UTF-8.
std::string DecodeUtf16Le(const std::string& bytes) {
  // An odd size is flagged as a test failure, but decoding goes on, so the lines can still be
  // looked at.
  EXPECT_EQ(bytes.size() % 2, 0u) << "odd number of bytes in a UTF-16 file";
  return Utf16ToUtf8(bytes, true);
}

// One run log file, read as bytes and split into lines.
struct TLogFile {
  bool HasByteOrderMark = false;
  std::vector<std::string> Lines;  // texts without their time stamps; "" for a bare line end
  std::string Text;                // the whole decoded file after the byte order mark
};

TLogFile ReadLog(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TLogFile log;
  // FF FE at the start is the UTF-16LE byte order mark. The size check keeps an empty or one-byte
  // file from being read past its end.
  log.HasByteOrderMark = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (log.HasByteOrderMark) bytes.erase(0, 2);
  log.Text = DecodeUtf16Le(bytes);
  size_t pos = 0;
  while (pos < log.Text.size()) {
    const size_t end = log.Text.find("\r\n", pos);
    // Every line must end with CR LF. Text after the last CR LF fails the test and is dropped.
    EXPECT_NE(end, std::string::npos) << "log line without CR LF";
    if (end == std::string::npos) break;
    std::string line = log.Text.substr(pos, end - pos);
    // "date time", two spaces, the text.
    const size_t stamp = line.find("  ");
    // An empty line stays "", and a line with no double blank is kept whole.
    log.Lines.push_back(line.empty() || stamp == std::string::npos ? line : line.substr(stamp + 2));
    pos = end + 2;
  }
  return log;
}

// Exact match from index `from`. The -1 for "absent" lets tests compare positions with EXPECT_GT
// and EXPECT_GE.
int IndexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i] == line) return i;
  return -1;
}

// rfind with position 0 can only match at the start, so this is a starts-with search.
int IndexStartingWith(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// ---- The fixture -----------------------------------------------------------------------

// A job in a location whose directory has a blank in its name, run by a real
// run thread on a fake clock. Progress reports and the end are recorded;
// `OnReport` runs inside every progress report, in the run thread.
class SyncThreadTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The jobs folder has a blank in its name, so expanded paths and the log path are checked with
    // a blank in them.
    jobsDir_ = Path("jobs dir");
    fs::create_directories(jobsDir_);
    home_.Name = jobsDir_.string();
    auto job = std::make_unique<TJob>("Nightly");
    job->Parent = &home_;
    // The location's item list takes ownership; job_ keeps the returned pointer, cast back to
    // TJob.
    job_ = static_cast<TJob*>(home_.Items.Add(std::move(job)));
    // Every category but the file information is logged, so the log has process lines, action
    // lines and errors.
    Options().GetGroup<TLogOption>().InfoType = kAllLogCategories;
  }

  void TearDown() override {
    // A failed test must not leave a run behind that calls into the fixture.
    if (thread_) {
      // The stop is requested before the hold is lifted, so a run that was held meets the stop
      // request as it goes on, and Wait can then join it.
      thread_->RequestStop();
      thread_->Resume();
      thread_->Wait();
    }
    Sandbox::TearDown();
  }

  // The options belong to the job; each group is looked up by its type.
  TJobOptions& Options() { return *job_->Options; }
  TProcess& PreProcess() { return Options().GetGroup<TProcessOption>().PreProcess(); }
  TProcess& PostProcess() { return Options().GetGroup<TProcessOption>().PostProcess(); }

  // A folder pair from Path(source) to Path(target).
  void AddPair(const std::string& source, const std::string& target, bool enabled = true) {
    // An empty source or target stays empty instead of becoming the sandbox root. This is how the
    // pair with no source is made.
    job_->FolderPairs->Add(std::make_unique<TFolderPair>(
        source.empty() ? "" : Path(source).string(), target.empty() ? "" : Path(target).string(), enabled));
  }

  // A script in the job's folder that appends "tag|argument|listing of the
  // folder" to order.txt in its working directory.
  void WriteRecorder() {
    // $1 is the tag, $2 the job name and $3 the folder, whose listing is joined with commas.
    // Errors from ls are silenced, so a missing folder gives an empty listing: the pre-sync line,
    // written before dst exists, ends "||".
    WriteFile(
        "jobs dir/record.sh",
        "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$(ls \"$3\" 2>/dev/null | tr '\\n' ',')\" >> order.txt\n");
  }

  // Both processes run the recorder in the job's folder; each waits for its
  // process without a time limit.
  void UseRecorderProcesses(const std::string& target) {
    WriteRecorder();
    for (TProcess* process : {&PreProcess(), &PostProcess()}) {
      // The tag tells the two processes apart in order.txt.
      const std::string tag = process == &PreProcess() ? "pre" : "post";
      // <JobName> is left for the run to expand; the target path is quoted as one argument.
      process->SetCommandLine(
          fmt::format("/bin/sh record.sh {} <JobName> \"{}\"", tag, Path(target).string()));
      process->SetEnabled(true);
      // <JobPath> makes the script's relative names, record.sh and order.txt, resolve in the jobs
      // folder.
      process->WorkingDirectory = "<JobPath>";
      process->MaxWaitTime = 0;
    }
  }

  fs::path OrderFile() const { return jobsDir_ / "order.txt"; }
  // The run log lives in the jobs folder, named after the job with ".log".
  fs::path LogPath() const { return jobsDir_ / (job_->Name + ".log"); }

  // Creates the run as the server does. Unless `held`, the run is admitted
  // before it starts, so no report can come from a hold.
  void Launch(bool simulate = false, bool held = false) {
    // Each launch gives the job fresh statistics. Start and stop both read the fake clock, so the
    // two are equal until the run sets the stop.
    auto stat = std::make_unique<TExecStat>();
    stat->StartType = stOnDemand;
    stat->OperationMode = simulate ? TExecStat::ModeSimulation : TExecStat::ModeNormal;
    stat->Start = clock_.Now();
    stat->Stop = stat->Start;
    job_->ReplaceStatistics(std::move(stat));
    TSyncThreadSettings settings;
    settings.ProgramName = programName_;
    settings.Mail = mail_;
    settings.Clock = &clock_;
    // Reported is called for each progress report and Finished at the end of the run.
    thread_ = TSyncThread::Create(
        *job_, settings, [this](TSyncThread& run) { Reported(run); },
        [this](TSyncThread& run) { Finished(run); });
    if (!held) thread_->Resume();
    // Whether the run is held is settled before Start, so a held run is held from its first
    // report.
    thread_->Start();
  }

  // The reference points into thread_'s object, so it stays usable only until the next Launch
  // replaces thread_.
  const TExecStat& RunToEnd(bool simulate = false) {
    Launch(simulate);
    thread_->Wait();
    return thread_->Statistics();
  }

  void Reported(TSyncThread& run) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reports_;
      if (run.Held()) ++heldReports_;
      lastAction_ = run.Statistics().Action;
      // A new action is recorded only when it differs from the previous one. Repeated reports of
      // one action therefore collapse into a single entry, which lets the wait countdown be
      // compared as exactly two entries.
      if (!lastAction_.empty() && (actions_.empty() || actions_.back() != lastAction_))
        actions_.push_back(lastAction_);
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    changed_.notify_all();
    // The hook runs without mutex_ held, so a hook may lock it itself, as the pause test does.
    if (OnReport) OnReport(run);
  }

  void Finished(TSyncThread& run) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
      // The action seen last before the end. The initial "(not finished)" tells a run that never
      // finished apart from one that ended with an empty action.
      actionAtFinish_ = lastAction_;
    }
    changed_.notify_all();
  }

  // Blocks until `done` holds; the limit only keeps a broken run from
  // hanging the test suite.
  void WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the lock. The 60-second limit is real time, not the fake
    // clock, and a timeout fails the test instead of hanging it.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), done)) << "the run never got there";
  }

  // A negative kind selects every message; otherwise only messages of that kind, such as emError,
  // are kept.
  std::vector<std::string> Messages(int kind = -1) const {
    std::vector<std::string> texts;
    for (const auto& message : thread_->Statistics().Messages)
      if (kind < 0 || message->Kind == kind) texts.push_back(message->Text);
    return texts;
  }

  // The arrow depends on the job's policy, so the expected pair messages are built with it instead
  // of a fixed string.
  std::string Arrow() const { return job_->Policy->GetArrow(); }
  std::string PairMessage(const std::string& source, const std::string& target) const {
    return fmt::format("Folder pair: {} {} {}", Path(source).string(), Arrow(), Path(target).string());
  }

  // Every wait of the run goes through this clock, passed in settings.Clock at launch.
  test::FakeRunClock clock_{EncodeDateTime(2024, 3, 5, 14, 7, 9)};
  fs::path jobsDir_;
  TJobLocation home_;
  TJob* job_ = nullptr;
  std::string programName_ = "Palvero Server";
  TMailReportingOption mail_;
  std::shared_ptr<TSyncThread> thread_;
  std::function<void(TSyncThread&)> OnReport;

  std::mutex mutex_;
  std::condition_variable changed_;
  int reports_ = 0;
  int heldReports_ = 0;
  int finished_ = 0;
  std::string lastAction_;
  std::string actionAtFinish_ = "(not finished)";
  std::vector<std::string> actions_;
};

// ---- Folder pairs ------------------------------------------------------------------------

TEST_F(SyncThreadTest, EveryValidPairIsSynchronizedInOrderOnAPrivateCopy) {
  WriteFile("src1/a.txt", "alpha");
  WriteFile("src1/sub/b.txt", "beta");
  WriteFile("src2/c.txt", "gamma");
  AddPair("src1", "dst1");
  // A pair with no source is neither run nor given a message.
  AddPair("", "dst3");             // no source: neither run nor counted
  AddPair("src1", "dst4", false);  // disabled
  AddPair("src2", "dst2");

  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(ReadFile(Path("dst1/a.txt")), "alpha");
  EXPECT_EQ(ReadFile(Path("dst1/sub/b.txt")), "beta");
  EXPECT_EQ(ReadFile(Path("dst2/c.txt")), "gamma");
  EXPECT_FALSE(fs::exists(Path("dst3")));
  EXPECT_FALSE(fs::exists(Path("dst4")));

  EXPECT_EQ(stat.StopReason, srFinish);
  EXPECT_EQ(stat.Errors, 0);
  EXPECT_EQ(stat.Files[skAdded], 3);
  EXPECT_EQ(stat.Files[skTotal], 3);
  // Folders count the two pair roots plus sub, giving 3.
  EXPECT_EQ(stat.Folders[skTotal], 3);  // two roots and sub
  EXPECT_EQ(stat.Files[skPending], 0);
  EXPECT_EQ(stat.Folders[skPending], 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Job start", PairMessage("src1", "dst1"),
                                                  PairMessage("src2", "dst2"), "Job finish"}));
  // Nothing moved the fake clock during the run, so the stop time equals its current time.
  EXPECT_EQ(stat.Stop, clock_.Now());

  // The last report comes with the action cleared, then the end, once.
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(actionAtFinish_, "");
  // The job of the tree is left alone; the server copies the statistics.
  EXPECT_EQ(job_->Statistics->Messages.Count(), 0);
  EXPECT_EQ(job_->Statistics->StopReason, srNotStopped);
  EXPECT_EQ(&thread_->Job(), job_);
}

// ---- The log file ------------------------------------------------------------------------

TEST_F(SyncThreadTest, LogFileHoldsHeaderRunLinesAndSummaryInUtf16) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  // The program name set here appears in the second header line.
  programName_ = "Palvero Service";
  RunToEnd();

  const TLogFile log = ReadLog(LogPath());
  ASSERT_TRUE(log.HasByteOrderMark);
  const auto& lines = log.Lines;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], TLogWriter::MakeBanner('=', "Job Start"));
  EXPECT_EQ(lines[1], "Palvero Service: Version 3.0.8 (build 415)");
  EXPECT_EQ(lines[2], TLogWriter::MakeBanner('-', "Properties"));
  EXPECT_EQ(lines[3], "Job Name : Nightly");
  // The job file path is the jobs folder plus the job name and ".pvj".
  EXPECT_EQ(lines[4], "Job File : " + (jobsDir_ / "Nightly.pvj").string());

  const int execution = IndexOf(lines, TLogWriter::MakeBanner('-', "Execution"));
  const int added = IndexOf(lines, "Add file to target: " + Path("dst/a.txt").string());
  const int summary = IndexOf(lines, TLogWriter::MakeBanner('-', "Summary"));
  ASSERT_GT(execution, 4);
  EXPECT_GT(added, execution);
  EXPECT_GT(summary, added);
  EXPECT_EQ(lines[summary + 1], "Job Name : Nightly");
  // The search starts at the summary, so a matching line from earlier in the log cannot be taken.
  EXPECT_GT(IndexOf(lines, "Errors   : 0", summary), summary);
  const int end = IndexStartingWith(lines, "End      : ", summary);
  ASSERT_GT(end, summary);
  EXPECT_EQ(lines[end], "End      : " + DateTimeToText(clock_.Now()));  // no stop reason after a finish
  // The last line is "": the file ends with a bare CR LF after the closing banner.
  EXPECT_EQ(lines[lines.size() - 2], TLogWriter::MakeBanner('=', "Job End"));
  EXPECT_EQ(lines.back(), "");
}

TEST_F(SyncThreadTest, LogIsAppendedAcrossRunsUnlessOverwriteIsSet) {
  AddPair("src", "dst");
  fs::create_directories(Path("src"));
  const std::string banner = TLogWriter::MakeBanner('=', "Job Start");
  auto banners = [&] {
    const TLogFile log = ReadLog(LogPath());
    EXPECT_TRUE(log.HasByteOrderMark);
    // A second FF FE in the middle of the file would decode to U+FEFF, which in UTF-8 is EF BB BF.
    // Finding none means the mark was written only once.
    EXPECT_EQ(log.Text.find("\xEF\xBB\xBF"), std::string::npos) << "a second byte order mark";
    // Each run writes one start banner, so counting banners counts the runs in the file.
    return std::count(log.Lines.begin(), log.Lines.end(), banner);
  };

  RunToEnd();
  RunToEnd();
  EXPECT_EQ(banners(), 2);
  Options().GetGroup<TLogOption>().Overwrite = true;
  RunToEnd();
  // With Overwrite set, the third run replaces the two earlier runs, leaving one banner.
  EXPECT_EQ(banners(), 1);
}

// ---- Processes ---------------------------------------------------------------------------

TEST_F(SyncThreadTest, ProcessesRunAroundThePairsWithPlaceholdersAsLiteralArguments) {
  // A job name full of shell syntax: it must reach the program as one
  // argument, unchanged, and run nothing.
  job_->Name = "Night $(touch pwned); `touch pwned2` & echo";
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  UseRecorderProcesses("dst");

  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(stat.StopReason, srFinish);
  EXPECT_EQ(stat.Errors, 0);
  // The name arrives as one unchanged argument. Pre lists nothing because dst does not exist yet;
  // post, run after the copy, lists a.txt.
  EXPECT_EQ(ReadFile(OrderFile()),
            "pre|Night $(touch pwned); `touch pwned2` & echo|\n"
            "post|Night $(touch pwned); `touch pwned2` & echo|a.txt,\n");
  // The whole sandbox is walked to show that no file named by the commands inside the job name was
  // created, so none of them ran.
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    EXPECT_NE(entry.path().filename(), "pwned");
    EXPECT_NE(entry.path().filename(), "pwned2");
  }

  // The log line shows the command line with the job name expanded into it exactly as written.
  const std::string pre =
      "Pre-Sync Process: /bin/sh record.sh pre Night $(touch pwned); `touch pwned2` & echo \"" +
      Path("dst").string() + "\"";
  const std::string post =
      "Post-Sync Process: /bin/sh record.sh post Night $(touch pwned); `touch pwned2` & echo \"" +
      Path("dst").string() + "\"";
  const TLogFile log = ReadLog(LogPath());
  const int execution = IndexOf(log.Lines, TLogWriter::MakeBanner('-', "Execution"));
  ASSERT_GT(execution, 0);
  // Pre-sync line, first added file and post-sync line must come in that order after the Execution
  // banner.
  const int preLine = IndexOf(log.Lines, pre, execution);
  const int added = IndexStartingWith(log.Lines, "Add file to target: ");
  const int postLine = IndexOf(log.Lines, post, execution);
  EXPECT_GT(preLine, execution);
  EXPECT_GT(added, preLine);
  EXPECT_GT(postLine, added);
  // While the pre-sync process runs, the action names the wait with the full expanded command
  // line.
  EXPECT_NE(
      std::find(
          actions_.begin(), actions_.end(),
          "Wait for pre-sync process to end: /bin/sh record.sh pre Night $(touch pwned); `touch pwned2` "
          "& echo \"" +
              Path("dst").string() + "\""),
      actions_.end());
}

TEST_F(SyncThreadTest, SimulationLogsTheProcessesButStartsNothing) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  UseRecorderProcesses("dst");

  const TExecStat& stat = RunToEnd(true);

  EXPECT_EQ(stat.StopReason, srFinish);
  EXPECT_EQ(stat.Errors, 0);
  // The statistics still count the file as added, yet nothing was started and dst was never
  // created.
  EXPECT_EQ(stat.Files[skAdded], 1);
  EXPECT_FALSE(fs::exists(OrderFile()));
  EXPECT_FALSE(fs::exists(Path("dst")));
  const TLogFile log = ReadLog(LogPath());
  const int execution = IndexOf(log.Lines, TLogWriter::MakeBanner('-', "Execution"));
  ASSERT_GT(execution, 0);
  // The log still shows both process lines, with <JobName> expanded to Nightly.
  EXPECT_GT(IndexStartingWith(log.Lines, "Pre-Sync Process: /bin/sh record.sh pre Nightly ", execution),
            execution);
  EXPECT_GT(IndexStartingWith(log.Lines, "Post-Sync Process: /bin/sh record.sh post Nightly ", execution),
            execution);
  const int started = IndexStartingWith(log.Lines, "Execution: ");
  ASSERT_GE(started, 0);
  // The Execution line names both the simulation mode and the on-demand start type.
  EXPECT_NE(log.Lines[started].find("(Simulation) (On Demand)"), std::string::npos) << log.Lines[started];
}

struct ProcessFailureCase {
  const char* Name;
  const char* CommandLine;
  const char* WorkingDirectory;
  // The error text is checked as a prefix and a suffix; any part between the two is not compared.
  const char* ErrorPrefix;  // of the run's error message
  const char* ErrorSuffix;
};

TEST_F(SyncThreadTest, ProcessFailuresAreRunErrorsAndTheRunGoesOn) {
  const ProcessFailureCase cases[] = {
      {"missing program", "/nonexistent/palvero-prog --x", "",
       "(Code: 2, Message: No such file or directory) Pre-Sync Process: /nonexistent/palvero-prog --x", ""},
      {"unknown placeholder", "/bin/true <NoSuchVariable>", "",
       "(Could not expand: <NoSuchVariable>) Pre-Sync Process: /bin/true <NoSuchVariable>", ""},
      {"missing working directory", "/bin/true", "<JobPath>/missing",
       "(Code: 2, Message: ", ") Pre-Sync Process: /bin/true"},
  };
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // dst is removed before each case, so the copy that follows shows the run went on after the
    // failed process.
    fs::remove_all(Path("dst"));
    PreProcess().SetCommandLine(c.CommandLine);
    PreProcess().SetEnabled(true);
    PreProcess().WorkingDirectory = c.WorkingDirectory;

    const TExecStat& stat = RunToEnd();

    EXPECT_EQ(stat.StopReason, srFinish);
    // The failed pre-sync process is the one error. The run still finishes normally and copies the
    // file.
    EXPECT_EQ(stat.Errors, 1);
    const std::vector<std::string> errors = Messages(emError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(StartsWith(errors[0], c.ErrorPrefix)) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(c.ErrorSuffix)) << errors[0];
    EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");
    // The process line is only written for a process that started.
    const TLogFile log = ReadLog(LogPath());
    const int execution = IndexOf(log.Lines, TLogWriter::MakeBanner('-', "Execution"));
    ASSERT_GT(execution, 0);
    EXPECT_EQ(IndexStartingWith(log.Lines, "Pre-Sync Process: ", execution), -1);
    // The error also appears in the log with its "Error: " prefix.
    EXPECT_GE(IndexOf(log.Lines, "Error: " + errors[0]), 0);
    // The log is appended across runs, so it is removed to keep the next case from finding this
    // case's lines.
    fs::remove(LogPath());
  }
}

TEST_F(SyncThreadTest, LimitedWaitCountsDownThenGoesOnWithoutKilling) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  // Redirections inside  sh -c "..."  are no placeholders and stay as written.
  PreProcess().SetCommandLine("/bin/sh -c \"echo $$ > pid.txt; exec sleep 60\"");
  PreProcess().SetEnabled(true);
  PreProcess().WorkingDirectory = "<JobPath>";
  // MaxWaitTime 2 gives a countdown of "Wait 2 seconds" and then "Wait 1 seconds" on the fake
  // clock, after which the run goes on.
  PreProcess().MaxWaitTime = 2;

  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(stat.StopReason, srFinish);
  EXPECT_EQ(stat.Errors, 0);
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");
  const std::string line = "Pre-Sync Process: /bin/sh -c \"echo $$ > pid.txt; exec sleep 60\"";
  std::vector<std::string> waits;
  for (const std::string& action : actions_)
    if (StartsWith(action, "Wait ")) waits.push_back(action);
  EXPECT_EQ(waits, (std::vector<std::string>{"Wait 2 seconds before continuing: " + line,
                                             "Wait 1 seconds before continuing: " + line}));

  // The process outlives the wait; the test ends it, by its id.
  pid_t pid = 0;
  // Polls for up to 6000 × 10 ms = 60 s of real time, because the shell may not have written
  // pid.txt yet. $$ is the shell's id, and exec keeps that id for sleep.
  for (int i = 0; i < 6000 && pid <= 0; ++i) {
    // The process ran in the jobs folder, so pid.txt is there, next to order.txt.
    std::ifstream(OrderFile().parent_path() / "pid.txt") >> pid;
    if (pid <= 0) usleep(10000);
  }
  ASSERT_GT(pid, 0);
  // Signal 0 only checks that the process exists. The SIGKILL after it ends the sleep so it does
  // not outlive the test.
  EXPECT_EQ(::kill(pid, 0), 0) << "the process was killed";
  ::kill(pid, SIGKILL);
}

// ---- Hold, resume and stop ---------------------------------------------------------------

TEST_F(SyncThreadTest, StartsHeldReportingAndWorksOnlyAfterResume) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  UseRecorderProcesses("dst");

  Launch(false, true);
  // Three held reports show the run keeps reporting while held, yet has started no process and
  // copied nothing.
  WaitUntil([&] { return heldReports_ >= 3; });
  EXPECT_TRUE(thread_->Held());
  EXPECT_FALSE(fs::exists(OrderFile()));
  EXPECT_FALSE(fs::exists(Path("dst")));
  EXPECT_EQ(finished_, 0);

  // Only after the resume do the processes and the copy run.
  thread_->Resume();
  thread_->Wait();
  EXPECT_FALSE(thread_->Held());
  EXPECT_EQ(thread_->Statistics().StopReason, srFinish);
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");
  EXPECT_TRUE(fs::exists(OrderFile()));
}

TEST_F(SyncThreadTest, PauseInTheMiddleHoldsTheRunUntilResumed) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  UseRecorderProcesses("dst");
  bool paused = false;
  int heldBeforePause = -1;
  // The hook holds the run from within its own report once the action reaches the post-sync
  // process; paused keeps this to one time. The count is read under mutex_, which Reported has
  // released by then.
  OnReport = [&](TSyncThread& run) {
    if (!paused && StartsWith(run.Statistics().Action, "Post-Sync Process: ")) {
      paused = true;
      std::lock_guard<std::mutex> lock(mutex_);
      heldBeforePause = heldReports_;
      run.Hold();
    }
  };

  Launch();
  // Three further held reports after the pause show the run is standing still.
  WaitUntil([&] { return heldBeforePause >= 0 && heldReports_ >= heldBeforePause + 3; });
  // Zero held reports before the pause: the launch resumed the run before it started.
  EXPECT_EQ(heldBeforePause, 0);
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");
  // The pre-sync process and the copy are done; the post-sync process has not run.
  EXPECT_EQ(ReadFile(OrderFile()), "pre|Nightly|\n");
  EXPECT_EQ(finished_, 0);

  thread_->Resume();
  thread_->Wait();
  EXPECT_EQ(thread_->Statistics().StopReason, srFinish);
  EXPECT_EQ(ReadFile(OrderFile()), "pre|Nightly|\npost|Nightly|a.txt,\n");
}

struct StopCase {
  const char* Name;
  // false means the stop comes from the report in which the action reaches the post-sync process.
  bool WhileHeldAtStart;  // else when the post-sync process is about to start
  bool PairsDone;
  const char* Order;  // order.txt afterwards
};

TEST_F(SyncThreadTest, StopEndsTheRunCanceledWithItsSummary) {
  const StopCase cases[] = {
      {"held at start", true, false, ""},
      {"before the post-sync process", false, true, "pre|Nightly|\n"},
  };
  WriteFile("src1/a.txt", "alpha");
  WriteFile("src2/b.txt", "beta");
  AddPair("src1", "dst1");
  AddPair("src2", "dst2");
  UseRecorderProcesses("dst1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Path("dst1"));
    fs::remove_all(Path("dst2"));
    fs::remove(OrderFile());
    fs::remove(LogPath());
    // The fixture lives through every case, so the end count is reset along with the files.
    finished_ = 0;
    OnReport = [&](TSyncThread& run) {
      if (!c.WhileHeldAtStart && StartsWith(run.Statistics().Action, "Post-Sync Process: "))
        run.RequestStop();
    };

    Launch(false, c.WhileHeldAtStart);
    // Held at start: the test waits for the first held report and then asks the run to stop from
    // this thread.
    if (c.WhileHeldAtStart) {
      WaitUntil([&] { return heldReports_ >= 1; });
      thread_->RequestStop();
    }
    thread_->Wait();

    const TExecStat& stat = thread_->Statistics();
    EXPECT_TRUE(thread_->StopRequested());
    EXPECT_EQ(stat.StopReason, srCanceled);
    EXPECT_EQ(fs::exists(Path("dst1/a.txt")), c.PairsDone);
    EXPECT_EQ(fs::exists(Path("dst2/b.txt")), c.PairsDone);
    EXPECT_EQ(fs::exists(OrderFile()) ? ReadFile(OrderFile()) : "", c.Order);
    // Every pair still leaves its message; the run ends as canceled.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Job start", PairMessage("src1", "dst1"),
                                                    PairMessage("src2", "dst2"), "Job canceled"}));
    const TLogFile log = ReadLog(LogPath());
    // The end line carries " (Canceled)" after the stop time.
    EXPECT_GE(IndexOf(log.Lines, "End      : " + DateTimeToText(stat.Stop) + " (Canceled)"), 0);
    EXPECT_EQ(log.Lines[log.Lines.size() - 2], TLogWriter::MakeBanner('=', "Job End"));
    EXPECT_EQ(finished_, 1);
  }
}

TEST_F(SyncThreadTest, TimeLimitStopsTheRunAtItsNextCheckPoint) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  UseRecorderProcesses("dst");
  // The limit is 1, and the 61 seconds the hook adds on the fake clock exceed it.
  Options().GetGroup<TPerformanceOption>().MaxExecutionTime = 1;
  bool advanced = false;
  // A minute and a second pass while the pre-sync process is being started.
  OnReport = [&](TSyncThread& run) {
    if (!advanced && StartsWith(run.Statistics().Action, "Pre-Sync Process: ")) {
      advanced = true;
      clock_.Advance(61 * 1000);
    }
  };

  const TExecStat& stat = RunToEnd();

  EXPECT_TRUE(advanced);
  EXPECT_EQ(stat.StopReason, srTimeLimit);
  EXPECT_EQ(stat.Errors, 0);
  // The limit is caught before the pre-sync process starts, so nothing is recorded and nothing is
  // copied.
  EXPECT_FALSE(fs::exists(OrderFile()));
  EXPECT_FALSE(fs::exists(Path("dst")));
  EXPECT_EQ(Messages().back(), "Job abort (time limit)");
  const TLogFile log = ReadLog(LogPath());
  EXPECT_GE(IndexOf(log.Lines, "End      : " + DateTimeToText(stat.Stop) + " (Abort (Time Limit))"), 0);
}

TEST_F(SyncThreadTest, ErrorLimitAbortsAndLeavesTheRemainingPairs) {
  WriteFile("src1/a.txt", "alpha");
  WriteFile("src2/b.txt", "beta");
  // A file stands where the first target folder should be, so the first pair fails and the file is
  // left unchanged.
  WriteFile("blocker", "a file where the first target folder should be");
  AddPair("src1", "blocker");
  AddPair("src2", "dst2");
  // One error reaches MaxErrorCount 1 and aborts the run before the second pair copies anything.
  Options().GetGroup<TErrorOption>().MaxErrorCount = 1;

  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(stat.StopReason, srAbort);
  EXPECT_EQ(stat.Errors, 1);
  EXPECT_FALSE(fs::exists(Path("dst2")));
  EXPECT_EQ(ReadFile(Path("blocker")), "a file where the first target folder should be");
  const std::vector<std::string> messages = Messages(emInfo);
  // The second pair still leaves its message, and the run ends as "Job abort".
  EXPECT_EQ(messages, (std::vector<std::string>{"Job start", PairMessage("src1", "blocker"),
                                                PairMessage("src2", "dst2"), "Job abort"}));
  const TLogFile log = ReadLog(LogPath());
  EXPECT_GE(IndexOf(log.Lines, "End      : " + DateTimeToText(stat.Stop) + " (Abort)"), 0);
  EXPECT_GE(IndexOf(log.Lines, "Errors   : 1"), 0);
}

// ---- Thread and failures -------------------------------------------------------------------

TEST_F(SyncThreadTest, RunThreadTakesThePriorityOfThePerformanceOption) {
  const TThreadPriority cases[] = {tpLowest, tpBelowNormal, tpNormal};
  AddPair("src", "dst");
  fs::create_directories(Path("src"));
  for (TThreadPriority priority : cases) {
    SCOPED_TRACE(static_cast<int>(priority));
    Options().GetGroup<TPerformanceOption>().Priority = priority;
    // -100 lies outside the nice range, so a report that never ran shows as a mismatch.
    int nice = -100;
    OnReport = [&](TSyncThread&) {
      errno = 0;
      // On Linux the nice value is per thread, so passing gettid inside the report reads the run
      // thread's value. errno is cleared because -1 is also a valid result.
      nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    };
    RunToEnd();
    EXPECT_EQ(nice, NiceValueOf(static_cast<ThreadPriority>(priority)));
  }
}

TEST_F(SyncThreadTest, FailingProgressCallbackNeverSkipsTheEnd) {
  WriteFile("src/a.txt", "alpha");
  AddPair("src", "dst");
  // Every progress report throws.
  OnReport = [](TSyncThread&) { throw std::runtime_error("progress failed"); };

  const TExecStat& stat = RunToEnd();

  // The end still comes exactly once. The exception text becomes an error message, and the last
  // message, summary and end banner are still written.
  EXPECT_EQ(finished_, 1);
  EXPECT_NE(stat.StopReason, srNotStopped);
  EXPECT_GE(stat.Errors, 1);
  const std::vector<std::string> errors = Messages(emError);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find("progress failed") != std::string::npos;
  }));
  EXPECT_EQ(Messages().back(), "Job " + LowerCaseText(stat.StopText()));
  const TLogFile log = ReadLog(LogPath());
  EXPECT_GE(IndexOf(log.Lines, TLogWriter::MakeBanner('-', "Summary")), 0);
  EXPECT_EQ(log.Lines[log.Lines.size() - 2], TLogWriter::MakeBanner('=', "Job End"));
}

// ---- Mail report -------------------------------------------------------------------------

class SyncThreadMailTest : public SyncThreadTest {
 protected:
  void SetUp() override {
    SyncThreadTest::SetUp();
    // Without a Python that has aiosmtpd there is no SMTP server, so the mail tests are skipped.
    if (test::FindPythonWithAiosmtpd().empty()) GTEST_SKIP() << "no Python with aiosmtpd for the SMTP server";
    server_ = std::make_unique<test::SmtpServer>(Path("smtp"));
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    mail_.Server = "127.0.0.1";
    // The run connects to the local server on the port that server reports.
    mail_.Port = server_->Port();
    auto& reporting = Options().GetGroup<TReportingOption>();
    reporting.Enabled = true;
    reporting.Recipients = "ann@example.org";
    reporting.Sender = "palvero@example.org";
    // A report is wanted for every run, so only the outcome decides whether a mail goes out.
    reporting.Occasion = moEachRun;
    WriteFile("src/a.txt", "alpha");
    AddPair("src", "dst");
  }

  void TearDown() override {
    // The server is stopped before the base TearDown, which stops any run still going.
    if (server_) server_->Stop();
    SyncThreadTest::TearDown();
  }

  std::unique_ptr<test::SmtpServer> server_;
};

TEST_F(SyncThreadMailTest, FinishedRunMailsItsReportAndSaysSo) {
  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(stat.StopReason, srFinish);
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  // The subject is the job name followed by ", OK".
  EXPECT_EQ(mails[0].Field("subject"), "Nightly, OK");
  EXPECT_EQ(mails[0].Lines("envelope_to"), std::vector<std::string>{"ann@example.org"});
  const std::vector<std::string> messages = Messages();
  ASSERT_GE(messages.size(), 2u);
  // The mail message comes just before "Job finish".
  EXPECT_EQ(messages[messages.size() - 2], "Mail send to: ann@example.org");
  EXPECT_EQ(messages.back(), "Job finish");
}

TEST_F(SyncThreadMailTest, RefusedMailIsAnErrorOfTheRunNeverSent) {
  server_->Stop();
  test::SmtpServerOptions options;
  options.RefusedRecipient = "ann@example.org";
  // The server is replaced by one that refuses the recipient, on a new port the run is then given.
  server_ = std::make_unique<test::SmtpServer>(Path("smtp-refusing"), options);
  std::string error;
  ASSERT_TRUE(server_->Start(error)) << error;
  mail_.Port = server_->Port();

  const TExecStat& stat = RunToEnd();

  EXPECT_EQ(stat.StopReason, srFinish);
  // The refused mail is the run's one error, though the run itself finishes.
  EXPECT_EQ(stat.ResultText(), "1 Error");
  EXPECT_TRUE(server_->Mails().empty());
  const std::vector<std::string> errors = Messages(emError);
  ASSERT_EQ(errors.size(), 1u);
  // Only the tail of the error is compared; the code part before ") " is not fixed.
  const std::string action = ") Send an e-mail report to: ann@example.org";
  ASSERT_GT(errors[0].size(), action.size());
  EXPECT_EQ(errors[0].substr(errors[0].size() - action.size()), action) << errors[0];
  const std::vector<std::string> messages = Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return StartsWith(m, "Mail send to"); }),
            0);
  EXPECT_EQ(messages.back(), "Job finish");
}

TEST_F(SyncThreadMailTest, StoppedRunSendsNoMail) {
  Launch(false, true);
  WaitUntil([&] { return heldReports_ >= 1; });
  // A run stopped while held at start ends canceled, so no mail is sent even with a report wanted
  // for each run.
  thread_->RequestStop();
  thread_->Wait();

  EXPECT_EQ(thread_->Statistics().StopReason, srCanceled);
  EXPECT_TRUE(server_->Mails().empty());
  const std::vector<std::string> messages = Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return StartsWith(m, "Mail send to"); }),
            0);
  EXPECT_EQ(messages.back(), "Job canceled");
}

}  // namespace
}  // namespace palvero
