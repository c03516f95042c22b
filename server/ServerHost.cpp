// The server process around TServerMain; see ServerHost.h.
#include "server/ServerHost.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "model/Option.h"
#include "platform/CommandLine.h"
#include "platform/EventQueue.h"
#include "platform/ServiceGlue.h"
#include "platform/SingleInstance.h"
#include "server/Protocol.h"
#include "server/ServerMain.h"

namespace palvero {
namespace {

// The one table of options: HostOptions hands out this same array, so palvero-svc and
// ParseHostArguments agree on which options take a value; "help" also answers to "-h".
constexpr TOptionSpec kHostOptions[] = {
    {.Name = "port", .TakesValue = true},
    {.Name = "jobs-folder", .TakesValue = true},
    {.Name = "allow-remote"},
    {.Name = "set-password"},
    {.Name = "help", .Short = 'h'},
};

// Only one to five ASCII digits pass, so no sign, space or overlong text reaches std::stoi and it
// cannot overflow; "65536" is five digits and fails only at the range check, while "0" is
// accepted.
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
  // AlreadyRunning ends the process quietly with 0; Error prints the instance's reason and ends it
  // with 1.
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
  // Only the standalone kind looks for the service; any nonzero answer counts as a running service
  // and also ends the process with 0.
  if (kind == THostKind::Standalone && FindRunningServer(ServerKind::Service) != 0) {
    exitCode = 0;
    return true;
  }
  return false;
}

// One line from standard input, without its line end; nullopt at its end.
std::optional<std::string> ReadInputLine() {
  std::string line;
  // A last line without a line end still counts: nullopt comes only when the read failed with
  // nothing read, while an empty line yields an empty string.
  if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
  // Drops a trailing carriage return, so input with CRLF line ends gives the same password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The same from the terminal with the echo off, after a prompt on stderr.
std::optional<std::string> ReadHiddenLine(const char* prompt) {
  termios saved{};
  // tcgetattr fails when standard input is no terminal; the echo is then left as it is and nothing
  // is restored afterwards.
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the next prompt starts on a line of its own; TCSAFLUSH
    // discards input typed before the prompt.
    silent.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::fputs(prompt, stderr);
  std::optional<std::string> line = ReadInputLine();
  // Restored even when the read hit the end of input, so the terminal is not left silent.
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return line;
}

}  // namespace

int SetRemoteAccessPasswordFromInput(THostKind kind) {
  const char* program = kind == THostKind::Service ? "palvero-svc" : "palvero-svr";
  std::optional<std::string> password;
  if (::isatty(STDIN_FILENO)) {
    password = ReadHiddenLine("New remote access password: ");
    const std::optional<std::string> again = ReadHiddenLine("The same again: ");
    // The two lines are compared only when both were read; a missing first line is refused by the
    // check below.
    if (password && again && *password != *again) {
      std::fprintf(stderr, "%s: the two passwords differ; nothing was changed\n", program);
      return 1;
    }
  } else {
    password = ReadInputLine();
  }
  if (!password || password->empty()) {
    std::fprintf(stderr, "%s: no password was given; nothing was changed\n", program);
    return 1;
  }
  // The whole stored settings are loaded first, so that saving changes only the password.
  TStartOption start;
  start.LoadFromRegistry();
  start.SetRemoteAccessPassword(*password);
  start.SaveToRegistry();
  // The store reports no failure itself: reading back tells.
  TStartOption stored;
  // A fresh object reads the store back, so the check sees what was written rather than the copy
  // in memory.
  stored.LoadFromRegistry();
  if (!stored.VerifyRemoteAccessPassword(*password)) {
    std::fprintf(stderr, "%s: the password could not be stored\n", program);
    return 1;
  }
  std::printf("The remote access password is set; a running server takes it at its next start.\n");
  return 0;
}

std::span<const TOptionSpec> HostOptions() {
  return kHostOptions;
}

const char* HostProgramName(THostKind kind) {
  return kind == THostKind::Service ? "Palvero Service" : "Palvero Server";
}

bool ParseHostArguments(const std::vector<std::string>& arguments, THostArguments& result,
                        std::string& error) {
  using TKind = TCommandLineItem::TKind;
  // "--" is no end of the options here: the hosts take no words at all.
  for (const TCommandLineItem& item :
       ReadCommandLine(arguments, kHostOptions, {.DoubleDashEndsOptions = false})) {
    // An option whose value is missing still has its Spec, so it reaches its own branch and gets
    // that option's message; an unknown option or a plain word has an empty name and falls to the
    // last branch.
    const bool known = item.Kind == TKind::Option || item.Kind == TKind::MissingValue;
    const std::string_view name = known ? item.Spec->Name : std::string_view();
    const bool hasValue = item.Kind == TKind::Option;
    if (name == "port") {
      int port = 0;
      if (!hasValue || !ParsePort(item.Value, port)) {
        error = "--port needs a port number from 0 to 65535";
        return false;
      }
      // A repeated option simply overwrites, so its last value wins.
      result.Port = port;
    } else if (name == "jobs-folder") {
      if (!hasValue || item.Value.empty()) {
        error = "--jobs-folder needs a folder";
        return false;
      }
      result.JobFolder = item.Value;
    } else if (name == "allow-remote") {
      result.AllowRemote = true;
    } else if (name == "set-password") {
      result.SetPassword = true;
    } else if (name == "help") {
      result.Help = true;
    } else {
      error = "unknown argument \"" + item.Text + "\"";
      return false;
    }
  }
  return true;
}

void ApplyHostArguments(const THostArguments& arguments, TStartOption& start) {
  if (arguments.Port) start.ServerPort = *arguments.Port;
  if (arguments.JobFolder) {
    std::error_code ec;
    // Resolved against the current directory; on failure the given text is kept as it is.
    // lexically_normal then folds "." and "..", so "jobs/../data" becomes "<cwd>/data".
    const std::filesystem::path folder = std::filesystem::absolute(*arguments.JobFolder, ec);
    start.JobFolder = ec ? *arguments.JobFolder : folder.lexically_normal().string();
  }
  // The flag can only turn remote administration on; without it the stored setting stays.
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
  // Taken before setup is moved into the server, for the failure messages below.
  const int port = setup.Start.ServerPort;
  TServerMain server(std::move(setup));
  // Installed before start-up, so a stop asked for while the jobs load is
  // handled once the loop runs.
  StopSignalForwarder signals(server.Queue());
  // After a failed Start, Run still runs: Start has posted a stop, so Run returns at once and
  // Shutdown and the exit code follow as usual.
  if (server.Start()) {
    if (!instance.MarkListening())
      std::fprintf(stderr, "%s: cannot write \"%s\"\n", HostProgramName(kind), instance.LockPath().c_str());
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
  // Sent before Shutdown, so systemd knows the service is stopping while the runs are stopped and
  // waited for.
  if (kind == THostKind::Service) NotifyServiceStopping();
  server.Shutdown();
  return server.ExitCode();
}

}  // namespace palvero
