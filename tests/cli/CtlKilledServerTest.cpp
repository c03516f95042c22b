// A real palvero-svr killed with SIGKILL while a run goes on: the next
// server shows that run, with its start time, as aborted, rather than the
// run before it or "Not yet run", and palvero-ctl prints it so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "cli/CtlFixture.h"
#include "model/ExecStat.h"
#include "model/XmlHandler.h"
#include "server/Scheduler.h"
#include "support/KillAtPoint.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

class CtlKilledServerTest : public CtlTest {
 protected:
  // Starts palvero-svr on the sandbox's jobs folder; its output goes to
  // `output`.
  std::unique_ptr<KillAtPoint> StartServerProgram(const std::string& output) {
    return std::make_unique<KillAtPoint>(
        std::vector<std::string>{PALVERO_SVR_PROGRAM, "--port", "0", "--jobs-folder", JobsFolder()}, "",
        Path(output).string());
  }
  // The port of the "listening on port N," line the server writes once its
  // jobs are loaded; empty when none came in time.
  std::string ListeningPort(const std::string& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildWaitMs);
    std::smatch match;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = fs::exists(Path(output)) ? ReadFile(Path(output)) : "";
      if (std::regex_search(text, match, std::regex("listening on port ([0-9]+),"))) return match[1];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
  static ChildResult CtlOn(const std::string& port, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", port});
    ChildProcess::Options options;
    options.Unset.push_back("PALVERO_PASSWORD");
    return ChildProcess(CtlProgram(), args, options).Finish();
  }
};

#ifdef PALVERO_SVR_PROGRAM
TEST_F(CtlKilledServerTest, ARunCutOffByTheServersDeathShowsAsAbortedAtItsStart) {
  // The job ran once before; its new run says through a FIFO that it has
  // begun (its pre-sync process), then waits on a second one.
  ReadyFifo begun(Path("begun.fifo"));
  const std::string block = Path("block.fifo").string();
  ASSERT_EQ(::mkfifo(block.c_str(), 0600), 0);
  auto job = MakeJob("Backup", Path("src").string(), Path("dst").string());
  job->Statistics->StartType = stOnDemand;
  job->Statistics->Start = EncodeDateTime(2020, 1, 2, 3, 4, 5);
  job->Statistics->Stop = EncodeDateTime(2020, 1, 2, 3, 4, 9);
  job->Statistics->StopReason = srFinish;
  const std::string earlier = job->Statistics->StartText();
  TProcess& process = job->Options->GetGroup<TProcessOption>().PreProcess();
  process.SetCommandLine("/bin/sh -c \"echo begun > " + begun.Path().string() + "; exec cat " + block + "\"");
  process.SetEnabled(true);
  process.WaitUntilEnd = true;
  process.MaxWaitTime = 0;
  WriteJobFile("Backup", *job);

  {
    auto server = StartServerProgram("first.txt");
    ASSERT_TRUE(server->Started());
    const std::string port = ListeningPort("first.txt");
    ASSERT_FALSE(port.empty()) << ReadFile(Path("first.txt"));
    const ChildResult started = CtlOn(port, {"run", "Backup"});
    ASSERT_EQ(started.ExitCode, 0) << started.Err;
    ASSERT_EQ(server->KillWhen(begun.Signalled()), KillAtPoint::Outcome::Killed);
  }
  // The pre-sync process outlived the server: let it end once it has
  // opened its FIFO (an open for writing fails until then).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int release = ::open(block.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0) {
      ::close(release);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the pre-sync process never opened its FIFO";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // The job file holds the run's start.
  TJob stored;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(stored, Path("Jobs/Backup.pvj").string()));
  ASSERT_EQ(stored.Statistics->StopReason, srNotStopped);
  const std::string cutOff = stored.Statistics->StartText();
  ASSERT_NE(cutOff, earlier);

  auto again = StartServerProgram("second.txt");
  ASSERT_TRUE(again->Started());
  const std::string port = ListeningPort("second.txt");
  ASSERT_FALSE(port.empty()) << ReadFile(Path("second.txt"));
  EXPECT_NE(
      ReadFile(Path("second.txt")).find("The run of \"\\Backup\" that began " + cutOff + " was cut off"),
      std::string::npos)
      << ReadFile(Path("second.txt"));

  const ChildResult shown = CtlOn(port, {"show", "Backup"});
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("  Started: " + cutOff + "\n"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("  Stopped: Abort\n"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("  Result: Abort, 1 Error\n"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find(kCutOffRunMessage), std::string::npos) << shown.Out;
  const ChildResult listed = CtlOn(port, {"list", "--json"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("\"lastRun\": \"" + cutOff + "\", \"result\": \"Abort, 1 Error\""),
            std::string::npos)
      << listed.Out;

  // The mark is stored: the job file no longer claims a run under way.
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(stored, Path("Jobs/Backup.pvj").string()));
  EXPECT_EQ(stored.Statistics->StopReason, srAbort);
  EXPECT_EQ(stored.Statistics->StartText(), cutOff);
}
#endif

}  // namespace
}  // namespace palvero::test
