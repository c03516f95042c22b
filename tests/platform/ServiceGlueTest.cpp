// The service's systemd glue: notices over a real notify socket, the unit
// file text, and install and uninstall against a fake systemctl script that
// records its arguments.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ServiceGlue.h"
#include "platform/ServiceState.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

using NotifyTest = test::Sandbox;

// Binds a datagram Unix socket inside the sandbox and points NOTIFY_SOCKET at it, so each notice
// can be read back exactly as systemd would receive it.
TEST_F(NotifyTest, NoticesReachTheNotifySocket) {
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = Path("notify").string();
  // sun_path is a fixed array that must also hold the closing NUL, so a path of that length or
  // longer could not be bound; the assert keeps the strcpy below within the array.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With the ten-second receive timeout, recv returns -1 instead of blocking if a notice never
  // arrives, so the test fails rather than hangs.
  const timeval limit{10, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // ScopedEnv sets the variable for this scope only, and both notices are sent while it points at
  // the bound socket.
  ScopedEnv notify("NOTIFY_SOCKET", path.c_str());
  char buffer[256];
  ASSERT_TRUE(NotifyServiceReady());
  ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
  // A failed recv returns -1, which is not a usable length; clamping it to 0 gives an empty
  // string, so the comparison fails cleanly. Each notice arrives as one datagram holding only
  // "READY=1", with no trailing newline.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "READY=1");
  ASSERT_TRUE(NotifyServiceStopping());
  n = ::recv(sock, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "STOPPING=1");
  ::close(sock);
}

// Passing nullptr removes NOTIFY_SOCKET, so there is nowhere to send and both calls report false.
TEST(NotifyWithoutSystemdTest, NoticesAreNoOps) {
  ScopedEnv notify("NOTIFY_SOCKET", nullptr);
  EXPECT_FALSE(NotifyServiceReady());
  EXPECT_FALSE(NotifyServiceStopping());
}

// Each key is searched with a newline on both sides, so it must stand on its own line with exactly
// that value; for example, "\nType=notify\n" would not match "Type=notify-reload". The section
// headers carry only a trailing newline because the text may begin with one of them.
TEST(ServiceUnitTextTest, NamesTheProgramAndTheServiceRules) {
  const std::string text = ServiceUnitText("/usr/bin/palvero-svc");
  for (const char* line :
       {"[Service]\n", "\nType=notify\n", "\nExecStart=/usr/bin/palvero-svc\n", "\nRestart=on-failure\n",
        "\nRestartPreventExitStatus=100 101\n", "\nLimitNOFILE=65536\n", "\nKillMode=mixed\n",
        "\nTimeoutStopSec=1h\n", "[Install]\n", "\nWantedBy=multi-user.target\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Each case pairs a program path with the ExecStart line the unit must hold. A plain path goes in
// bare, and a path with a space or a semicolon is wrapped in double quotes. A percent sign is
// doubled to "%%", and quotes and backslashes inside a quoted path get a backslash before them.
TEST(ServiceUnitTextTest, QuotesAndEscapesProgramPaths) {
  struct Case {
    const char* Path;
    const char* ExecStart;
  };
  // For example, the path /opt/a"b\c/palvero-svc must come out as
  // ExecStart="/opt/a\"b\\c/palvero-svc".
  for (Case c : {Case{"/opt/palvero/palvero-svc", "ExecStart=/opt/palvero/palvero-svc\n"},
                 Case{"/opt/my apps/palvero-svc", "ExecStart=\"/opt/my apps/palvero-svc\"\n"},
                 Case{"/opt/100%/palvero-svc", "ExecStart=/opt/100%%/palvero-svc\n"},
                 Case{"/opt/a\"b\\c/palvero-svc", "ExecStart=\"/opt/a\\\"b\\\\c/palvero-svc\"\n"},
                 Case{"/opt/x;y/palvero-svc", "ExecStart=\"/opt/x;y/palvero-svc\"\n"}}) {
    EXPECT_NE(ServiceUnitText(c.Path).find(c.ExecStart), std::string::npos) << c.Path;
  }
}

// Without a user argument there is no User= line at all, so the unit runs as root. With "backup"
// the unit carries the line "User=backup". The order check keeps that line after the [Service]
// header, so it belongs to the service section.
TEST(ServiceUnitTextTest, RunsAsTheGivenUserOrAsRoot) {
  EXPECT_EQ(ServiceUnitText("/usr/bin/palvero-svc").find("User="), std::string::npos);
  const std::string text = ServiceUnitText("/usr/bin/palvero-svc", "backup");
  EXPECT_NE(text.find("\nUser=backup\n"), std::string::npos) << text;
  EXPECT_LT(text.find("[Service]"), text.find("User=")) << "User= belongs to the service section";
}

// The inner block runs with both variables removed and sees the defaults. When the block ends, its
// ScopedEnv objects put the old values back before the outer pair sets overrides. UnitFilePath
// joins the directory and "palvero.service", so "/tmp/units" gives "/tmp/units/palvero.service".
TEST(ServiceUnitSettingsTest, ComesFromTheEnvironmentWithDefaults) {
  {
    ScopedEnv dir("PALVERO_UNIT_DIR", nullptr);
    ScopedEnv ctl("PALVERO_SYSTEMCTL", nullptr);
    const ServiceUnitSettings settings = ServiceUnitSettings::FromEnvironment();
    EXPECT_EQ(settings.UnitDirectory, "/etc/systemd/system");
    EXPECT_EQ(settings.Systemctl, "systemctl");
    EXPECT_EQ(settings.UnitFilePath(), "/etc/systemd/system/palvero.service");
  }
  ScopedEnv dir("PALVERO_UNIT_DIR", "/tmp/units");
  ScopedEnv ctl("PALVERO_SYSTEMCTL", "/tmp/fake-systemctl");
  const ServiceUnitSettings settings = ServiceUnitSettings::FromEnvironment();
  EXPECT_EQ(settings.UnitFilePath(), "/tmp/units/palvero.service");
  EXPECT_EQ(settings.Systemctl, "/tmp/fake-systemctl");
}

// Each test gets a unit folder inside the sandbox, a do-nothing program to install and a fake
// systemctl script, so install and uninstall run end to end without touching the real systemd.
class ServiceInstallTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(Path("units"));
    // The program must exist and be given by an absolute path; installation refuses relative or
    // missing paths, as RefusesBadProgramPathsBeforeTouchingAnything shows.
    program_ = MakeExecutable("bin/palvero-svc", "#!/bin/sh\nexit 0\n").string();
    // Records each call; "fail VERB" in fail.txt makes that verb fail as
    // systemctl does, with a message on stderr.
    settings_.Systemctl = MakeExecutable("fake-systemctl",
                                         "#!/bin/sh\n"
                                         "echo \"$*\" >> '" +
                                             Path("calls.txt").string() +
                                             "'\n"
                                             "if grep -qx \"fail $1\" '" +
                                             Path("fail.txt").string() +
                                             "' 2>/dev/null; then\n"
                                             "  echo \"Failed to $1 unit: Access denied\" >&2\n"
                                             "  exit 1\n"
                                             "fi\n")
                              .string();
    // With the unit folder inside the sandbox, the tests can read and stat the unit file that
    // installation writes.
    settings_.UnitDirectory = Path("units").string();
  }

  // Writes the file and sets mode 0755 so it can be run by its path; a script without the execute
  // bit is refused by ServicesAvailable.
  fs::path MakeExecutable(const std::string& name, const std::string& text) {
    const fs::path path = WriteFile(name, text);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Returns the fake systemctl's call log, one line of arguments per call. It returns an empty
  // string when the script never ran, because only a run creates the file.
  std::string Calls() { return fs::exists(Path("calls.txt")) ? ReadFile(Path("calls.txt")) : ""; }

  ServiceUnitSettings settings_;
  std::string program_;
};

// The install is checked from both sides. The unit file must equal ServiceUnitText for the same
// program and have mode 0644, and the fake systemctl must have seen daemon-reload before enable.
// Uninstall then disables the unit, removes the file and reloads again, so the log grows to four
// lines in that order.
TEST_F(ServiceInstallTest, InstallWritesTheUnitAndEnablesIt) {
  std::string error;
  ASSERT_TRUE(InstallServiceUnit(settings_, program_, "", error)) << error;
  EXPECT_EQ(ReadFile(Path("units/palvero.service")), ServiceUnitText(program_));
  struct stat st {};
  ASSERT_EQ(::stat(Path("units/palvero.service").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Calls(), "daemon-reload\nenable palvero.service\n");

  ASSERT_TRUE(UninstallServiceUnit(settings_, error)) << error;
  EXPECT_FALSE(fs::exists(Path("units/palvero.service")));
  EXPECT_EQ(Calls(), "daemon-reload\nenable palvero.service\ndisable palvero.service\ndaemon-reload\n");
}

// The tree holds a file, a subfolder with a file and a symlink to a root-owned system file. After
// the handover every entry, the link included, must belong to the account's uid, which the test
// takes to be 65534 for "nobody".
TEST_F(ServiceInstallTest, HandOverGivesTheWholeTreeToTheUser) {
  WriteFile("machine/settings.xml", "<Settings/>");
  WriteFile("machine/deeper/file", "x");
  ASSERT_EQ(::symlink("/etc/passwd", Path("machine/link").c_str()), 0);
  std::string error;
  ASSERT_TRUE(HandOverToUser(Path("machine").string(), "nobody", error)) << error;
  for (const char* item :
       {"machine", "machine/settings.xml", "machine/deeper", "machine/deeper/file", "machine/link"}) {
    struct stat st {};
    // lstat rather than stat, so the owner checked is the link's own and not that of its target.
    ASSERT_EQ(::lstat(Path(item).c_str(), &st), 0) << item;
    EXPECT_EQ(st.st_uid, 65534u) << item;
  }
  struct stat target {};
  ASSERT_EQ(::stat("/etc/passwd", &target), 0);
  EXPECT_EQ(target.st_uid, 0u) << "a link is changed itself, never what it points at";

  // A missing folder leaves nothing to hand over, so the call succeeds. An unknown account fails
  // with a message that names it.
  EXPECT_TRUE(HandOverToUser(Path("missing").string(), "nobody", error));
  EXPECT_FALSE(HandOverToUser(Path("machine").string(), "no-such-user-here", error));
  EXPECT_EQ(error, "User account \"no-such-user-here\" does not exist");
}

// error starts as "stale" to show that success clears it. With no unit file present systemctl is
// never run, so the call log stays empty.
TEST_F(ServiceInstallTest, UninstallOfAMissingUnitDoesNothing) {
  std::string error = "stale";
  EXPECT_TRUE(UninstallServiceUnit(settings_, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Calls(), "");
}

TEST_F(ServiceInstallTest, FailuresComeBackAsTexts) {
  std::string error;
  WriteFile("fail.txt", "fail enable\n");
  EXPECT_FALSE(InstallServiceUnit(settings_, program_, "", error));
  EXPECT_EQ(error,
            "systemctl enable palvero.service failed with exit code 1: Failed to enable unit: Access denied");

  WriteFile("fail.txt", "fail disable\n");
  // disable is reached, so the failed install above left its unit file in place; an uninstall with
  // no unit file runs no systemctl command at all.
  EXPECT_FALSE(UninstallServiceUnit(settings_, error));
  EXPECT_EQ(
      error,
      "systemctl disable palvero.service failed with exit code 1: Failed to disable unit: Access denied");
  // A unit that could not be disabled stays, so a later uninstall can retry.
  EXPECT_TRUE(fs::exists(Path("units/palvero.service")));
}

// Bare names, relative paths, a missing absolute path and the empty string must each be refused
// with a message. The checks after the loop show that no case wrote a unit file or called
// systemctl.
TEST_F(ServiceInstallTest, RefusesBadProgramPathsBeforeTouchingAnything) {
  for (const std::string& program : {std::string("palvero-svc"), std::string("bin/palvero-svc"),
                                     Path("bin/missing").string(), std::string()}) {
    std::string error;
    EXPECT_FALSE(InstallServiceUnit(settings_, program, "", error)) << program;
    EXPECT_NE(error, "") << program;
  }
  EXPECT_FALSE(fs::exists(Path("units/palvero.service")));
  EXPECT_EQ(Calls(), "");
}

// A missing systemctl is only found when daemon-reload runs, after the unit file has been written.
// A missing unit folder fails at that write, and its error names the file path. The call log stays
// empty in both cases: the first never reaches the fake script, and the second stops before any
// systemctl call.
TEST_F(ServiceInstallTest, MissingSystemctlOrUnitFolder) {
  std::string error;
  ServiceUnitSettings noSystemctl = settings_;
  noSystemctl.Systemctl = Path("no-systemctl").string();
  EXPECT_FALSE(InstallServiceUnit(noSystemctl, program_, "", error));
  EXPECT_EQ(error, "systemctl daemon-reload: No such file or directory");

  ServiceUnitSettings noFolder = settings_;
  noFolder.UnitDirectory = Path("no-units").string();
  EXPECT_FALSE(InstallServiceUnit(noFolder, program_, "", error));
  EXPECT_NE(error.find(Path("no-units/palvero.service").string()), std::string::npos) << error;
  EXPECT_EQ(Calls(), "");
}

// Each case feeds key=value text in the form systemctl show prints and gives the state expected
// from it. LoadState=loaded marks the unit as installed. An ActiveState of active means running,
// while inactive or failed means stopped. UnitFileState=enabled means enabled, ExecMainStatus
// gives the exit status, and the program comes from the path= field of ExecStart.
TEST(ServiceShowTest, ReadsTheStateSystemctlReports) {
  struct Case {
    const char* Output;
    bool Installed, Running, Stopped, Enabled;
    int ExitStatus;
    const char* User;
    const char* Program;
  };
  // The last case shows that empty output yields no flags and exit status 0, so a systemctl that
  // prints nothing never reads as installed or stopped.
  const Case cases[] = {
      {"LoadState=not-found\nActiveState=inactive\nExecMainStatus=0\nUser=\nExecStart=\nUnitFileState=\n",
       false, false, true, false, 0, "", ""},
      {"LoadState=loaded\nActiveState=active\nExecMainStatus=0\nUser=backup\n"
       "ExecStart={ path=/opt/my apps/palvero-svc ; argv[]=/opt/my apps/palvero-svc ; ignore_errors=no ; "
       "pid=0 }\nUnitFileState=enabled\n",
       true, true, false, true, 0, "backup", "/opt/my apps/palvero-svc"},
      {"LoadState=loaded\nActiveState=failed\nExecMainStatus=100\nUnitFileState=disabled\n", true, false,
       true, false, 100, "", ""},
      // Starting and stopping are neither running nor stopped.
      {"LoadState=loaded\nActiveState=activating\n", true, false, false, false, 0, "", ""},
      {"", false, false, false, false, 0, "", ""},
  };
  // Each field is compared on its own, with the raw output in the failure message, so a failure
  // shows which input broke which field.
  for (const Case& c : cases) {
    const TServiceState state = ParseServiceShow(c.Output);
    EXPECT_EQ(state.Installed, c.Installed) << c.Output;
    EXPECT_EQ(state.Running, c.Running) << c.Output;
    EXPECT_EQ(state.Stopped, c.Stopped) << c.Output;
    EXPECT_EQ(state.Enabled, c.Enabled) << c.Output;
    EXPECT_EQ(state.ExitStatus, c.ExitStatus) << c.Output;
    EXPECT_EQ(state.User, c.User) << c.Output;
    EXPECT_EQ(state.Program, c.Program) << c.Output;
  }
}

// An empty name, LocalSystem in any letter case and root all mean running as root, which leaves
// the user empty. Surrounding blanks and a leading ".\" are stripped. Unknown accounts, names
// holding a newline or a space, and names with another domain prefix are refused.
TEST(ServiceAccountTest, OnlyExistingPlainUserNamesReachTheUnit) {
  struct Case {
    const char* Account;
    bool Ok;
    const char* User;
  };
  const Case cases[] = {
      {"", true, ""},
      {"LocalSystem", true, ""},
      {"localsystem", true, ""},
      {"root", true, ""},
      {"  nobody\t", true, "nobody"},
      {".\\nobody", true, "nobody"},
      {"no-such-user-here", false, ""},
      {"nobody\nExecStartPre=/bin/rm", false, ""},
      {"no body", false, ""},
      {"DOMAIN\\nobody", false, ""},
  };
  for (const Case& c : cases) {
    // user starts as "stale", so every case proves the call overwrites it, including on failure,
    // where it must end up empty.
    std::string user = "stale", error;
    EXPECT_EQ(ServiceUserFromAccount(c.Account, user, error), c.Ok) << c.Account;
    EXPECT_EQ(user, c.User) << c.Account;
    // error is expected to be empty exactly when the call succeeds.
    EXPECT_EQ(error.empty(), c.Ok) << c.Account;
  }
}

// Run as "nobody", the service keeps its jobs only where that account may:
// inside the service's data folder, or in a folder of its own (or where it
// may make one) that it can reach. Nothing is changed to make it so.
TEST_F(ServiceInstallTest, AJobFolderMustBeOneTheServiceAccountCanUse) {
  // "theirs" is given to uid and gid 65534 with mode 0700, so only that account may enter it;
  // "mine/Jobs" keeps the test's own owner.
  fs::create_directories(Path("theirs"));
  fs::create_directories(Path("mine/Jobs"));
  WriteFile("plain", "x");
  ASSERT_EQ(::chown(Path("theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(Path("theirs").c_str(), 0700), 0);
  // The sandbox folder's mode decides whether other accounts can pass through it: 0700 shuts them
  // out, and 0711 lets them traverse without listing. Each case sets it from Closed before the
  // check.
  ASSERT_EQ(::chmod(Path(".").c_str(), 0700), 0);
  struct Case {
    const char* User;
    std::string Folder;
    bool Closed;         // the sandbox folder above lets nobody pass
    const char* Reason;  // empty: the folder serves
  };
  // An empty user needs no check, and home/Jobs serves even behind the closed sandbox. theirs/Jobs
  // is refused while nobody cannot reach it, and serves once the sandbox is passable, since nobody
  // owns "theirs". mine/Jobs belongs to another account, plain/Jobs lies under a file, and an
  // unknown user is refused.
  const Case cases[] = {
      {"", Path("mine/Jobs").string(), true, ""},
      {"nobody", Path("home/Jobs").string(), true, ""},
      {"nobody", Path("theirs/Jobs").string(), true, "it may not open"},
      {"nobody", Path("theirs/Jobs").string(), false, ""},
      {"nobody", Path("theirs").string(), false, ""},
      {"nobody", Path("mine/Jobs").string(), false, "does not belong to it"},
      {"nobody", Path("plain/Jobs").string(), false, "is not a folder"},
      {"no-such-user-here", Path("theirs").string(), false, "does not exist"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(Path(".").c_str(), c.Closed ? 0700 : 0711), 0);
    // The result is an empty string when the folder serves; otherwise it is a text that contains
    // the expected reason phrase.
    const std::string problem = ServiceJobFolderProblem(c.User, c.Folder);
    if (*c.Reason == '\0') {
      EXPECT_EQ(problem, "") << c.User << " " << c.Folder;
    } else {
      EXPECT_NE(problem.find(c.Reason), std::string::npos) << c.Folder << ": " << problem;
    }
  }
  // After every case mine/Jobs still belongs to uid 0, which shows that checking a folder changes
  // no owner.
  struct stat st {};
  ASSERT_EQ(::stat(Path("mine/Jobs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "a refused folder keeps its owner";
}

TEST_F(ServiceInstallTest, AvailableOnlyWithARunnableSystemctl) {
  // The environment keeps naming the working script in the refused cases below, so those results
  // come from the settings passed in. A plain file is refused even though it starts with a shebang
  // line, because WriteFile alone does not add the execute bit that MakeExecutable does.
  ScopedEnv ctl("PALVERO_SYSTEMCTL", settings_.Systemctl);
  EXPECT_TRUE(ServicesAvailable(settings_));
  ServiceUnitSettings missing = settings_;
  missing.Systemctl = Path("no-systemctl").string();
  EXPECT_FALSE(ServicesAvailable(missing));
  ServiceUnitSettings notExecutable = settings_;
  notExecutable.Systemctl = WriteFile("plain", "#!/bin/sh\n").string();
  EXPECT_FALSE(ServicesAvailable(notExecutable));
}

}  // namespace
}  // namespace palvero
