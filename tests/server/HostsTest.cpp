// The two server programs run as real processes in the sandbox: exit codes,
// single instance, stop signals, readiness notices for systemd and the
// service unit's installation (against a stand-in systemctl).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/LocalServerSettings.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "net/Client.h"
#include "net/Listener.h"
#include "server/ServerHost.h"
#include "support/ReadOnlyMount.h"
#include "support/ServerFixture.h"

// The children get this process's environment through environ, so variables set with ScopedEnv
// before a Program is built reach the started program.
extern char** environ;

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::ServerFixture;

// This bounds every wait in the file: process exit, the listening line, the notify socket's
// receive time-out and, times 1000, ReadLine's milliseconds.
constexpr int kWaitSeconds = 60;

// A server program running as a child process; killed if a test leaves it.
class Program {
 public:
  // Starts `program` with `arguments`; stdout and stderr go to `output`.
  // A descriptor limit, when given, is set in the child alone; standard
  // input comes from `input` when given.
  Program(const std::string& program, const std::vector<std::string>& arguments, const fs::path& output,
          rlim_t descriptorLimit = 0, const fs::path& input = {})
      : output_(output) {
    // argv[0] is the program path itself, followed by the arguments.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into words, which must stay alive until the spawn or exec; both happen before
    // the constructor returns.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // posix_spawn has no action that sets a resource limit, so with a descriptor limit the child
    // is made by fork, and the limit is set between fork and exec, in the child alone.
    if (descriptorLimit != 0) {
      // With O_CLOEXEC, the original descriptor closes at exec, while its dup2 copies 1 and 2 stay
      // open, because dup2 does not carry the flag over.
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      pid_ = ::fork();
      if (pid_ == 0) {
        const rlimit limit{descriptorLimit, descriptorLimit};
        // 126 marks a failed setup and 127 a failed exec; WaitForExit returns them like any other
        // exit code.
        if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
      }
      ::close(out);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the output file first, and 2 is then made a copy of it. This order
    // makes both streams share one file offset, so their lines interleave instead of overwriting
    // each other.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // On failure pid_ is -1, so Started is false and the destructor signals nothing.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // SIGKILL followed by waitpid ensures no server outlives the test and no zombie is left.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signo) const { ::kill(pid_, signo); }
  // The exit code; nullopt when it has not ended in time (or died by a signal).
  std::optional<int> WaitForExit() {
    // The loop polls with WNOHANG every 10 ms until the deadline; a program still running at the
    // deadline is left for the destructor to kill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // The pid is cleared once reaped, so the destructor cannot signal a number the system may
        // have handed to another process.
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This is reached when the program never started or was already waited for.
    return std::nullopt;
  }
  // The whole file is read again on each call, while the program may still be writing to it.
  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The port from the server's "listening on port N" line, once it is there.
  std::optional<int> WaitForListening() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
      const std::string text = Output();
      const std::string marker = "listening on port ";
      // The number counts only once the comma after it is there, so a partly written line is not
      // read. For example, "listening on port 9921, ..." gives 9921.
      if (const size_t at = text.find(marker); at != std::string::npos) {
        const size_t end = text.find(',', at);
        if (end != std::string::npos)
          return std::stoi(text.substr(at + marker.size(), end - at - marker.size()));
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  pid_t pid_ = -1;
  fs::path output_;
};

// Sets an environment variable for the lifetime of the object.
using test::ScopedEnv;

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Bound reports this; a test that finds it false cannot expect any notice.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The receive time-out makes Receive give up after kWaitSeconds instead of blocking forever.
    timeval timeout{kWaitSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~NotifySocket() { ::close(fd_); }
  bool Bound() const { return bound_; }
  // The notices already waiting, without waiting for more.
  std::vector<std::string> Pending() const {
    std::vector<std::string> notices;
    char buffer[4096];
    // Each recv takes one datagram. MSG_DONTWAIT makes the first call on an empty queue fail at
    // once, which ends the loop.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      notices.emplace_back(buffer, static_cast<size_t>(n));
    return notices;
  }
  // The next notice; empty when none came in time.
  std::string Receive() const {
    char buffer[4096];
    // A time-out makes recv return -1, which is turned into an empty string.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool bound_ = false;
};

class HostsTest : public ServerFixture {
 protected:
  // A port nobody listens on right now.
  static int FreePort() {
    // Port 0 lets the system choose a port. probe closes on return, so the port is free again but
    // no longer held.
    TListener probe;
    EXPECT_EQ(probe.Open(0, false), TNetStatus::Ok);
    return probe.Port();
  }
  std::vector<std::string> ServerArguments(int port) const {
    // Every server started here uses the fixture's jobs folder and the given port.
    return {"--port", std::to_string(port), "--jobs-folder", JobsFolder()};
  }
  std::unique_ptr<TJob> ReadJobFile(const std::string& name) const {
    auto job = std::make_unique<TJob>();
    EXPECT_TRUE(TXmlHandler::LoadJobFromFile(*job, Path("Jobs/" + name + ".pvj").string()));
    return job;
  }
  // A fake systemctl that logs its arguments and exits with `status`.
  std::string FakeSystemctl(int status, const std::string& message = "") const {
    // Each call appends its arguments as one line to systemctl.calls, prints message and exits
    // with status. message sits inside single quotes, so it must not contain one.
    const fs::path script =
        WriteFile("bin/systemctl", "#!/bin/sh\necho \"$@\" >> " + Path("systemctl.calls").string() +
                                       "\necho '" + message + "'\nexit " + std::to_string(status) + "\n");
    // owner_all makes the script executable for the owner.
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
};

TEST_F(HostsTest, APortInUseEndsEitherProgramWithExitCode100) {
  TListener blocker;
  ASSERT_EQ(blocker.Open(0, false), TNetStatus::Ok);
  // Both server programs must refuse an occupied port the same way.
  for (const char* program : {PALVERO_SVR_PROGRAM, PALVERO_SVC_PROGRAM}) {
    SCOPED_TRACE(program);
    Program server(program, ServerArguments(blocker.Port()), Path("out.txt"));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(server.WaitForExit(), 100) << server.Output();
    EXPECT_NE(server.Output().find("already in use"), std::string::npos) << server.Output();
  }
}

TEST_F(HostsTest, AJobsFolderThatCannotBeUsedEndsTheProgramWithItsReason) {
  // The program must give up before it listens: it exits with the jobs-folder code, names the
  // folder and reason, and prints no listening line.
  const auto expectRefused = [&](const char* reason) {
    Program server(PALVERO_SVR_PROGRAM, ServerArguments(0), Path("out.txt"));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(server.WaitForExit(), kExitJobsFolderUnusable) << server.Output();
    EXPECT_NE(server.Output().find("The jobs folder \"" + JobsFolder() + "\" cannot be used: " + reason),
              std::string::npos)
        << server.Output();
    EXPECT_EQ(server.Output().find("listening"), std::string::npos) << server.Output();
  };
  // A plain file where the jobs folder should be: nothing could be saved.
  WriteFile("Jobs", "not a folder");
  // The reason is the system's text for the error met on the folder.
  expectRefused("Not a directory");
  // The file must go before a folder of the same name can be made.
  fs::remove(Path("Jobs"));

  // A folder mounted read-only there, which stops root as well.
  fs::create_directories(Path("Jobs"));
  const std::string jobs = JobsFolder();
  const test::ReadOnlyMount readOnly(jobs);
  // Where the sandbox cannot bind-mount, the second half is skipped; a remount error, however,
  // fails the test.
  if (!readOnly.CannotMount().empty()) GTEST_SKIP() << "cannot bind-mount here: " << readOnly.CannotMount();
  ASSERT_EQ(readOnly.RemountError(), "");
  expectRefused("Read-only file system");
}

TEST_F(HostsTest, ASecondServerOfEitherKindEndsAtOnceWithExitCode0) {
  Program first(PALVERO_SVR_PROGRAM, ServerArguments(0), Path("first.txt"));
  ASSERT_TRUE(first.WaitForListening()) << first.Output();
  for (const char* program : {PALVERO_SVR_PROGRAM, PALVERO_SVC_PROGRAM}) {
    SCOPED_TRACE(program);
    // The second server gets a free port, so a clash of ports cannot be why it ends.
    Program second(program, ServerArguments(FreePort()), Path("second.txt"));
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_EQ(second.Output().find("listening"), std::string::npos) << second.Output();
  }
  // The first one is unaffected and stops cleanly on SIGINT (Ctrl+C).
  TConnector connector;
  // The first server still accepts connections after the second one has come and gone.
  EXPECT_EQ(
      connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*first.WaitForListening()), 5000).Status,
      TNetStatus::Ok);
  // SIGINT must end it with exit code 0.
  first.Signal(SIGINT);
  EXPECT_EQ(first.WaitForExit(), 0);
}

TEST_F(HostsTest, SigtermStopsTheServerAfterTheRunningJobIsCanceledAndSaved) {
  auto job = MakeJob("Busy", Path("data/source").string(), Path("data/target").string());
  WriteFile("data/source/a.txt", "alpha");
  auto& log = job->Options->GetGroup<TLogOption>();
  log.SetFile(Path("data/Busy.log").string());
  log.SetEnabled(true);
  // The pre-process touches data/started, then loops while the data folder exists, which keeps the
  // run inside the pre-process until the server stops it.
  TProcess& pre = job->Options->GetGroup<TProcessOption>().PreProcess();
  // Runs until the sandbox goes; the run waits for it without a limit.
  pre.SetCommandLine("/bin/sh -c \"touch " + Path("data/started").string() + "; while [ -d " +
                     Path("data").string() + " ]; do sleep 0.05; done\"");
  pre.SetEnabled(true);
  pre.MaxWaitTime = 0;
  WriteJobFile("Busy", *job);

  Program server(PALVERO_SVR_PROGRAM, ServerArguments(0), Path("out.txt"));
  const std::optional<int> port = server.WaitForListening();
  ASSERT_TRUE(port) << server.Output();
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*port), 5000);
  ASSERT_EQ(connected.Status, TNetStatus::Ok);
  TConnection& client = *connected.Connection;
  std::string line;
  // A local client is greeted with Welcome and Version and is authenticated without a password.
  for (const char* expected : {"Welcome", "Version", "Authenticated"}) {
    ASSERT_EQ(client.ReadLine(line, 10000), TNetStatus::Ok);
    ASSERT_EQ(line.rfind(expected, 0), 0u) << line;
  }
  ASSERT_EQ(client.WriteLine("Run", "\\Busy"), TNetStatus::Ok);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  // The marker file shows that the run has reached the pre-process, so SIGTERM comes while a job
  // is running.
  while (!fs::exists(Path("data/started")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(Path("data/started"))) << server.Output();

  server.Signal(SIGTERM);
  EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
  auto saved = ReadJobFile("Busy");
  // The job file was saved on the way out with the canceled stop reason and the on-demand start
  // type.
  EXPECT_EQ(saved->Statistics->StopReason, srCanceled);
  EXPECT_EQ(saved->Statistics->StartType, stOnDemand);
  std::ifstream in(Path("data/Busy.log"), std::ios::binary);
  std::string text;
  // NUL bytes are dropped so the searches below work on the log's text.
  for (char c; in.get(c);)
    if (c != '\0') text += c;
  EXPECT_NE(text.find("Palvero Server:"), std::string::npos) << text;
  EXPECT_NE(text.find("Job End"), std::string::npos) << text;
}

TEST_F(HostsTest, IdleConnectionsLockNobodyOutAndTakeNoDescriptorARunNeeds) {
  auto job = MakeJob("Copy", Path("data/source").string(), Path("data/target").string());
  for (int i = 0; i < 20; ++i)
    WriteFile("data/source/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  auto& log = job->Options->GetGroup<TLogOption>();
  log.SetFile(Path("data/Copy.log").string());
  log.SetEnabled(true);
  WriteJobFile("Copy", *job);
  std::vector<std::string> arguments = ServerArguments(0);
  arguments.push_back("--allow-remote");
  // The server may hold at most 256 descriptors, far fewer than the 500 idle connections kept open
  // below, yet the local client and the run must still get theirs.
  Program server(PALVERO_SVR_PROGRAM, arguments, Path("out.txt"), 256);
  const std::optional<int> port = server.WaitForListening();
  ASSERT_TRUE(port) << server.Output();

  // 1 100 connections from another address that never say a word; the
  // newest 500 of them stay open on this side.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(*port));
  // idle holds the open descriptors. Once more than 500 are held, the oldest is closed, so 600 of
  // the 1100 are closed by this side along the way.
  std::deque<int> idle;
  for (int i = 0; i < 1100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    idle.push_back(fd);
    if (idle.size() > 500) {
      ::close(idle.front());
      idle.pop_front();
    }
  }

  // A local client is still served, and a run goes to its end with its log.
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*port), 10000);
  ASSERT_EQ(connected.Status, TNetStatus::Ok);
  TConnection& client = *connected.Connection;
  std::string line;
  for (const char* expected : {"Welcome", "Version", "Authenticated"}) {
    // The wait is long, since the server may still be busy with the flood of idle connections.
    ASSERT_EQ(client.ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok) << server.Output();
    ASSERT_EQ(line.rfind(expected, 0), 0u) << line;
  }
  ASSERT_EQ(client.WriteLine("Run", "\\Copy"), TNetStatus::Ok);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  int stopReason = srNotStopped;
  // The job file is polled until its stop reason leaves srNotStopped. A load that fails, for
  // example while the file is being written, just tries again.
  while (stopReason == srNotStopped && std::chrono::steady_clock::now() < deadline) {
    TJob saved;
    if (TXmlHandler::LoadJobFromFile(saved, Path("Jobs/Copy.pvj").string()))
      stopReason = saved.Statistics->StopReason;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stopReason, srFinish) << server.Output();
  EXPECT_EQ(ReadJobFile("Copy")->Statistics->Errors, 0);
  // The last of the 20 source files arrived, with its content.
  EXPECT_EQ(ReadFile(Path("data/target/f19.txt")), "file 19");
  EXPECT_TRUE(fs::exists(Path("data/Copy.log")));
  // The idle sockets are closed before the server is stopped.
  for (int fd : idle) ::close(fd);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
}

TEST_F(HostsTest, TheStoredConnectionCapClosesConnectionsBeyondIt) {
  {
    // The start options are loaded, checked for the default cap of 512, lowered to 2 and stored;
    // the block ends before the server starts and reads them.
    TStartOption start;
    start.LoadFromRegistry();
    EXPECT_EQ(start.MaxConnections, 512) << "the default";
    start.MaxConnections = 2;
    start.SaveToRegistry();
  }
  Program server(PALVERO_SVR_PROGRAM, ServerArguments(0), Path("out.txt"));
  const std::optional<int> port = server.WaitForListening();
  ASSERT_TRUE(port) << server.Output();
  TConnector connector;
  std::vector<std::unique_ptr<TConnection>> clients;
  std::string line;
  // All three connect before any line is read, so the third one meets the cap.
  for (int i = 0; i < 3; ++i) {
    auto connected = connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*port), 10000);
    ASSERT_EQ(connected.Status, TNetStatus::Ok);
    clients.push_back(std::move(connected.Connection));
  }
  // Two are served; the third is closed unserved.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    for (const char* expected : {"Welcome", "Version", "Authenticated"}) {
      ASSERT_EQ(clients[i]->ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok) << server.Output();
      EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    }
  }
  // The third connection gets no greeting line, because the server closes it.
  EXPECT_NE(clients[2]->ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok) << line;
  // Once one of the two goes, a newcomer is served again.
  ASSERT_EQ(clients[0]->WriteLine("Quit", ""), TNetStatus::Ok);
  // After Quit, the server closes the connection, so the read fails.
  EXPECT_NE(clients[0]->ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  bool served = false;
  // The server may not yet have counted the first client's departure, so fresh connections are
  // tried until one is greeted.
  while (!served && std::chrono::steady_clock::now() < deadline) {
    auto connected = connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*port), 10000);
    ASSERT_EQ(connected.Status, TNetStatus::Ok);
    served = connected.Connection->ReadLine(line, kWaitSeconds * 1000) == TNetStatus::Ok;
  }
  EXPECT_TRUE(served);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
}

TEST_F(HostsTest, SetPasswordStoresAPasswordARemoteClientLogsInWith) {
  for (const char* program : {PALVERO_SVR_PROGRAM, PALVERO_SVC_PROGRAM}) {
    SCOPED_TRACE(program);
    // An empty line on standard input stores nothing, and both programs exit with 1.
    Program empty(program, {"--set-password"}, Path("empty.txt"), 0, WriteFile("empty-input", "\n"));
    EXPECT_EQ(empty.WaitForExit(), 1) << empty.Output();
    EXPECT_NE(empty.Output().find("nothing was changed"), std::string::npos) << empty.Output();
  }
  Program set(PALVERO_SVR_PROGRAM, {"--set-password"}, Path("set.txt"), 0, WriteFile("input", "s3cret\n"));
  EXPECT_EQ(set.WaitForExit(), 0) << set.Output();
  // The output is searched for the password, which must not appear in it.
  EXPECT_EQ(set.Output().find("s3cret"), std::string::npos) << "the password is never shown";

  std::vector<std::string> arguments = ServerArguments(0);
  arguments.push_back("--allow-remote");
  Program server(PALVERO_SVR_PROGRAM, arguments, Path("out.txt"));
  const std::optional<int> port = server.WaitForListening();
  ASSERT_TRUE(port) << server.Output();
  // From another address, as a client on another machine.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(*port));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
  TConnection client(fd);
  std::string line;
  for (const char* expected : {"Welcome", "Version", "Password"}) {
    ASSERT_EQ(client.ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok);
    ASSERT_EQ(line.rfind(expected, 0), 0u) << line;
  }
  // The password stored above logs the client in.
  ASSERT_EQ(client.WriteLine("Password", "s3cret"), TNetStatus::Ok);
  ASSERT_EQ(client.ReadLine(line, kWaitSeconds * 1000), TNetStatus::Ok);
  EXPECT_EQ(line, "Authenticated");
}

TEST_F(HostsTest, TheServiceTellsSystemdItIsReadyOnlyOnceItListensWithItsJobsLoaded) {
  WriteJobFile("Job", *MakeJob("Job", Path("s").string(), Path("t").string()));
  NotifySocket notify(Path("notify.sock"));
  ASSERT_TRUE(notify.Bound());
  std::optional<ScopedEnv> socket;
  // NOTIFY_SOCKET is set only while the service is spawned. The environment is passed at the
  // spawn, so the reset does not reach the child, and later children do not see the variable.
  socket.emplace("NOTIFY_SOCKET", Path("notify.sock").string());
  Program service(PALVERO_SVC_PROGRAM, ServerArguments(0), Path("out.txt"));
  socket.reset();

  // READY=1 must be the first notice, and the checks below show that by then the service listens
  // and has its job loaded.
  EXPECT_EQ(notify.Receive(), "READY=1");
  // By then it accepts connections and lists its loaded job.
  const std::optional<int> port = service.WaitForListening();
  ASSERT_TRUE(port);
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", static_cast<std::uint16_t>(*port), 5000);
  ASSERT_EQ(connected.Status, TNetStatus::Ok);
  std::string line;
  // The third greeting line is the last, Authenticated.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(connected.Connection->ReadLine(line, 10000), TNetStatus::Ok);
  ASSERT_EQ(line, "Authenticated");
  // Listing the job answers with a JobChange for it, so the job file was loaded.
  ASSERT_EQ(connected.Connection->WriteLine("List", "\\Job"), TNetStatus::Ok);
  ASSERT_EQ(connected.Connection->ReadLine(line, 10000), TNetStatus::Ok);
  EXPECT_EQ(line, "JobChange \\Job");

  service.Signal(SIGTERM);
  // STOPPING=1 comes after SIGTERM, before the process ends.
  EXPECT_EQ(notify.Receive(), "STOPPING=1");
  EXPECT_EQ(service.WaitForExit(), 0);
}

TEST_F(HostsTest, AServiceThatCannotListenNeverReportsReady) {
  TListener blocker;
  ASSERT_EQ(blocker.Open(0, false), TNetStatus::Ok);
  NotifySocket notify(Path("notify.sock"));
  ASSERT_TRUE(notify.Bound());
  std::optional<ScopedEnv> socket;
  socket.emplace("NOTIFY_SOCKET", Path("notify.sock").string());
  Program service(PALVERO_SVC_PROGRAM, ServerArguments(blocker.Port()), Path("out.txt"));
  socket.reset();
  // 100 is the same exit code as for an occupied port in the plain server.
  EXPECT_EQ(service.WaitForExit(), 100);
  // A datagram is queued when it is sent, so whatever the process said is
  // here now: anything but READY=1 (a stopping notice may come).
  for (const std::string& notice : notify.Pending()) EXPECT_NE(notice, "READY=1");
}

TEST_F(HostsTest, InstallAndUninstallWriteTheUnitAndReportAsAsked) {
  // The unit is written to the folder named by PALVERO_UNIT_DIR, and systemctl is the script named
  // by PALVERO_SYSTEMCTL.
  ScopedEnv units("PALVERO_UNIT_DIR", Path("units").string());
  fs::create_directories(Path("units"));
  ScopedEnv systemctl("PALVERO_SYSTEMCTL", FakeSystemctl(0));

  Program install(PALVERO_SVC_PROGRAM, {"INSTALL"}, Path("install.txt"));
  ASSERT_EQ(install.WaitForExit(), 0);
  EXPECT_EQ(install.Output(), "Service installed successfully\n");
  const std::string unit = ReadFile(Path("units/palvero.service"));
  EXPECT_NE(unit.find("Type=notify"), std::string::npos) << unit;
  // ExecStart names the canonical path of the service program.
  EXPECT_NE(unit.find(std::string("ExecStart=") + fs::canonical(PALVERO_SVC_PROGRAM).string()),
            std::string::npos)
      << unit;
  // Install calls daemon-reload, then enable, in that order.
  EXPECT_EQ(ReadFile(Path("systemctl.calls")), "daemon-reload\nenable palvero.service\n");

  // Any letter case and switch form; SILENT says nothing.
  Program quiet(PALVERO_SVC_PROGRAM, {"/uninstall", "-silent"}, Path("uninstall.txt"));
  ASSERT_EQ(quiet.WaitForExit(), 0);
  EXPECT_EQ(quiet.Output(), "");
  EXPECT_FALSE(fs::exists(Path("units/palvero.service")));

  // Uninstalling when the unit is already gone still exits 0 and reports success.
  Program again(PALVERO_SVC_PROGRAM, {"UNINSTALL"}, Path("again.txt"));
  ASSERT_EQ(again.WaitForExit(), 0);
  EXPECT_EQ(again.Output(), "Service uninstalled successfully\n");
}

TEST_F(HostsTest, AFailedInstallNamesTheServiceAndTheReason) {
  ScopedEnv units("PALVERO_UNIT_DIR", Path("units").string());
  fs::create_directories(Path("units"));
  ScopedEnv systemctl("PALVERO_SYSTEMCTL", FakeSystemctl(1, "Access denied"));
  Program install(PALVERO_SVC_PROGRAM, {"INSTALL"}, Path("install.txt"));
  EXPECT_EQ(install.WaitForExit(), 1);
  // The message names the service, the systemctl command, its exit code and what the script
  // printed.
  EXPECT_EQ(
      install.Output(),
      "Service \"palvero.service\" failed to install with error: \"systemctl daemon-reload failed with exit "
      "code 1: Access denied\"\n");
  // SILENT hides the message but not the failing exit code.
  Program silent(PALVERO_SVC_PROGRAM, {"INSTALL", "SILENT"}, Path("silent.txt"));
  EXPECT_EQ(silent.WaitForExit(), 1);
  EXPECT_EQ(silent.Output(), "");
}

TEST_F(HostsTest, InstallForAUserRunsTheUnitAsThatUserAndRefusesUnknownOnes) {
  ScopedEnv units("PALVERO_UNIT_DIR", Path("units").string());
  fs::create_directories(Path("units"));
  ScopedEnv systemctl("PALVERO_SYSTEMCTL", FakeSystemctl(0));

  // An unknown user is refused before anything is written or systemctl is called.
  Program unknown(PALVERO_SVC_PROGRAM, {"INSTALL", "--user", "no-such-user-here"}, Path("unknown.txt"));
  EXPECT_EQ(unknown.WaitForExit(), 1);
  EXPECT_NE(unknown.Output().find("User account \"no-such-user-here\" does not exist"), std::string::npos)
      << unknown.Output();
  EXPECT_FALSE(fs::exists(Path("units/palvero.service"))) << "nothing written for a bad name";
  EXPECT_FALSE(fs::exists(Path("systemctl.calls")));

  Program misplaced(PALVERO_SVC_PROGRAM, {"UNINSTALL", "--user", "nobody"}, Path("misplaced.txt"));
  // --user with UNINSTALL is a misuse of the command line, which ends with exit code 2.
  EXPECT_EQ(misplaced.WaitForExit(), 2);

  Program install(PALVERO_SVC_PROGRAM, {"INSTALL", "--user", "nobody"}, Path("install.txt"));
  ASSERT_EQ(install.WaitForExit(), 0) << install.Output();
  // The unit's User= line names the account given with --user.
  EXPECT_NE(ReadFile(Path("units/palvero.service")).find("\nUser=nobody\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(Path("home").c_str(), &st), 0);
  // The sandbox's home folder is handed to that account's user id.
  EXPECT_EQ(st.st_uid, 65534u) << "the service's data belong to its user";
}

// A server option's value is the server's, whatever it reads like: a jobs
// folder called "/install" installs nothing.
TEST_F(HostsTest, AServerOptionsValueIsNeverTakenForAServiceSwitch) {
  ScopedEnv units("PALVERO_UNIT_DIR", Path("units").string());
  fs::create_directories(Path("units"));
  ScopedEnv systemctl("PALVERO_SYSTEMCTL", FakeSystemctl(0));
  // "/install" is taken as the jobs folder's value, so only --help acts: the synopsis is printed
  // and no unit is written.
  Program help(PALVERO_SVC_PROGRAM, {"--jobs-folder", "/install", "--help"}, Path("help.txt"));
  EXPECT_EQ(help.WaitForExit(), 0);
  EXPECT_NE(help.Output().find("SYNOPSIS"), std::string::npos) << help.Output();
  EXPECT_FALSE(fs::exists(Path("units/palvero.service")));
}

// What stdin or the file brings must be a whole settings document; anything
// else, or more than one file, stores nothing.
TEST_F(HostsTest, SettingsFromStandardInputAreRefusedUnlessWhole) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string said;
  };
  // Exit code 1 is for content that cannot be read or used; 2 is for a command line that is
  // malformed.
  const Case cases[] = {
      {{"SETTINGS"}, "no document", 1, "The settings on standard input are not usable: not well-formed XML"},
      {{"SETTINGS"},
       "<Palvero Version=\"3.0\"><LocalServerSettings/></Palvero>",
       1,
       "The settings on standard input are not usable: it holds no start settings"},
      {{"SETTINGS"},
       "<Palvero Version=\"3.0\"><Job/></Palvero>",
       1,
       "not a \"LocalServerSettings\" document"},
      {{"SETTINGS", "/no/such/file"}, "", 1, "Cannot read the settings from \"/no/such/file\""},
      {{"SETTINGS", "one", "two"}, "", 2, "takes one file at most"},
      {{"SETTINGS", "UNINSTALL"}, "", 2, "exclude each other"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path input = Path("input" + std::to_string(index) + ".txt");
    // An input file is written for every case, even when its text is empty.
    std::ofstream(input) << c.input;
    Program program(PALVERO_SVC_PROGRAM, c.arguments, Path("out" + std::to_string(index++) + ".txt"), 0,
                    input);
    EXPECT_EQ(program.WaitForExit(), c.status) << c.input;
    EXPECT_NE(program.Output().find(c.said), std::string::npos) << program.Output();
  }
  // No case may leave a machine-wide settings file behind.
  EXPECT_FALSE(fs::exists(SettingsFilePath(TRegRoot::Machine)));
}

// Run through pkexec the service program is root: it writes the
// machine-wide root alone and leaves the user's copy to the client, since
// "the user's root" would be root's own here. Leaving the service it only
// ends "RunAsService".
TEST_F(HostsTest, SettingsAreStoredInTheMachineWideRootOnly) {
  // This path is never created here, so any systemctl call fails.
  ScopedEnv systemctl("PALVERO_SYSTEMCTL", Path("no-systemctl").string());
  struct Case {
    int Mode;
    int MachinePort;  // in the machine-wide root afterwards
    bool Service;
  };
  // The cases run in order and share the machine-wide root. The second one expects the port of
  // 9921 left by the first, since leaving service mode does not store its own 9922.
  const Case cases[] = {{smService, 9921, true}, {smWithAdministrator, 9921, false}};
  for (const Case& c : cases) {
    TLocalServerSettings settings;
    settings.Start.ServerMode = c.Mode;
    settings.Start.ServerPort = c.Mode == smService ? 9921 : 9922;
    // Server options must exist for the performance limit to be set and stored.
    settings.Server = std::make_unique<TServerOptions>();
    settings.Server->Performance().SimultaneousLimit = 4;
    std::ofstream(Path("settings.xml")) << settings.ToText();
    Program store(PALVERO_SVC_PROGRAM, {"SETTINGS", Path("settings.xml").string()}, Path("store.txt"));
    ASSERT_EQ(store.WaitForExit(), 0) << store.Output();
    EXPECT_EQ(IsRunAsService(), c.Service);
    // 0 is what the read gives when the value is missing.
    EXPECT_EQ(RegReadInt(TRegRoot::Machine, kRegKeyServer, "ServerPort", 0), c.MachinePort);
    EXPECT_EQ(RegReadInt(TRegRoot::Machine, kRegKeyPerformance, "SimultaneousLimit", 0), 4);
    // The user's settings file is never created.
    EXPECT_FALSE(fs::exists(SettingsFilePath(TRegRoot::User))) << "mode " << c.Mode;
  }
}

TEST(HostArgumentsTest, OverridesApplyToThisProcessOnlyAndBadOnesAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
  };
  // Option values may follow as the next word or after "=". "--allow-remote" takes no value, and
  // "--" does not make later words acceptable. Ports outside 0 to 65535 and words that are not
  // whole numbers are refused.
  const Case cases[] = {
      {{}, true},
      {{"--port", "9000", "--jobs-folder", "/srv/jobs", "--allow-remote"}, true},
      {{"--port"}, false},
      {{"--port", "65536"}, false},
      {{"--port", "-1"}, false},
      {{"--port", "12ab"}, false},
      {{"--jobs-folder"}, false},
      {{"--jobs-folder", ""}, false},
      {{"--verbose"}, false},
      {{"--port=9000", "--jobs-folder=/srv/jobs"}, true},
      {{"--allow-remote=yes"}, false},
      {{"--", "--allow-remote"}, false},
  };
  for (const Case& c : cases) {
    THostArguments parsed;
    std::string error;
    EXPECT_EQ(ParseHostArguments(c.arguments, parsed, error), c.ok) << testing::PrintToString(c.arguments);
    // A refusal always comes with an error text, and an acceptance without one.
    EXPECT_EQ(error.empty(), c.ok) << error;
  }

  THostArguments parsed;
  std::string error;
  ASSERT_TRUE(
      ParseHostArguments({"--port", "9000", "--jobs-folder", "rel/jobs", "--allow-remote"}, parsed, error));
  TStartOption start;
  start.ServerPort = 1234;
  start.JobFolder = "/stored";
  ApplyHostArguments(parsed, start);
  EXPECT_EQ(start.ServerPort, 9000);
  EXPECT_TRUE(start.AllowRemoteAdmin);
  // A relative jobs folder is made absolute against the current directory.
  EXPECT_EQ(start.JobFolder, (fs::current_path() / "rel/jobs").string());

  TStartOption untouched;
  untouched.ServerPort = 1234;
  untouched.JobFolder = "/stored";
  // Empty arguments leave the stored port and folder as they were and do not allow remote access.
  ApplyHostArguments(THostArguments{}, untouched);
  EXPECT_EQ(untouched.ServerPort, 1234);
  EXPECT_EQ(untouched.JobFolder, "/stored");
  EXPECT_FALSE(untouched.AllowRemoteAdmin);
}

}  // namespace
}  // namespace palvero
