// The service control against a stand-in systemctl and a sandbox unit
// folder, with the real service program doing the registering: the states
// it reports, start and stop with their waits and messages, registering with
// and without a user, changing the account or start type only when it
// differs, and a machine without systemd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "platform/Settings.h"
#include "support/FakeSystemctl.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

#ifdef PALVERO_SVC_PROGRAM
class LocalServerServiceTest : public test::Sandbox {
 protected:
  void SetUp() override {
    test::Sandbox::SetUp();
    systemctl_.emplace(Path("systemd"));
    // The client finds the service program in its install folder.
    ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                             fs::path(PALVERO_SVC_PROGRAM).parent_path().string()));
    ASSERT_EQ(ServiceProgramPath(), PALVERO_SVC_PROGRAM);
    control_.ShowError = [this](const std::string& text) { errors_.push_back(text); };
  }
  void TearDown() override {
    systemctl_.reset();
    test::Sandbox::TearDown();
  }
  const test::FakeSystemctl& Systemctl() const { return *systemctl_; }
  std::string Unit() const { return ReadFile(Systemctl().UnitFile()); }

  std::optional<test::FakeSystemctl> systemctl_;
  TLocalServerControl control_;
  std::vector<std::string> errors_;
};

const std::string kShow =
    "show --property=LoadState,ActiveState,ExecMainStatus,User,ExecStart,UnitFileState palvero.service\n";

TEST_F(LocalServerServiceTest, RegistersRunsStopsAndRemovesTheUnit) {
  EXPECT_TRUE(control_.ServicesAvailable());
  EXPECT_FALSE(control_.IsServiceInstalled());
  EXPECT_FALSE(control_.IsServiceRunning());

  ASSERT_TRUE(control_.InstallServerService("LocalSystem")) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_EQ(Unit().find("User="), std::string::npos) << Unit();
  EXPECT_TRUE(control_.IsServiceInstalled());
  EXPECT_TRUE(control_.IsServiceStopped());
  EXPECT_EQ(control_.GetServiceAccount(), "");
  EXPECT_EQ(control_.GetServiceProgramPath(), fs::canonical(PALVERO_SVC_PROGRAM).string());
  EXPECT_EQ(Systemctl().Get("UnitFileState"), "enabled");

  ASSERT_TRUE(control_.StartServerService());
  EXPECT_TRUE(control_.IsServiceRunning());
  EXPECT_FALSE(control_.IsServiceStopped());
  ASSERT_TRUE(control_.StopServerService());
  EXPECT_TRUE(control_.IsServiceStopped());

  ASSERT_TRUE(control_.RemoveServerService());
  EXPECT_FALSE(fs::exists(Systemctl().UnitFile()));
  EXPECT_FALSE(control_.IsServiceInstalled());
  EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(LocalServerServiceTest, AUserAccountRunsTheUnitAndOwnsTheServiceData) {
  ASSERT_TRUE(RegWriteInt(TRegRoot::Machine, kRegKeyServer, "ServerPort", 9999));
  ASSERT_TRUE(control_.InstallServerService(".\\nobody")) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_NE(Unit().find("\nUser=nobody\n"), std::string::npos) << Unit();
  EXPECT_EQ(control_.GetServiceAccount(), "nobody");
  struct stat st {};
  ASSERT_EQ(::stat(SettingsFilePath(TRegRoot::Machine).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "the service reads its settings as that user";
}

TEST_F(LocalServerServiceTest, ABadAccountIsRefusedBeforeAnythingRuns) {
  for (const char* account : {"no-such-user-here", "nobody\nExecStartPre=/bin/sh", "two words"}) {
    errors_.clear();
    EXPECT_FALSE(control_.InstallServerService(account)) << account;
    ASSERT_EQ(errors_.size(), 1u) << account;
  }
  EXPECT_EQ(errors_[0], "The user account name may not hold blanks or control characters");
  EXPECT_EQ(Systemctl().Calls(), "");
  EXPECT_FALSE(fs::exists(Systemctl().UnitFile()));
  ASSERT_TRUE(control_.InstallServerService(""));
  errors_.clear();
  Systemctl().ClearCalls();
  EXPECT_FALSE(control_.SetServiceAccount(true, std::string("no-such-user-here")));
  EXPECT_EQ(errors_, std::vector<std::string>{"User account \"no-such-user-here\" does not exist"});
  EXPECT_EQ(Systemctl().Calls(), kShow) << "only the state was asked";
}

TEST_F(LocalServerServiceTest, StartFailuresAreShown) {
  ASSERT_TRUE(control_.InstallServerService(""));
  Systemctl().ExitOnStart(kServerExitPortInUse);
  EXPECT_FALSE(control_.StartServerService());
  EXPECT_EQ(errors_.back(), kPortInUseText);

  errors_.clear();
  Systemctl().FailVerb("start");
  EXPECT_FALSE(control_.StartServerService());
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to start palvero.service: Access denied"});
  EXPECT_FALSE(control_.IsServiceRunning());
}

TEST_F(LocalServerServiceTest, AccountAndStartTypeChangeOnlyWhatDiffers) {
  ASSERT_TRUE(control_.InstallServerService(""));
  Systemctl().ClearCalls();
  // Nothing differs: the state is asked, nothing else runs.
  EXPECT_TRUE(control_.SetServiceAccount(true, std::string("LocalSystem")));
  EXPECT_TRUE(control_.SetServiceAccount(true, std::nullopt));
  EXPECT_EQ(Systemctl().Calls(), kShow + kShow);

  Systemctl().ClearCalls();
  EXPECT_TRUE(control_.SetServiceAccount(false, std::nullopt));
  EXPECT_EQ(Systemctl().Calls(), kShow + "disable palvero.service\n");
  EXPECT_EQ(Systemctl().Get("UnitFileState"), "disabled");

  ASSERT_TRUE(control_.SetServiceAccount(true, std::string("nobody")));
  EXPECT_NE(Unit().find("\nUser=nobody\n"), std::string::npos) << Unit();
  EXPECT_EQ(Systemctl().Get("UnitFileState"), "enabled");
  EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(LocalServerServiceTest, StartModeServiceRunsTheServiceInsteadOfTheStandaloneServer) {
  ASSERT_TRUE(RegWriteBool(TRegRoot::Machine, kRegKeyServer, "RunAsService", true));
  EXPECT_FALSE(control_.EnsureLocalServer(false));
  ASSERT_EQ(errors_.size(), 1u) << "starting an unregistered unit fails with systemctl's words";
  EXPECT_EQ(errors_[0], "Failed to start palvero.service: Unit palvero.service not found.");
  ASSERT_TRUE(control_.InstallServerService(""));
  EXPECT_TRUE(control_.EnsureLocalServer(false));
  EXPECT_TRUE(control_.IsLocalServerRunning());
  EXPECT_TRUE(control_.StopLocalServer());
  EXPECT_FALSE(control_.IsLocalServerRunning());
  EXPECT_TRUE(control_.StopLocalServer()) << "nothing to stop";
}

// A user who may not write the machine-wide settings hands them to the
// service program through pkexec, in a file of its own: all of them for the service,
// only the end of "RunAsService" when leaving it (the rest goes to the
// user's own root); a refusal stores nothing.
TEST_F(LocalServerServiceTest, MachineWideSettingsAreStoredWithLentRightsOrNotAtAll) {
  const test::FakePkexec pkexec(Path("pkexec"));
  // One call per store, the settings never on its command line.
  auto calls = [&] {
    const std::string all = pkexec.Calls();
    std::size_t count = 0;
    for (std::size_t at = all.find(ServiceProgramPath() + " SETTINGS /"); at != std::string::npos;
         at = all.find(ServiceProgramPath() + " SETTINGS /", at + 1))
      ++count;
    EXPECT_EQ(all.find("$y$"), std::string::npos) << all;
    return count;
  };
  TStartOption start;
  start.ServerMode = smService;
  start.ServerPort = 9901;
  start.AllowRemoteAdmin = true;
  start.SetRemoteAccessPassword("remote secret");
  TServerOptions server;
  server.Performance().SimultaneousLimit = 3;
  server.MailReporting().Authenticate = true;
  server.MailReporting().Password = "mail secret";
  ASSERT_TRUE(control_.StoreSettings(start, &server)) << errors_[0];
  EXPECT_EQ(calls(), 1u);
  EXPECT_TRUE(IsRunAsService());
  TStartOption stored;
  stored.LoadFromRegistry();
  EXPECT_EQ(stored.ServerMode, smService);
  EXPECT_EQ(stored.ServerPort, 9901);
  EXPECT_TRUE(stored.AllowRemoteAdmin);
  EXPECT_TRUE(stored.VerifyRemoteAccessPassword("remote secret"));
  TServerOptions storedServer;
  storedServer.LoadFromRegistry();
  EXPECT_EQ(storedServer.Performance().SimultaneousLimit, 3);
  EXPECT_EQ(storedServer.MailReporting().Password, "mail secret");
  // The service program writes the machine-wide root alone; the user's own
  // copy is the client's to write.
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyServer, "ServerPort", 0), 9901);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPerformance, "SimultaneousLimit", 0), 3);

  // Refused: nothing changes, neither root.
  pkexec.Refuse();
  start.ServerMode = smWithAdministrator;
  start.ServerPort = 9902;
  EXPECT_FALSE(control_.StoreSettings(start, &server));
  EXPECT_EQ(errors_, std::vector<std::string>{kSettingsRightsRefusedText});
  EXPECT_TRUE(IsRunAsService());
  EXPECT_NE(RegReadInt(TRegRoot::User, kRegKeyServer, "ServerPort", 0), 9902);
  EXPECT_EQ(calls(), 2u);

  fs::remove(Path("pkexec/refuse"));
  ASSERT_TRUE(control_.StoreSettings(start, &server)) << errors_.back();
  EXPECT_FALSE(IsRunAsService());
  EXPECT_EQ(RegReadInt(TRegRoot::Machine, kRegKeyServer, "ServerPort", 0), 9901) << "the service's stay";
  stored.LoadFromRegistry();
  EXPECT_EQ(stored.ServerMode, smWithAdministrator);
  EXPECT_EQ(stored.ServerPort, 9902);

  // Nothing of the machine-wide root is needed now: no rights are asked.
  start.ServerPort = 9903;
  ASSERT_TRUE(control_.StoreSettings(start, nullptr));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyServer, "ServerPort", 0), 9903);
  EXPECT_EQ(calls(), 3u);
  EXPECT_EQ(errors_.size(), 1u);
}

// Through pkexec, and by root directly: root's own writes would leave the
// settings root's alone, so the service program stores them either way.
TEST_F(LocalServerServiceTest, TheServiceAccountIsGivenTheSettingsStoredForIt) {
  for (const bool lent : {true, false}) {
    std::optional<test::FakePkexec> pkexec;
    if (lent) pkexec.emplace(Path("pkexec"));
    ASSERT_TRUE(control_.InstallServerService("nobody")) << errors_[0];
    // Root's again, as a store made before the unit left them: the store
    // made now must give them to the account once more.
    for (const std::string& path :
         {SettingsDirectory(TRegRoot::Machine), SettingsFilePath(TRegRoot::Machine)})
      ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
    TStartOption start;
    start.ServerMode = smService;
    start.ServerPort = lent ? 9911 : 9912;
    ASSERT_TRUE(control_.StoreSettings(start, nullptr)) << errors_[0];
    struct stat st {};
    ASSERT_EQ(::stat(SettingsFilePath(TRegRoot::Machine).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << (lent ? "through pkexec" : "by root");
    EXPECT_EQ(RegReadInt(TRegRoot::Machine, kRegKeyServer, "ServerPort", 0), start.ServerPort);
  }
}

TEST_F(LocalServerServiceTest, WithoutSystemdEveryQueryIsFalseAndEveryOperationQuiet) {
  test::ScopedEnv gone("PALVERO_SYSTEMCTL", Path("no-systemctl").string());
  EXPECT_FALSE(control_.ServicesAvailable());
  EXPECT_FALSE(control_.IsServiceInstalled());
  EXPECT_FALSE(control_.IsServiceRunning());
  EXPECT_FALSE(control_.IsServiceStopped());
  EXPECT_FALSE(control_.StartServerService());
  EXPECT_FALSE(control_.StopServerService());
  EXPECT_FALSE(control_.InstallServerService(""));
  EXPECT_FALSE(control_.RemoveServerService());
  EXPECT_FALSE(control_.SetServiceAccount(true, std::nullopt));
  EXPECT_EQ(control_.GetServiceAccount(), "");
  EXPECT_EQ(control_.GetServiceProgramPath(), "");
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  EXPECT_FALSE(fs::exists(Systemctl().UnitFile()));
}
#endif

}  // namespace
}  // namespace palvero
