// The service half of the local server control: systemd's unit
// palvero.service, queried with "systemctl show", started and stopped with
// "systemctl", registered by the service program run with root's rights.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "platform/ProcessStart.h"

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

bool TLocalServerControl::RunPrivileged(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  const bool asRoot = ::geteuid() == 0;
  if (!asRoot) {
    if (!ProgramRuns("pkexec")) {
      Error(kNoAdministratorRightsText);
      return false;
    }
    argv.push_back("pkexec");
  }
  argv.push_back(ServiceProgramPath());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  int status = -1;
  if (!RunWaiting(argv, output, status)) return false;
  if (status == 0) return true;
  if (!asRoot && (status == kPkexecNotAuthorized || status == kPkexecAuthenticationFailed)) {
    Error(kRightsRefusedText);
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
