// Starting real processes without a shell: how command lines split, that
// expanded values reach the program literally as one argument, the working
// directory, what the child inherits, failures with their codes, waiting
// without killing, and that released processes do not stay zombies.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ProcessStart.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct SplitCase {
  const char* Line;
  Args Expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsAsDocumented) {
  EXPECT_EQ(SplitCommandLine(GetParam().Line), GetParam().Expected) << GetParam().Line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(SplitCase{"prog a b", {"prog", "a", "b"}},
                      SplitCase{"  prog \t a   b  ", {"prog", "a", "b"}}, SplitCase{"", {}},
                      SplitCase{" \t ", {}}, SplitCase{R"(a "b c" d)", {"a", "b c", "d"}},
                      SplitCase{R"("/opt/my tools/run" --x)", {"/opt/my tools/run", "--x"}},
                      SplitCase{R"("a b"c d" "e)", {"a bc", "d e"}}, SplitCase{R"(a "" b)", {"a", "", "b"}},
                      SplitCase{R"("")", {""}}, SplitCase{R"("say ""hi""")", {"say \"hi\""}},
                      SplitCase{R"(say \"hi\")", {"say", "\"hi\""}},
                      SplitCase{R"("in \"quotes\" too")", {"in \"quotes\" too"}},
                      SplitCase{R"(C:\dir\file a\\b)", {"C:\\dir\\file", "a\\\\b"}},
                      SplitCase{R"("C:\dir\\" next)", {"C:\\dir\\", "next"}},
                      SplitCase{R"(a\\\"b)", {"a\\\"b"}}, SplitCase{R"(don't stop)", {"don't", "stop"}},
                      SplitCase{R"(x "open to the end)", {"x", "open to the end"}},
                      SplitCase{R"(sh -c "echo \"$HOME\" > f; ls")",
                                {"sh", "-c", "echo \"$HOME\" > f; ls"}}));

// True once pid is no longer a child of this process waiting to be reaped.
// The bound only keeps a broken reaper from hanging the test.
bool ReapedEventually(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

class ProcessStartTest : public test::Sandbox {
 protected:
  // Starts commandLine in the sandbox and waits for its end.
  void RunToEnd(const std::string& commandLine, const ArgumentTransform& transform = {}) {
    ChildProcess child;
    FsResult started = StartProcess(commandLine, Root().string(), child, transform);
    ASSERT_TRUE(started.Ok()) << started.Message;
    ASSERT_TRUE(child.WaitFor(-1));
    ASSERT_EQ(child.ExitStatus(), 0);
  }
};

// Whatever an expanded placeholder holds, the program receives it as exactly
// one argument, byte for byte; nothing in it is run.
TEST_F(ProcessStartTest, ExpandedValuesArriveLiterallyAsOneArgument) {
  const std::vector<std::string> values = {"a; touch pwned",
                                           "$(touch pwned)",
                                           "`touch pwned`",
                                           "x > pwned",
                                           "two  words\tand tab",
                                           "\"quoted\" 'single'",
                                           "*",
                                           "$HOME",
                                           "back\\slash",
                                           "new\nline",
                                           ""};
  for (const std::string& value : values) {
    fs::remove(Path("args.txt"));
    RunToEnd(R"(sh -c "for a in ""$@""; do printf '[%s]\n' ""$a""; done > args.txt" sh <Value>)",
             [&](const std::string& arg) { return arg == "<Value>" ? value : arg; });
    EXPECT_EQ(ReadFile(Path("args.txt")), "[" + value + "]\n") << value;
    EXPECT_FALSE(fs::exists(Path("pwned"))) << value;
  }
}

TEST_F(ProcessStartTest, TransformSeesEveryArgumentOnItsOwn) {
  std::vector<std::string> seen;
  RunToEnd(R"(sh -c "exit 0" "x <Job>" <Job>)", [&](const std::string& arg) {
    seen.push_back(arg);
    return arg;
  });
  EXPECT_EQ(seen, (Args{"sh", "-c", "exit 0", "x <Job>", "<Job>"}));
}

TEST_F(ProcessStartTest, RunsInTheWorkingDirectory) {
  fs::create_directories(Path("sub dir"));
  ChildProcess child;
  ASSERT_TRUE(StartProcess(R"(sh -c "pwd -P > where.txt")", Path("sub dir").string(), child).Ok());
  ASSERT_TRUE(child.WaitFor(-1));
  EXPECT_EQ(ReadFile(Path("sub dir/where.txt")), fs::canonical(Path("sub dir")).string() + "\n");
}

// Blocks two signals and ignores SIGPIPE in the calling thread for its life,
// as a server that handles its stop signals itself might.
class ScopedSignalChanges {
 public:
  ScopedSignalChanges() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  ~ScopedSignalChanges() {
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
  }

 private:
  sigset_t oldMask_;
  struct sigaction oldPipe_ {};
};

TEST_F(ProcessStartTest, ChildGetsNullInputAndNoExtraDescriptors) {
  // A descriptor without close-on-exec, as a careless library might leave one.
  const int leaked = ::open(Path("leak").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(leaked, 3);
  const std::string fd = std::to_string(leaked);
  ChildProcess child;
  FsResult started = StartProcess("sh -c \"readlink /proc/self/fd/0 > stdin.txt; if [ -e /proc/self/fd/" +
                                      fd + " ]; then echo open; else echo closed; fi > fd.txt\"",
                                  Root().string(), child);
  ::close(leaked);
  ASSERT_TRUE(started.Ok()) << started.Message;
  ASSERT_TRUE(child.WaitFor(-1));
  EXPECT_EQ(ReadFile(Path("stdin.txt")), "/dev/null\n");
  EXPECT_EQ(ReadFile(Path("fd.txt")), "closed\n");
}

TEST_F(ProcessStartTest, ChildStartsWithDefaultSignals) {
  std::string status;
  int exitStatus = -1;
  {
    ScopedSignalChanges changes;
    // grep itself reads its status (a shell in between would reset its mask).
    ASSERT_TRUE(RunProgram({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, status, exitStatus).Ok());
  }
  ASSERT_EQ(exitStatus, 0);
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << status;
  EXPECT_EQ(blocked, 0u) << status;
  // The C library keeps its two internal real-time signals ignored; the
  // classic signals 1..31 must all be handled by default.
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << status;
}

TEST_F(ProcessStartTest, FailuresCarryTheirCodes) {
  WriteFile("plain.txt", "not a program");
  ::chmod(Path("plain.txt").c_str(), 0644);
  WriteFile("file", "");
  struct Case {
    std::string Line;
    std::string Dir;
    int Code;
  };
  const std::vector<Case> cases = {
      {"palvero-no-such-program-here --x", "", ENOENT},
      {Path("nowhere/prog").string(), "", ENOENT},
      {Path("plain.txt").string(), "", EACCES},
      {"", "", EINVAL},
      {"   ", "", EINVAL},
      {"true", Path("missing").string(), ENOENT},
      {"true", Path("file").string(), ENOTDIR},
  };
  for (const Case& c : cases) {
    ChildProcess child;
    FsResult result = StartProcess(c.Line, c.Dir, child);
    EXPECT_EQ(result.Code, c.Code) << c.Line << " in " << c.Dir;
    EXPECT_EQ(result.Message.empty(), false) << c.Line;
    EXPECT_FALSE(child.Valid()) << c.Line;
    if (!c.Dir.empty()) {
      EXPECT_NE(result.Message.find(c.Dir), std::string::npos) << result.Message;
    }
  }
}

TEST_F(ProcessStartTest, ExitStatusOfEndedProcess) {
  struct Case {
    const char* Line;
    int Status;
  };
  for (const Case& c :
       {Case{"true", 0}, Case{R"(sh -c "exit 7")", 7}, Case{R"(sh -c "kill -9 $$")", 128 + 9}}) {
    ChildProcess child;
    ASSERT_TRUE(StartProcess(c.Line, "", child).Ok());
    EXPECT_EQ(child.ExitStatus(), -1);
    ASSERT_TRUE(child.WaitFor(-1));
    EXPECT_TRUE(child.HasEnded());
    EXPECT_EQ(child.ExitStatus(), c.Status) << c.Line;
  }
}

// The run gives up waiting after its time limit but never kills the process;
// released, it goes on running in a session of its own and is reaped later.
TEST_F(ProcessStartTest, WaitTimesOutAndReleaseLeavesTheProcessRunning) {
  ChildProcess child;
  ASSERT_TRUE(StartProcess("sleep 60", "", child).Ok());
  const pid_t pid = child.Pid();
  EXPECT_EQ(::getsid(pid), pid);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.WaitFor(150));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
  EXPECT_FALSE(child.HasEnded());

  child.Release();
  EXPECT_FALSE(child.Valid());
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_NE(ProcessState(pid), 'Z');

  // The test, not the product, ends it; the background reaper must collect it.
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(ReapedEventually(pid));
}

TEST_F(ProcessStartTest, DroppedHandlesLeaveNoZombies) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 5; ++i) {
    ChildProcess child;
    ASSERT_TRUE(StartProcess("true", "", child).Ok());
    pids.push_back(child.Pid());
    // Destroyed at once: the process may or may not have ended yet.
  }
  {
    ChildProcess moved;
    ChildProcess child;
    ASSERT_TRUE(StartProcess(R"(sh -c "exit 3")", "", child).Ok());
    pids.push_back(child.Pid());
    moved = std::move(child);
    EXPECT_FALSE(child.Valid());
    ASSERT_TRUE(moved.WaitFor(-1));
    EXPECT_EQ(moved.ExitStatus(), 3);
  }
  for (pid_t pid : pids) EXPECT_TRUE(ReapedEventually(pid)) << pid;
}

TEST_F(ProcessStartTest, RunProgramCollectsOutputAndStatus) {
  std::string output;
  int status = -1;
  FsResult result = RunProgram({"sh", "-c", "echo out; echo err >&2; exit 3"}, output, status);
  ASSERT_TRUE(result.Ok()) << result.Message;
  EXPECT_EQ(status, 3);
  EXPECT_EQ(output, "out\nerr\n");

  result = RunProgram({"palvero-no-such-program-here"}, output, status);
  EXPECT_EQ(result.Code, ENOENT);
  EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace palvero
