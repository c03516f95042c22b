// palvero-run as a user runs it: the built program started on job files in
// a sandbox, judged by its exit code, its output, the trees and the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "engine/LogWriter.h"
#include "model/CommonFunc.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/Policy.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"
#include "platform/ProcessStart.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

class PalveroRunTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Every test here starts the built runner, so it must exist.
    ASSERT_TRUE(fs::exists(test::RunnerPath())) << test::RunnerPath();
    WriteFile("src/a.txt", "alpha");
    // A file in a subfolder as well, so a run must recurse to copy everything.
    WriteFile("src/sub/b.txt", "beta");
  }

  // A job file written by the model, with one pair from src to `target`.
  fs::path SaveJob(const std::string& target, const std::function<void(TJob&)>& adjust = {}) {
    TJob job("Backup");
    job.FolderPairs->Add(std::make_unique<TFolderPair>(Path("src").string(), Path(target).string()));
    if (adjust) adjust(job);
    // The job always goes to jobs/Backup.pvj. Without a log setting its log lands beside it as
    // jobs/Backup.log, which the later tests read.
    const fs::path file = Path("jobs/Backup.pvj");
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(TXmlHandler::SaveJobToFile(job, file.string()));
    return file;
  }

  // Runs the program to its end; stdout and stderr together in `output`.
  int Run(const std::vector<std::string>& args, std::string& output) {
    std::vector<std::string> argv = {test::RunnerPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    // The result says only whether the program started; its exit status comes back in `status`.
    const FsResult started = RunProgram(argv, output, status);
    EXPECT_TRUE(started.Ok()) << started.Message;
    return status;
  }

  bool LogHolds(const fs::path& log, const std::string& text) const {
    // The log is searched as UTF-16LE, so the text is converted to that encoding first.
    return ReadFile(log).find(Utf8ToUtf16Le(text)) != std::string::npos;
  }
};

struct ExitCase {
  const char* Name;
  // Makes the files of the case and returns the program's arguments.
  std::function<std::vector<std::string>()> Prepare;
  int ExitCode;
  const char* Output;  // a part of the output
};

TEST_F(PalveroRunTest, ExitCodeTellsTheOutcome) {
  // A plain file takes the place of the target folder, so the pair fails with one error. A limit
  // of 0 lets the run finish with that error (exit 1), while a limit of 1 aborts it (exit 2).
  const auto blockedJob = [this](int maxErrors) {
    WriteFile("blocked", "a file where the target folder should be");
    return SaveJob("blocked", [maxErrors](TJob& job) {
      job.Options->GetGroup<TErrorOption>().MaxErrorCount = maxErrors;
    });
  };
  using Args = std::vector<std::string>;
  // Exit codes: 0 for success and for --help, 1 for errors, 2 for an abort, and 3 for usage or
  // job-file problems.
  const ExitCase cases[] = {
      {"finished", [&] { return Args{SaveJob("dst")}; }, 0, "Job finish: OK"},
      {"finished with errors", [&] { return Args{blockedJob(0)}; }, 1, "Job finish: 1 Error"},
      {"aborted by the error limit", [&] { return Args{blockedJob(1)}; }, 2, "Job abort: Abort, 1 Error"},
      {"missing job file", [&] { return Args{Path("jobs/none.pvj")}; }, 3,
       "palvero-run: cannot read job file: "},
      {"not XML", [&] { return Args{WriteFile("jobs/x.pvj", "<Palvero><Job")}; }, 3,
       "palvero-run: not a readable job file: "},
      {"XML without a job",
       [&] {
         return Args{WriteFile("jobs/x.pvj", "<Palvero Version=\"3.0\"><Location Name=\"x\"/></Palvero>")};
       },
       3, "palvero-run: not a readable job file: "},
      {"no arguments", [] { return Args{}; }, 3, "palvero-run: no job file given"},
      {"unknown option",
       [&] {
         // The unknown option is reported even though a valid job file follows it.
         return Args{"--fast", SaveJob("dst")};
       },
       3, "palvero-run: unknown option: --fast"},
      {"help", [] { return Args{"--help"}; }, 0,
       "SYNOPSIS\n    palvero-run JOBFILE [--simulate] [--allow-mass-delete]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Leftovers from one case must not change the next one.
    fs::remove_all(Path("dst"));
    fs::remove_all(Path("jobs"));
    fs::remove(Path("blocked"));
    std::string output;
    EXPECT_EQ(Run(c.Prepare(), output), c.ExitCode) << output;
    EXPECT_NE(output.find(c.Output), std::string::npos) << output;
  }
}

TEST_F(PalveroRunTest, FinishedRunSynchronizesAndLogsBesideTheJobFile) {
  const fs::path job = SaveJob("dst", [](TJob& job) {
    // <JobPath> is the job file's folder, <JobName> its name.
    job.Options->GetGroup<TLogOption>().SetFile("<JobPath>/logs-<JobName>.log");
  });
  fs::create_directories(Path("jobs"));
  std::string output;
  ASSERT_EQ(Run({job.string()}, output), 0) << output;

  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");
  EXPECT_EQ(ReadFile(Path("dst/sub/b.txt")), "beta");
  const fs::path log = Path("jobs/logs-Backup.log");
  EXPECT_NE(output.find("Log file: " + log.string()), std::string::npos) << output;
  EXPECT_TRUE(LogHolds(log, "Palvero Server: Version 3.0.8 (build 415)"));
  EXPECT_TRUE(LogHolds(log, "Job File : " + Path("jobs/Backup.pvj").string()));
  EXPECT_TRUE(LogHolds(log, "Add file to target: " + Path("dst/a.txt").string()));
  EXPECT_TRUE(LogHolds(log, TLogWriter::MakeBanner('=', "Job End")));
  // The user's job file is left as it was.
  TJob reread;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(reread, job.string()));
  // After the run, the job file still shows stNotRun: the runner does not write its statistics
  // back to the file.
  EXPECT_EQ(reread.Statistics->StartType, stNotRun);
}

TEST_F(PalveroRunTest, SimulateChangesNothingAndSaysSoInTheLog) {
  const fs::path job = SaveJob("dst");
  std::string output;
  ASSERT_EQ(Run({job.string(), "--simulate"}, output), 0) << output;
  // Simulation does not even create the target folder.
  EXPECT_FALSE(fs::exists(Path("dst")));
  EXPECT_TRUE(LogHolds(Path("jobs/Backup.log"), "Operation Mode: Simulation"));
}

// The job file of the README, written by hand with only the parts it needs.
TEST_F(PalveroRunTest, MinimalHandWrittenJobFileRuns) {
  // Besides the pair, this file sets only a one-way policy; the log falls back to the job's folder
  // as Docs.log.
  const fs::path job = WriteFile("jobs/Docs.pvj", R"(<?xml version="1.0" encoding="UTF-8"?>
<Palvero Version="3.0">
  <Job Name="Docs">
    <FolderPairs>
      <FolderPair Enabled="1" IncludeSubFolders="1">
        <Source><Folder>)" + Path("src").string() + R"(</Folder></Source>
        <Target><Folder>)" + Path("dst").string() + R"(</Folder></Target>
      </FolderPair>
    </FolderPairs>
    <Policy Mode="Oneway">
      <Details><AddSingle /><UpdateMatched /></Details>
    </Policy>
  </Job>
</Palvero>
)");
  std::string output;
  ASSERT_EQ(Run({job.string()}, output), 0) << output;
  EXPECT_EQ(ReadFile(Path("dst/sub/b.txt")), "beta");
  EXPECT_TRUE(fs::exists(Path("jobs/Docs.log")));
}

// Waits (with a limit that only guards against a hang) for a file to appear.
bool AppearsSoon(const fs::path& file) {
  // At most 3000 tries of 10 ms, which is 30 seconds.
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(file)) return true;
    usleep(10000);
  }
  return false;
}

TEST_F(PalveroRunTest, MistypedPlaceholderInAMaskStopsThePairsBeforeAnyChange) {
  WriteFile("dst/keep.bak", "spared by the exclusion");
  WriteFile("dst/stale.txt", "would be mirrored away");
  const fs::path job = SaveJob("dst", [](TJob& job) {
    // Every sync detail is enabled, deletion included, so without the stop stale.txt and keep.bak
    // would be at risk.
    job.Policy->Mode->SetDetails(kAllSyncDetails);
    auto filter = std::make_unique<TFileFilter>();
    filter->Names = {"<Nonesuch>*.bak"};
    job.Filters->Items.Add(std::move(filter));
  });
  std::string output;
  // The mistyped placeholder counts as an error (exit 1). Nothing is copied, and nothing in the
  // target is deleted.
  EXPECT_EQ(Run({job.string()}, output), 1) << output;
  EXPECT_TRUE(LogHolds(Path("jobs/Backup.log"), "Invalid placeholder in filter mask: <Nonesuch>*.bak"));
  EXPECT_EQ(ReadFile(Path("dst/keep.bak")), "spared by the exclusion");
  EXPECT_TRUE(fs::exists(Path("dst/stale.txt")));
  EXPECT_FALSE(fs::exists(Path("dst/a.txt")));
}

TEST_F(PalveroRunTest, StopSignalEndsTheRunWithExitCodeTwo) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(Path("jobs"));
    // The pre-sync process keeps the run busy until the signal comes.
    const fs::path job = SaveJob("dst", [](TJob& job) {
      TProcess& pre = job.Options->GetGroup<TProcessOption>().PreProcess();
      // The shell writes its process id into pid.txt in the job's folder. Through exec, that id
      // then belongs to sleep.
      pre.SetCommandLine("/bin/sh -c \"echo $$ > pid.txt; exec sleep 60\"");
      pre.SetEnabled(true);
      pre.WorkingDirectory = "<JobPath>";
      pre.MaxWaitTime = 0;
    });
    ChildProcess runner;
    ASSERT_TRUE(StartProgram({test::RunnerPath(), job.string()}, "", runner).Ok());
    // Once pid.txt exists the pre-sync process is running, so the signal arrives while the run
    // waits on it.
    ASSERT_TRUE(AppearsSoon(Path("jobs/pid.txt")));
    ASSERT_EQ(::kill(runner.Pid(), signal), 0);
    // The runner gets up to 60 seconds to end after the signal.
    ASSERT_TRUE(runner.WaitFor(60000));
    EXPECT_EQ(runner.ExitStatus(), 2);
    // The run ended before copying anything.
    EXPECT_FALSE(fs::exists(Path("dst")));
    EXPECT_TRUE(LogHolds(Path("jobs/Backup.log"), " (Canceled)"));

    // The pre-sync process was not killed; the test ends it, by its id.
    pid_t pid = 0;
    std::ifstream(Path("jobs/pid.txt")) >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 only checks that the process still exists. It is then killed, so no sleep outlives
    // the test.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace palvero
