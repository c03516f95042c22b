#include "clientcore/LocalServer.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "model/GlobalVar.h"
#include "model/Option.h"
#include "net/Client.h"
#include "platform/ProcessStart.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

namespace palvero {

namespace {

// Whether the local server's port takes a connection now.
bool PortAccepts() {
  TConnector connector;
  return connector.Connect("127.0.0.1", static_cast<std::uint16_t>(GetServerPort()), kServerWaitSliceMs)
             .Connection != nullptr;
}

}  // namespace

int TLocalServerControl::StartMode() {
  // Who may not read the machine-wide settings cannot see "RunAsService";
  // an enabled unit tells then.
  if (!CanReadSettings(TRegRoot::Machine)) {
    const ServiceUnitSettings settings = ServiceUnitSettings::FromEnvironment();
    TServiceState state;
    std::string error;
    if (palvero::ServicesAvailable(settings) && QueryServiceState(settings, state, error) &&
        state.Installed && state.Enabled)
      return smService;
  }
  TStartOption start;
  start.LoadFromRegistry();
  return start.ServerMode;
}

bool TLocalServerControl::IsStandaloneRunning() const {
  return FindRunningServer(ServerKind::Standalone) != 0;
}

bool TLocalServerControl::IsLocalServerRunning() const {
  return StartMode() == smService ? IsServiceRunning() : IsStandaloneRunning();
}

bool TLocalServerControl::StartStandaloneServer() {
  ChildProcess child;
  const FsResult started = StartProgram({ServerProgramPath()}, InstallPath(), child);
  if (!started.Ok()) {
    Error("Could not start " + ServerProgramPath() + ": " + started.Message);
    return false;
  }
  bool up = false;
  Wait([&] {
    if (child.HasEnded()) return true;
    // Its own word, not a connect: while someone else holds the port, a
    // connect reaches them and our server is about to give up.
    up = FindListeningServer(ServerKind::Standalone) == child.Pid();
    return up;
  });
  if (up) {
    // It runs on its own, in a session of its own.
    child.Release();
    return true;
  }
  if (!child.HasEnded()) {
    child.Release();
    return false;
  }
  if (child.ExitStatus() == kServerExitPortInUse) {
    Error(kPortInUseText);
    return false;
  }
  // It found another server running: that one counts when it is up.
  return child.ExitStatus() == 0 && IsStandaloneRunning() && PortAccepts();
}

bool TLocalServerControl::StopStandaloneServer() {
  const pid_t pid = FindRunningServer(ServerKind::Standalone);
  if (pid == 0) return true;
  if (!IsPalveroServerProcess(pid) || ::kill(pid, SIGTERM) != 0) return false;
  return Wait([] { return FindRunningServer(ServerKind::Standalone) == 0; });
}

bool TLocalServerControl::EnsureLocalServer(bool start) {
  const int mode = StartMode();
  if (mode == smService) {
    if (IsStandaloneRunning() && !StopStandaloneServer()) return false;
    return IsServiceRunning() || StartServerService();
  }
  // Both would want the same port.
  if (IsServiceRunning()) StopServerService();
  if (IsStandaloneRunning()) return true;
  if (start || mode != smDontRun) return StartStandaloneServer();
  return false;
}

bool TLocalServerControl::StopLocalServer() {
  if (StartMode() == smService) return !IsServiceRunning() || StopServerService();
  return StopStandaloneServer();
}

bool TLocalServerControl::Wait(const std::function<bool()>& done) {
  if (OnWaiting) OnWaiting(true);
  bool reached = false;
  for (int pass = 0; pass < kServerWaitPasses && !reached; ++pass) {
    if (ProcessEvents) ProcessEvents();
    reached = done();
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(kServerWaitSliceMs));
  }
  if (OnWaiting) OnWaiting(false);
  return reached;
}

void TLocalServerControl::Error(const std::string& text) const {
  if (ShowError) ShowError(text);
}

}  // namespace palvero
