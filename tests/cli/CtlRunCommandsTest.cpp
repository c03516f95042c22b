// palvero-ctl's run and schedule commands against a real server with real
// runs: following a run to its end (finished, with errors, stopped from
// another connection), the progress display on a terminal and on a pipe,
// and the states in which a command is refused before it is sent.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "cli/CtlFixture.h"
#include "model/ExecStat.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// The runs below wait for their pre-sync process until the progress display
// has shown them, so that a run that would end before its first progress
// report cannot skip what is checked.
TEST_F(CtlTest, WaitFollowsAFinishingRunToItsEnd) {
  WriteBlockedJob("Copy");
  for (int i = 0; i < 5; ++i)
    WriteFile("Copy-src/file" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
  StartProtocolServer();

  auto waiting = StartCtl({"run", "copy", "--wait"});
  ASSERT_TRUE(waiting->WaitForOutput("\\Copy  ["));
  ReleaseBlockedJob("Copy");
  const ChildResult result = waiting->Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  // Plain lines on a pipe, then the summary.
  EXPECT_EQ(result.Out.find('\r'), std::string::npos);
  EXPECT_NE(result.Out.find("\\Copy: OK  (Finish, "), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("files added 5"), std::string::npos) << result.Out;
  EXPECT_EQ(ReadFile(Path("Copy-dst/file4.txt")), std::string(1004, 'x'));
  // The run's end is saved in the job file.
  TJob saved;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(saved, Path("Jobs/Copy.pvj").string()));
  EXPECT_EQ(saved.Statistics->Files[skAdded], 5);
}

TEST_F(CtlTest, ASimulatedRunsSummarySaysItChangedNothing) {
  WriteCopyJob("Copy", "Copy-src", "Copy-dst");
  WriteFile("Copy-src/a.txt", "alpha");
  StartProtocolServer();
  const ChildResult result = Ctl({"simulate", "Copy", "--wait"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_NE(result.Out.find("\\Copy (Simulation, nothing was changed): OK  (Finish, "), std::string::npos)
      << result.Out;
  EXPECT_FALSE(fs::exists(Path("Copy-dst/a.txt")));
}

TEST_F(CtlTest, WaitOnATerminalRewritesOneProgressLine) {
  WriteBlockedJob("Copy");
  WriteFile("Copy-src/a.txt", "alpha");
  StartProtocolServer();
  ChildProcess::Options onTerminal;
  onTerminal.Terminal = true;
  auto waiting = StartCtl({"run", "Copy", "--wait"}, onTerminal);
  ASSERT_TRUE(waiting->WaitForOutput("\r\\Copy  ["));
  ReleaseBlockedJob("Copy");
  const ChildResult result = waiting->Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Out;
  // Each update returns to the start of the line and clears its rest; the
  // summary follows a cleared line.
  EXPECT_NE(result.Out.find("\x1b[K"), std::string::npos);
  EXPECT_NE(result.Out.find("\r\x1b[K\\Copy: OK"), std::string::npos) << result.Out;
}

TEST_F(CtlTest, RunEndingWithErrorsExitsWith1) {
  WriteFailingJob("Broken");
  StartProtocolServer();
  const ChildResult result = Ctl({"run", "Broken", "--wait"});
  EXPECT_EQ(result.ExitCode, 1) << result.Out << result.Err;
  EXPECT_NE(result.Out.find("\\Broken: 1 Error"), std::string::npos) << result.Out;
  // Without --wait the command ends once the run has started.
  const ChildResult started = Ctl({"simulate", "Broken"});
  EXPECT_EQ(started.ExitCode, 0) << started.Err;
  EXPECT_EQ(started.Out, "Started \\Broken\n");
  EXPECT_TRUE(ServerJobIs("\\Broken", jsNormal));
}

TEST_F(CtlTest, RunStoppedFromAnotherConnectionExitsWith2) {
  WriteBlockedJob("Slow");
  StartProtocolServer();
  auto waiting = StartCtl({"run", "Slow", "--wait"});
  ASSERT_TRUE(ServerJobIs("\\Slow", jsRunning));
  // The display shows what the run is doing: waiting for its process.
  ASSERT_TRUE(waiting->WaitForOutput("Wait for pre-sync process to end"));

  // While it runs, the commands that need an idle job are refused before
  // anything is sent, and the log is not handed out.
  struct Refused {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Refused refused[] = {
      {{"run", "Slow"}, "\\Slow cannot run now (Running, schedule off)"},
      {{"simulate", "/"}, "nothing in \\ can be simulated now"},
      {{"delete", "Slow", "--yes"}, "\\Slow cannot be deleted now (Running)"},
      {{"rename", "Slow", "Fast"}, "\\Slow cannot be renamed now (Running)"},
      {{"log", "Slow"}, "the log of \\Slow is in use by its run (Running)"},
  };
  for (const Refused& c : refused) {
    const ChildResult result = Ctl(c.Args);
    EXPECT_EQ(result.ExitCode, 14) << c.Args[0] << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
  }

  TServerConnection& other = Observer();
  ASSERT_TRUE(other.SendCommand("Stop", "\\Slow"));
  const ChildResult result = waiting->Finish();
  EXPECT_EQ(result.ExitCode, 2) << result.Out << result.Err;
  EXPECT_NE(result.Out.find("\\Slow: Canceled"), std::string::npos) << result.Out;
  EXPECT_TRUE(ServerJobIs("\\Slow", jsNormal));
}

TEST_F(CtlTest, InterruptEndsTheWaitButNotTheRun) {
  WriteBlockedJob("Slow");
  StartProtocolServer();
  auto waiting = StartCtl({"run", "Slow", "--wait"});
  ASSERT_TRUE(waiting->WaitForOutput("Wait for pre-sync process to end"));
  waiting->Signal(SIGINT);
  const ChildResult result = waiting->Finish();
  EXPECT_EQ(result.ExitCode, 130);
  EXPECT_NE(result.Err.find("interrupted; the run goes on on the server"), std::string::npos) << result.Err;
  // Still running: a stop finds it and ends it.
  const ChildResult stopped = Ctl({"stop", "Slow", "--wait"});
  EXPECT_EQ(stopped.ExitCode, 2) << stopped.Err;
  EXPECT_NE(stopped.Out.find("\\Slow: Canceled"), std::string::npos) << stopped.Out;
}

TEST_F(CtlTest, StopWaitFollowsTheStoppingRuns) {
  WriteBlockedJob("Folder/Slow");
  WriteCopyJob("Folder/Idle", "s", "t");
  StartProtocolServer();
  const ChildResult started = Ctl({"run", "Folder/Slow"});
  ASSERT_EQ(started.ExitCode, 0) << started.Err;
  ASSERT_TRUE(ServerJobIs("\\Folder\\Slow", jsRunning));

  const ChildResult paused = Ctl({"pause", "/"});
  EXPECT_EQ(paused.ExitCode, 0) << paused.Err;
  EXPECT_EQ(paused.Out, "Paused \\Folder\\Slow\n");
  EXPECT_TRUE(ServerJobIs("\\Folder\\Slow", jsPaused));
  EXPECT_EQ(Ctl({"pause", "Folder"}).ExitCode, 14) << "nothing left to pause";

  const ChildResult stopped = Ctl({"stop", "Folder", "--wait"});
  EXPECT_EQ(stopped.ExitCode, 2) << stopped.Out << stopped.Err;
  EXPECT_NE(stopped.Out.find("\\Folder\\Slow: Canceled"), std::string::npos) << stopped.Out;
  EXPECT_EQ(stopped.Out.find("Idle"), std::string::npos) << "only the runs that were stopped";
  EXPECT_TRUE(ServerJobIs("\\Folder\\Slow", jsNormal));
  EXPECT_EQ(Ctl({"stop", "/"}).ExitCode, 14) << "nothing runs any more";
}

TEST_F(CtlTest, RunOnAFolderRunsEveryJobThatCan) {
  WriteCopyJob("Set/One", "s1", "t1");
  WriteCopyJob("Set/Sub/Two", "s2", "t2");
  WriteFile("s1/a", "1");
  WriteFile("s2/b", "2");
  StartProtocolServer();
  const ChildResult result = Ctl({"run", "Set", "--wait"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_NE(result.Out.find("\\Set\\One: OK"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("\\Set\\Sub\\Two: OK"), std::string::npos) << result.Out;
  EXPECT_EQ(ReadFile(Path("t1/a")), "1");
  EXPECT_EQ(ReadFile(Path("t2/b")), "2");
}

TEST_F(CtlTest, EnablingAScheduleWithNoLaunchLeftIsNotPossibleAndSaysWhy) {
  // Once, on a day that has passed.
  auto once = MakeJob("Once", Path("s").string(), Path("t").string());
  once->Schedule->StartTime = EncodeDateTime(2020, 1, 2, 3, 4, 0);
  WriteJobFile("Once", *once);
  StartProtocolServer();
  const ChildResult enabled = Ctl({"enable", "Once"});
  EXPECT_EQ(enabled.ExitCode, 14) << enabled.Out;
  EXPECT_EQ(enabled.Out, "");
  EXPECT_NE(enabled.Err.find("\\Once cannot be enabled: its schedule has no launch left ("),
            std::string::npos)
      << enabled.Err;
  EXPECT_NE(enabled.Err.find("01/02/2020"), std::string::npos) << enabled.Err;
  TJob stored;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(stored, Path("Jobs/Once.pvj").string()));
  EXPECT_FALSE(stored.Schedule->Enabled);
}

TEST_F(CtlTest, ScheduleCommandsChangeTheJobFileAndTheMirrors) {
  // Daily, so that postponing leaves a launch (a one-day schedule would
  // have none left).
  auto daily = MakeJob("Daily", Path("s").string(), Path("t").string());
  daily->Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
  WriteJobFile("Plan/Daily", *daily);
  StartProtocolServer();
  Observer();
  auto scheduleOnDisk = [&] {
    TJob job;
    EXPECT_TRUE(TXmlHandler::LoadJobFromFile(job, Path("Jobs/Plan/Daily.pvj").string()));
    return job.Schedule->Enabled;
  };
  EXPECT_EQ(Ctl({"disable", "Plan"}).ExitCode, 14) << "not scheduled yet";
  EXPECT_EQ(Ctl({"postpone", "Plan/Daily"}).ExitCode, 14);

  const ChildResult enabled = Ctl({"enable", "Plan"});
  ASSERT_EQ(enabled.ExitCode, 0) << enabled.Err;
  EXPECT_TRUE(enabled.Out.starts_with("\\Plan\\Daily: next launch ")) << enabled.Out;
  EXPECT_TRUE(scheduleOnDisk());
  EXPECT_TRUE(ObserverSees([](TJobMirror& m) { return m.FindJob("\\Plan\\Daily")->Schedule->Enabled; }));
  EXPECT_EQ(Ctl({"enable", "Plan/Daily"}).ExitCode, 14) << "already on";

  TDateTime before = 0;
  {
    auto lock = Observer().Lock();
    before = Observer().Mirror().FindJob("\\Plan\\Daily")->Schedule->NextLaunch;
  }
  ASSERT_EQ(Ctl({"postpone", "Plan/Daily"}).ExitCode, 0);
  EXPECT_TRUE(
      ObserverSees([&](TJobMirror& m) { return m.FindJob("\\Plan\\Daily")->Schedule->NextLaunch > before; }));
  ASSERT_EQ(Ctl({"bring-forward", "Plan/Daily"}).ExitCode, 0);

  const ChildResult disabled = Ctl({"disable", "/Plan/Daily"});
  ASSERT_EQ(disabled.ExitCode, 0) << disabled.Err;
  EXPECT_EQ(disabled.Out, "\\Plan\\Daily: not scheduled\n");
  EXPECT_FALSE(scheduleOnDisk());
  EXPECT_TRUE(ObserverSees([](TJobMirror& m) { return !m.FindJob("\\Plan\\Daily")->Schedule->Enabled; }));
}

}  // namespace
}  // namespace palvero::test
