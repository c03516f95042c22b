// The service half of the local server control: systemd's unit
// palvero.service, queried with "systemctl show", started and stopped with
// "systemctl", registered by the service program run with root's rights.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/LocalServerSettings.h"
#include "model/Option.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/FsResult.h"
#include "platform/ProcessStart.h"
#include "platform/Settings.h"

namespace palvero {

namespace {

// pkexec's exit statuses when the user dismissed the prompt or was not
// allowed.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecAuthenticationFailed = 127;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// What a child run on a thread of its own leaves for the waiting caller; the
// thread keeps it alive should the caller have given up.
struct TChildRun {
  std::atomic<bool> Done{false};
  FsResult Started;
  std::string Output;
  int Status = -1;
};

// The program that lends root's rights: pkexec, or the stand-in that
// PALVERO_PKEXEC names, which is used even by root so that tests take the
// path a normal user takes.
std::string PrivilegeProgram() {
  const std::string standIn = EnvOrEmpty("PALVERO_PKEXEC");
  return standIn.empty() ? std::string("pkexec") : standIn;
}

bool NeedsPrivilegeProgram() {
  return ::geteuid() != 0 || !EnvOrEmpty("PALVERO_PKEXEC").empty();
}

// Whether this process may write the machine-wide settings: their folder
// (or, while it is missing, the nearest folder above it) and its files. A
// user may have been given them, as the service's account.
bool MayWriteMachineSettings() {
  const std::string directory = SettingsDirectory(TRegRoot::Machine);
  std::string folder = directory;
  struct stat info {};
  while (::stat(folder.c_str(), &info) != 0 && folder.find('/') != std::string::npos)
    folder = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  for (const std::string& file : {SettingsFilePath(TRegRoot::Machine), directory + "/settings.lock"})
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK | W_OK) != 0) return false;
  return true;
}

// The settings handed to the service program: a file only this user may
// read, never a command line, which every user can see. Removed again
// when done.
class TSettingsFile {
 public:
  explicit TSettingsFile(const std::string& text) {
    std::string folder = EnvOrEmpty("TMPDIR");
    path_ = (folder.empty() ? std::string("/tmp") : folder) + "/palvero-settings-XXXXXX";
    TFd fd(::mkstemp(path_.data()));
    if (!fd.Valid()) {
      path_.clear();
      return;
    }
    written_ = WriteAll(fd.Get(), text) && fd.Close().Ok();
  }
  ~TSettingsFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;
  bool Written() const { return written_; }
  const std::string& Path() const { return path_; }

 private:
  static bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  std::string path_;
  bool written_ = false;
};

// Root writes the machine-wide settings itself, and so does a user they
// were given to; the stand-in of the tests stands for a user without them.
bool MachineSettingsNeedRights() {
  if (!EnvOrEmpty("PALVERO_PKEXEC").empty()) return true;
  return ::geteuid() != 0 && !MayWriteMachineSettings();
}

}  // namespace

bool TLocalServerControl::ServicesAvailable() const {
  return palvero::ServicesAvailable(ServiceUnitSettings::FromEnvironment());
}

bool TLocalServerControl::QueryService(TServiceState& state, bool showError) const {
  state = {};
  if (!ServicesAvailable()) return false;
  std::string error;
  if (QueryServiceState(ServiceUnitSettings::FromEnvironment(), state, error)) return true;
  if (showError) Error(error);
  state = {};
  return false;
}

bool TLocalServerControl::IsServiceInstalled() {
  TServiceState state;
  return QueryService(state, true) && state.Installed;
}

bool TLocalServerControl::IsServiceRunning() const {
  TServiceState state;
  return QueryService(state, false) && state.Installed && state.Running;
}

bool TLocalServerControl::IsServiceStopped() const {
  TServiceState state;
  return QueryService(state, false) && state.Installed && state.Stopped;
}

std::string TLocalServerControl::GetServiceAccount() {
  TServiceState state;
  return QueryService(state, true) && state.Installed ? state.User : std::string();
}

std::string TLocalServerControl::GetServiceProgramPath() {
  TServiceState state;
  return QueryService(state, true) && state.Installed ? state.Program : std::string();
}

bool TLocalServerControl::StartServerService() {
  TServiceState before;
  if (!QueryService(before, true)) return false;
  std::string refusal;
  const bool requested = RunSystemctlVerb("start", &refusal);
  bool up = false, portTaken = false;
  Wait([&] {
    TServiceState state;
    if (!QueryService(state, false)) return true;
    up = state.Running;
    portTaken = !up && state.Stopped && state.ExitStatus == kServerExitPortInUse;
    return up || portTaken || !requested;
  });
  // A refused request changes nothing: an exit status of 100 left by an
  // earlier start is not this one's reason.
  const bool staleStatus = !requested && before.Stopped && before.ExitStatus == kServerExitPortInUse;
  if (portTaken && !staleStatus)
    Error(kPortInUseText);
  else if (!requested)
    Error(refusal);
  return up;
}

bool TLocalServerControl::StopServerService() {
  if (!ServicesAvailable() || !RunSystemctlVerb("stop")) return false;
  return Wait([this] { return IsServiceStopped(); });
}

bool TLocalServerControl::InstallServerService(const std::string& account) {
  if (!ServicesAvailable()) return false;
  // Checked here too, before any prompt for rights.
  std::string user, error;
  if (!ServiceUserFromAccount(account, user, error)) {
    Error(error);
    return false;
  }
  std::vector<std::string> arguments{"INSTALL"};
  if (!user.empty()) arguments.insert(arguments.end(), {"--user", user});
  return RunPrivileged(arguments);
}

bool TLocalServerControl::RemoveServerService() {
  return ServicesAvailable() && RunPrivileged({"UNINSTALL"});
}

bool TLocalServerControl::SetServiceAccount(bool automaticStart, const std::optional<std::string>& account) {
  TServiceState state;
  if (!QueryService(state, true)) return false;
  if (account) {
    std::string user, error;
    if (!ServiceUserFromAccount(*account, user, error)) {
      Error(error);
      return false;
    }
    // Registering again rewrites the unit with its new user and enables it.
    if (user != state.User && (!InstallServerService(user) || !QueryService(state, true))) return false;
  }
  if (state.Enabled == automaticStart) return true;
  return RunSystemctlVerb(automaticStart ? "enable" : "disable");
}

bool TLocalServerControl::RunSystemctlVerb(const std::string& verb, std::string* failure) {
  std::string output;
  int status = -1;
  if (!RunWaiting({ServiceUnitSettings::FromEnvironment().Systemctl, verb, kServiceUnitName}, output, status))
    return false;
  if (status == 0) return true;
  output = Trimmed(output);
  const std::string text = output.empty() ? "systemctl " + verb + " " + kServiceUnitName +
                                                " failed with exit code " + std::to_string(status)
                                          : output;
  if (failure != nullptr)
    *failure = text;
  else
    Error(text);
  return false;
}

bool TLocalServerControl::StoreSettings(const TStartOption& start, const TServerOptions* server) {
  const bool service = start.ServerMode == smService;
  bool userCopyOnly = false;
  // The service's settings always go through the service program, which
  // also hands them to the service's account (root runs it directly):
  // written here by root they would be root's alone, which a service
  // running as a user could not read.
  if ((service || IsRunAsService()) && (MachineSettingsNeedRights() || (service && ::geteuid() == 0))) {
    TLocalServerSettings settings;
    settings.Start = start;
    if (server != nullptr) settings.Server = Clone(server);
    const TSettingsFile file(settings.ToText());
    if (!file.Written()) {
      Error("Could not write the settings for the service program: " + SystemErrorText(errno));
      return false;
    }
    if (!RunPrivileged({"SETTINGS", file.Path()}, kSettingsRightsRefusedText)) return false;
    // The service program wrote the machine-wide root alone; this user's
    // own copy is written here, with this user's rights. Leaving the
    // service, the user's root takes everything.
    userCopyOnly = service;
  }
  const TRegRoot user = TRegRoot::User;
  const bool stored = userCopyOnly
                          ? start.SaveToRoot(user) && (server == nullptr || server->SaveToRoot(user))
                          : start.SaveToRegistry() && (server == nullptr || server->SaveToRegistry());
  if (stored) return true;
  Error("Could not store the settings in " + LastSettingsWriteError());
  return false;
}

bool TLocalServerControl::RunPrivileged(const std::vector<std::string>& arguments, const char* refusedText) {
  std::vector<std::string> argv;
  const bool lent = NeedsPrivilegeProgram();
  if (lent) {
    if (!ProgramRuns(PrivilegeProgram())) {
      Error(kNoAdministratorRightsText);
      return false;
    }
    argv.push_back(PrivilegeProgram());
  }
  argv.push_back(ServiceProgramPath());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  int status = -1;
  if (!RunWaiting(argv, output, status)) return false;
  if (status == 0) return true;
  if (lent && (status == kPkexecNotAuthorized || status == kPkexecAuthenticationFailed)) {
    Error(refusedText);
    return false;
  }
  output = Trimmed(output);
  Error(output.empty() ? ServiceProgramPath() + " failed with exit code " + std::to_string(status) : output);
  return false;
}

bool TLocalServerControl::RunWaiting(const std::vector<std::string>& argv, std::string& output, int& status) {
  auto run = std::make_shared<TChildRun>();
  std::thread([run, argv] {
    run->Started = RunProgram(argv, run->Output, run->Status);
    run->Done = true;
  }).detach();
  if (OnWaiting) OnWaiting(true);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceCommandLimitMs);
  while (!run->Done && std::chrono::steady_clock::now() < limit) {
    if (ProcessEvents) ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(kServerWaitSliceMs / 5));
  }
  if (OnWaiting) OnWaiting(false);
  if (!run->Done) {
    Error(argv.front() + " did not finish within " + std::to_string(kServiceCommandLimitMs / 1000) +
          " seconds");
    return false;
  }
  if (!run->Started.Ok()) {
    Error(argv.front() + ": " + run->Started.Message);
    return false;
  }
  output = run->Output;
  status = run->Status;
  return true;
}

}  // namespace palvero
