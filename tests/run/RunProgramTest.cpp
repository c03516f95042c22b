// palvero-run's library called in this process: its command line, its
// progress line and exit codes, and whole runs with stdout and stderr kept
// apart (tests/engine/PalveroRunTest runs the built program itself).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/ExecStat.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/XmlHandler.h"
#include "run/RunArguments.h"
#include "run/RunJob.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Options may come before or after the job file. -h and --help set Help even when a job file is
// given.
TEST(RunArgumentsTest, CommandLinesAreReadOrRefused) {
  struct Case {
    std::vector<std::string> Args;
    const char* Error;  // empty: accepted
    TRunArguments Expected;
  };
  // Expected fields in order: job file, simulate, allow mass delete, help. -h alone is accepted
  // with an empty job file.
  const Case cases[] = {
      {{"a.pvj"}, "", {"a.pvj", false, false, false}},
      {{"--simulate", "a.pvj", "--allow-mass-delete"}, "", {"a.pvj", true, true, false}},
      {{"-h"}, "", {"", false, false, true}},
      {{"--help", "a.pvj"}, "", {"a.pvj", false, false, true}},
      // After "--" a name that starts with a dash is still the job file.
      {{"--", "-odd.pvj"}, "", {"-odd.pvj", false, false, false}},
      {{}, "no job file given", {}},
      {{"--simulate"}, "no job file given", {}},
      {{"a.pvj", "b.pvj"}, "more than one job file given", {}},
      {{"a.pvj", "--fast"}, "unknown option: --fast", {}},
      {{"-x", "a.pvj"}, "unknown option: -x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    TRunArguments parsed;
    std::string error;
    const bool accepted = ParseRunArguments(c.Args, parsed, error);
    // The error text itself is compared, so a changed wording fails here.
    EXPECT_EQ(error, c.Error);
    // In every case, acceptance goes together with an empty error.
    EXPECT_EQ(accepted, error.empty());
    if (!accepted) continue;
    EXPECT_EQ(parsed.JobFile, c.Expected.JobFile);
    EXPECT_EQ(parsed.Simulate, c.Expected.Simulate);
    EXPECT_EQ(parsed.AllowMassDelete, c.Expected.AllowMassDelete);
    EXPECT_EQ(parsed.Help, c.Expected.Help);
  }
}

TEST(RunJobTest, ProgressLineCountsDoneAgainstDoneAndPending) {
  TExecStat s;
  s.Files[skAdded] = 2;
  s.Files[skUpdated] = 1;
  s.Files[skDeleted] = 1;
  s.Files[skSkipped] = 5;  // neither done nor to do
  s.Files[skPending] = 4;
  s.Bytes[skAdded] = 512;
  s.Bytes[skPending] = 2048;
  s.BytesAdded = 1024;  // the file being copied: done, and still pending
  // Files: added 2 + updated 1 + deleted 1 = 4 done, against 4 + pending 4 = 8; skipped files are
  // in neither count. Bytes, in KB of 1024: 512 added + 1024 of the current file = 1.50 KB done,
  // against 512 + the 2048 pending, which already include that file, = 2.50 KB.
  EXPECT_EQ(RunProgressLine(s), "Files 4/8  Bytes 1.50 KB/2.50 KB");
  s.Action = "Add file to target: /t/x";
  // When an action is set, it follows after two more spaces.
  EXPECT_EQ(RunProgressLine(s), "Files 4/8  Bytes 1.50 KB/2.50 KB  Add file to target: /t/x");
}

// Only srFinish without errors gives 0, and srFinish with errors gives 1. Every other stop reason
// in the table gives 2, srAbort even with an error.
TEST(RunJobTest, ExitCodeTellsHowTheRunEnded) {
  struct Case {
    int StopReason;
    int Errors;
    int ExitCode;
  };
  for (const Case c : {Case{srFinish, 0, 0}, Case{srFinish, 3, 1}, Case{srCanceled, 0, 2},
                       Case{srAbort, 1, 2}, Case{srTimeLimit, 0, 2}, Case{srNotStopped, 0, 2}}) {
    TExecStat s;
    s.StopReason = c.StopReason;
    s.Errors = c.Errors;
    EXPECT_EQ(RunExitCode(s), c.ExitCode) << c.StopReason << " " << c.Errors;
  }
}

class RunProgramTest : public test::Sandbox {
 protected:
  struct Result {
    int Code;
    std::string Out;
    std::string Err;
  };
  Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // RunProgram writes to the streams it is given instead of the process's own, so stdout and
    // stderr can be checked apart.
    const int code = RunProgram(args, {out, err, false});
    return {code, out.str(), err.str()};
  }
};

TEST_F(RunProgramTest, OutcomeOnStdoutComplaintsOnStderr) {
  WriteFile("src/a.txt", "alpha");
  TJob job("Backup");
  // A job with one folder pair from src to dst is saved as a job file that the program reads like
  // any other.
  job.FolderPairs->Add(std::make_unique<TFolderPair>(Path("src").string(), Path("dst").string()));
  const fs::path file = Path("jobs/Backup.pvj");
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(job, file.string()));

  Result run = Run({file.string()});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Err, "");
  // Progress lines (not a terminal: plain lines), then the outcome.
  const std::string outcome = "Job finish: OK\nLog file: " + Path("jobs/Backup.log").string() + "\n";
  ASSERT_TRUE(run.Out.ends_with(outcome)) << run.Out;
  // What comes before the outcome are the progress lines, if there are any.
  std::istringstream progress(run.Out.substr(0, run.Out.size() - outcome.size()));
  for (std::string line; std::getline(progress, line);) EXPECT_TRUE(line.starts_with("Files ")) << line;
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "alpha");

  // An unreadable job file gives exit code 3, nothing on stdout and one line on stderr that names
  // the file.
  run = Run({Path("jobs/none.pvj").string()});
  EXPECT_EQ(run.Code, 3);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "palvero-run: cannot read job file: " + Path("jobs/none.pvj").string() + "\n");

  // --help prints the usage on stdout and succeeds.
  run = Run({"--help"});
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, kRunUsage);
  EXPECT_EQ(run.Err, "");
}

}  // namespace
}  // namespace palvero
