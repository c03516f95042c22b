// The server's single-instance lock with real processes: a second process is
// told who runs, the lock goes with its holder, started programs do not
// inherit it, the places of the lock file and the folders it refuses, and the
// check that a process id really is one of our servers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/ProcessStart.h"
#include "platform/SingleInstance.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// What a forked child saw when it tried to take the lock.
struct ChildView {
  InstanceState State = InstanceState::Error;
  pid_t RunningPid = -1;
  pid_t Found = -1;
  pid_t Listening = -1;
};

// Forks a child that tries the lock of kind and reports back, then ends.
ChildView TryInChild(ServerKind kind) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ChildView view;
    view.Found = FindRunningServer(kind);
    view.Listening = FindListeningServer(kind);
    SingleInstance instance;
    view.State = instance.TryAcquire(kind);
    view.RunningPid = instance.RunningPid();
    (void)!::write(fds[1], &view, sizeof view);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildView view;
  if (::read(fds[0], &view, sizeof view) != sizeof view) view = {};
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return view;
}

// A child that takes the lock and holds it until Finish.
class LockHolder {
 public:
  explicit LockHolder(ServerKind kind) {
    int report[2], hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(hold[1]);
      SingleInstance instance;
      const InstanceState state = instance.TryAcquire(kind);
      (void)!::write(report[1], &state, sizeof state);
      char byte;
      (void)!::read(hold[0], &byte, 1);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    release_ = hold[1];
    if (::read(report[0], &state_, sizeof state_) != sizeof state_) state_ = InstanceState::Error;
    ::close(report[0]);
  }
  ~LockHolder() { Finish(); }
  void Finish() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }
  InstanceState State() const { return state_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  InstanceState state_ = InstanceState::Error;
};

using SingleInstanceTest = test::Sandbox;

TEST_F(SingleInstanceTest, SecondProcessLearnsWhoRuns) {
  SingleInstance instance;
  ASSERT_EQ(instance.TryAcquire(ServerKind::Standalone), InstanceState::Acquired) << instance.ErrorText();
  EXPECT_EQ(instance.LockPath(), Path("home/server.lock").string());
  EXPECT_EQ(ReadFile(Path("home/server.lock")), std::to_string(::getpid()) + "\n");
  // Not "another" server from our own point of view.
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0);

  // With PALVERO_HOME both kinds share the one file, so they exclude each other.
  for (ServerKind kind : {ServerKind::Standalone, ServerKind::Service}) {
    const ChildView view = TryInChild(kind);
    EXPECT_EQ(view.State, InstanceState::AlreadyRunning);
    EXPECT_EQ(view.RunningPid, ::getpid());
    EXPECT_EQ(view.Found, ::getpid());
    EXPECT_EQ(view.Listening, 0);
  }

  // Once the port is open the holder says so; it is still found the same.
  ASSERT_TRUE(instance.MarkListening());
  EXPECT_EQ(ReadFile(Path("home/server.lock")), std::to_string(::getpid()) + " listening\n");
  const ChildView listening = TryInChild(ServerKind::Standalone);
  EXPECT_EQ(listening.State, InstanceState::AlreadyRunning);
  EXPECT_EQ(listening.RunningPid, ::getpid());
  EXPECT_EQ(listening.Found, ::getpid());
  EXPECT_EQ(listening.Listening, ::getpid());

  instance.Release();
  EXPECT_FALSE(instance.MarkListening());
  EXPECT_FALSE(instance.Held());
  EXPECT_EQ(ReadFile(Path("home/server.lock")), "");
  const ChildView after = TryInChild(ServerKind::Standalone);
  EXPECT_EQ(after.State, InstanceState::Acquired);
  EXPECT_EQ(after.Found, 0);
  EXPECT_EQ(after.Listening, 0);
}

TEST_F(SingleInstanceTest, LockEndsWithItsHolder) {
  LockHolder holder(ServerKind::Standalone);
  ASSERT_EQ(holder.State(), InstanceState::Acquired);
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), holder.Pid());
  SingleInstance instance;
  EXPECT_EQ(instance.TryAcquire(ServerKind::Standalone), InstanceState::AlreadyRunning);
  EXPECT_EQ(instance.RunningPid(), holder.Pid());
  EXPECT_FALSE(instance.Held());

  holder.Finish();
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0);
  EXPECT_EQ(instance.TryAcquire(ServerKind::Standalone), InstanceState::Acquired);
}

// A post-sync process may outlive the server; it must not keep the lock.
TEST_F(SingleInstanceTest, StartedProgramsDoNotInheritTheLock) {
  ChildProcess sleeper;
  {
    SingleInstance instance;
    ASSERT_EQ(instance.TryAcquire(ServerKind::Standalone), InstanceState::Acquired);
    ASSERT_TRUE(StartProgram({"sleep", "60"}, "", sleeper).Ok());
  }
  EXPECT_EQ(TryInChild(ServerKind::Standalone).State, InstanceState::Acquired);
  ::kill(sleeper.Pid(), SIGKILL);
  sleeper.WaitFor(-1);
}

TEST_F(SingleInstanceTest, StandaloneLockLivesInThePrivateRuntimeFolder) {
  ScopedEnv home("PALVERO_HOME", nullptr);
  fs::create_directories(Path("run"));
  ScopedEnv runtime("XDG_RUNTIME_DIR", Path("run").c_str());
  SingleInstance instance;
  // Even under a umask that would strip the owner's own access.
  const mode_t oldMask = ::umask(0377);
  const InstanceState state = instance.TryAcquire(ServerKind::Standalone);
  ::umask(oldMask);
  ASSERT_EQ(state, InstanceState::Acquired) << instance.ErrorText();
  EXPECT_EQ(instance.LockPath(), Path("run/palvero/server.lock").string());
  struct stat st {};
  ASSERT_EQ(::stat(Path("run/palvero").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(instance.LockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TryInChild(ServerKind::Standalone).RunningPid, ::getpid());
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderUsesAUserFolderInTmp) {
  ScopedEnv home("PALVERO_HOME", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const std::string dir = "/tmp/palvero-" + std::to_string(::geteuid());
  const bool existed = fs::exists(dir);
  std::string error;
  EXPECT_EQ(ServerLockPath(ServerKind::Standalone, true, error), dir + "/server.lock") << error;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (!existed) fs::remove(dir);
}

// Folders another user could have planted or could write to are refused.
TEST_F(SingleInstanceTest, RefusesFoldersThatAreNotPrivate) {
  ScopedEnv home("PALVERO_HOME", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", Path("run").c_str());
  fs::create_directories(Path("elsewhere"));
  ::chmod(Path("elsewhere").c_str(), 0700);
  struct Case {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    bool NeedsRoot;
  };
  const std::vector<Case> cases = {
      {"group writable", [](const fs::path& p) { fs::create_directories(p), ::chmod(p.c_str(), 0770); },
       false},
      {"world readable", [](const fs::path& p) { fs::create_directories(p), ::chmod(p.c_str(), 0755); },
       false},
      {"symbolic link", [this](const fs::path& p) { fs::create_directory_symlink(Path("elsewhere"), p); },
       false},
      {"a file", [](const fs::path& p) { std::ofstream(p.string()) << ""; }, false},
      {"other owner",
       [](const fs::path& p) {
         fs::create_directories(p);
         ::chmod(p.c_str(), 0700);
         (void)!::chown(p.c_str(), 65534, 65534);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    fs::remove_all(Path("run"));
    fs::create_directories(Path("run"));
    c.Make(Path("run/palvero"));
    SingleInstance instance;
    EXPECT_EQ(instance.TryAcquire(ServerKind::Standalone), InstanceState::Error) << c.Name;
    EXPECT_NE(instance.ErrorText().find(Path("run/palvero").string()), std::string::npos)
        << instance.ErrorText();
    EXPECT_FALSE(fs::exists(Path("elsewhere/server.lock"))) << c.Name;
    EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0) << c.Name;
  }
}

class ServerProcessTest : public test::Sandbox {
 protected:
  // A copy of sleep under the given name, so /proc/<pid>/exe names it.
  fs::path Program(const std::string& name) {
    fs::create_directories(Path("bin"));
    const fs::path path = Path("bin/" + name);
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(ServerProcessTest, RecognisesOnlyOurServerPrograms) {
  struct Case {
    const char* Name;
    bool Server;
  };
  for (Case c : {Case{"palvero-svr", true}, Case{"palvero-svc", true}, Case{"palvero", false},
                 Case{"palvero-svr.old", false}, Case{"sleep", false}}) {
    ChildProcess child;
    ASSERT_TRUE(StartProgram({Program(c.Name).string(), "60"}, "", child).Ok());
    EXPECT_EQ(IsPalveroServerProcess(child.Pid()), c.Server) << c.Name;
    ::kill(child.Pid(), SIGKILL);
    child.WaitFor(-1);
  }
  EXPECT_FALSE(IsPalveroServerProcess(::getpid()));
  EXPECT_FALSE(IsPalveroServerProcess(0));
  EXPECT_FALSE(IsPalveroServerProcess(-1));
}

// An update replaces the program file under a running server.
TEST_F(ServerProcessTest, ServerWhoseProgramFileWasReplacedStillCounts) {
  ChildProcess child;
  ASSERT_TRUE(StartProgram({Program("palvero-svr").string(), "60"}, "", child).Ok());
  fs::remove(Path("bin/palvero-svr"));
  EXPECT_TRUE(IsPalveroServerProcess(child.Pid()));
  ::kill(child.Pid(), SIGKILL);
  child.WaitFor(-1);
  EXPECT_FALSE(IsPalveroServerProcess(child.Pid()));
}

TEST_F(ServerProcessTest, AnotherUsersServerIsNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  const fs::path program = Program("palvero-svr");
  ::chmod(Root().c_str(), 0755);
  ::chmod(Path("bin").c_str(), 0755);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) ::execl(program.c_str(), "palvero-svr", "60", nullptr);
    ::_exit(127);
  }
  // Wait until the child runs the program (the exe link changes at exec).
  std::error_code ec;
  for (int i = 0; i < 1000 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != program; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), program);
  EXPECT_FALSE(IsPalveroServerProcess(pid));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace palvero
