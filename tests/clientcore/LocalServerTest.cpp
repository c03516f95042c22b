// The local server control with the real palvero-svr: started, found up,
// stopped; a port someone else holds; a lock held by a program that is no
// server, which is never signalled; and the start modes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cli/CtlTestUtil.h"
#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "net/Listener.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

#ifdef PALVERO_SVR_PROGRAM
class LocalServerTest : public test::Sandbox {
 protected:
  void SetUp() override {
    test::Sandbox::SetUp();
    // The client finds the server programs in its install folder.
    ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                             fs::path(PALVERO_SVR_PROGRAM).parent_path().string()));
    ASSERT_EQ(ServerProgramPath(), PALVERO_SVR_PROGRAM);
    TListener probe;
    ASSERT_EQ(probe.Open(0, false), TNetStatus::Ok);
    port_ = probe.Port();
    probe.Close();
    SetMode(smDontRun);
    control_.ShowError = [this](const std::string& text) { errors_.push_back(text); };
  }
  void TearDown() override {
    control_.StopStandaloneServer();
    test::Sandbox::TearDown();
  }
  void SetMode(int mode) {
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerMode", mode));
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", port_));
  }

  std::uint16_t port_ = 0;
  TLocalServerControl control_;
  std::vector<std::string> errors_;
};

TEST_F(LocalServerTest, StartedUpThenStoppedWithItsLockFree) {
  EXPECT_TRUE(control_.StopStandaloneServer()) << "nothing to stop";
  // Start mode 2 starts nothing unless asked.
  EXPECT_FALSE(control_.EnsureLocalServer(false));
  EXPECT_FALSE(control_.IsLocalServerRunning());
  ASSERT_TRUE(control_.EnsureLocalServer(true)) << (errors_.empty() ? "" : errors_[0]);
  const pid_t pid = FindRunningServer(ServerKind::Standalone);
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(IsPalveroServerProcess(pid));
  EXPECT_TRUE(control_.IsLocalServerRunning());
  // A second start finds it running.
  EXPECT_TRUE(control_.EnsureLocalServer(true));
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), pid);

  EXPECT_TRUE(control_.StopLocalServer());
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0);
  EXPECT_FALSE(control_.IsLocalServerRunning());
  EXPECT_TRUE(errors_.empty());

  // Start mode 0 starts it with the client; mode 1 leaves it to the service.
  SetMode(smWithAdministrator);
  EXPECT_TRUE(control_.EnsureLocalServer(false));
  EXPECT_TRUE(control_.StopLocalServer());
  ASSERT_TRUE(RegWriteBool(TRegRoot::Machine, kRegKeyServer, "RunAsService", true));
  EXPECT_FALSE(control_.EnsureLocalServer(true));
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0);
}

TEST_F(LocalServerTest, APortSomeoneHoldsGivesThePortMessage) {
  TListener holder;
  ASSERT_EQ(holder.Open(port_, false), TNetStatus::Ok);
  EXPECT_FALSE(control_.StartStandaloneServer());
  EXPECT_EQ(errors_, std::vector<std::string>{kPortInUseText});
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), 0);
}

TEST_F(LocalServerTest, ALockHeldByAnotherProgramIsNeverSignalled) {
  std::string error;
  const std::string lock = ServerLockPath(ServerKind::Standalone, true, error);
  ASSERT_FALSE(lock.empty()) << error;
  test::ChildProcess holder("/usr/bin/flock", {lock, "sleep", "60"}, {});
  std::ofstream(lock) << holder.Pid() << "\n";
  // Found once flock holds the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FindRunningServer(ServerKind::Standalone) != holder.Pid() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(FindRunningServer(ServerKind::Standalone), holder.Pid());
  EXPECT_FALSE(control_.StopStandaloneServer());
  EXPECT_EQ(::kill(holder.Pid(), 0), 0) << "still there, never signalled";
}
#endif

}  // namespace
}  // namespace palvero
