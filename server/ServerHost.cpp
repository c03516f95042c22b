// The server process around TServerMain; see ServerHost.h.
#include "server/ServerHost.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "model/Option.h"
#include "platform/EventQueue.h"
#include "platform/ServiceGlue.h"
#include "platform/SingleInstance.h"
#include "server/Protocol.h"
#include "server/ServerMain.h"

namespace palvero {
namespace {

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  port = std::stoi(text);
  return port <= 65535;
}

// Whether another server, of either kind, already holds its lock. The
// standalone server also looks for the service, which locks elsewhere: at
// most one server runs on a machine.
bool AnotherServerRuns(THostKind kind, SingleInstance& instance, int& exitCode) {
  const ServerKind own = kind == THostKind::Service ? ServerKind::Service : ServerKind::Standalone;
  switch (instance.TryAcquire(own)) {
    case InstanceState::AlreadyRunning:
      exitCode = 0;
      return true;
    case InstanceState::Error:
      std::fprintf(stderr, "%s\n", instance.ErrorText().c_str());
      exitCode = 1;
      return true;
    case InstanceState::Acquired:
      break;
  }
  if (kind == THostKind::Standalone && FindRunningServer(ServerKind::Service) != 0) {
    exitCode = 0;
    return true;
  }
  return false;
}

}  // namespace

const char* HostProgramName(THostKind kind) {
  return kind == THostKind::Service ? "Palvero Service" : "Palvero Server";
}

bool ParseHostArguments(const std::vector<std::string>& arguments, THostArguments& result,
                        std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--port") {
      int port = 0;
      if (!hasValue || !ParsePort(arguments[i + 1], port)) {
        error = "--port needs a port number from 0 to 65535";
        return false;
      }
      result.Port = port;
      ++i;
    } else if (argument == "--jobs-folder") {
      if (!hasValue || arguments[i + 1].empty()) {
        error = "--jobs-folder needs a folder";
        return false;
      }
      result.JobFolder = arguments[++i];
    } else if (argument == "--allow-remote") {
      result.AllowRemote = true;
    } else if (argument == "--help" || argument == "-h") {
      result.Help = true;
    } else {
      error = "unknown argument \"" + argument + "\"";
      return false;
    }
  }
  return true;
}

void ApplyHostArguments(const THostArguments& arguments, TStartOption& start) {
  if (arguments.Port) start.ServerPort = *arguments.Port;
  if (arguments.JobFolder) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(*arguments.JobFolder, ec);
    start.JobFolder = ec ? *arguments.JobFolder : folder.lexically_normal().string();
  }
  if (arguments.AllowRemote) start.AllowRemoteAdmin = true;
}

int RunServerHost(THostKind kind, const THostArguments& arguments) {
  // Writes to a connection that a client has dropped must fail, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  SingleInstance instance;
  int exitCode = 0;
  if (AnotherServerRuns(kind, instance, exitCode)) return exitCode;

  TServerSetup setup;
  setup.Start.LoadFromRegistry();
  ApplyHostArguments(arguments, setup.Start);
  setup.ProgramName = HostProgramName(kind);
  setup.ServeConnection = MakeProtocolHandler();
  const int port = setup.Start.ServerPort;
  TServerMain server(std::move(setup));
  // Installed before start-up, so a stop asked for while the jobs load is
  // handled once the loop runs.
  StopSignalForwarder signals(server.Queue());
  if (server.Start()) {
    if (kind == THostKind::Service) NotifyServiceReady();
    std::fprintf(stderr, "%s listening on port %u, jobs folder \"%s\"\n", HostProgramName(kind),
                 static_cast<unsigned>(server.Port()), server.StartOptions().JobFolder.c_str());
  } else if (server.ExitCode() == kExitJobsFolderUnusable) {
    // The server has said why on the diagnostic output.
  } else if (server.ExitCode() == kExitPortInUse) {
    std::fprintf(stderr, "%s: port %d is already in use\n", HostProgramName(kind), port);
  } else {
    std::fprintf(stderr, "%s: could not start listening on port %d\n", HostProgramName(kind), port);
  }
  server.Run();
  if (kind == THostKind::Service) NotifyServiceStopping();
  server.Shutdown();
  return server.ExitCode();
}

}  // namespace palvero
