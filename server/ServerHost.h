// The process around a server: the command line of both server programs,
// the single-instance lock, the start settings with the command line's
// overrides, stop signals, the service manager's notices and the exit code.
// palvero-svr (standalone, in the foreground) and palvero-svc (run by
// systemd) differ only in the kind passed here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace palvero {

class TStartOption;

enum class THostKind { Standalone, Service };

// The program's own name in run logs: "Palvero Server" or "Palvero Service".
const char* HostProgramName(THostKind kind);

// Command-line overrides of the stored start settings, for this process only.
struct THostArguments {
  std::optional<int> Port;               // --port N (0 to 65535; 0: any free port)
  std::optional<std::string> JobFolder;  // --jobs-folder DIR
  bool AllowRemote = false;              // --allow-remote
  bool SetPassword = false;              // --set-password
  bool Help = false;                     // --help
};

// The options ParseHostArguments knows, for palvero-svc, which reads them
// among its own switches so that no value of theirs is taken for a switch.
std::span<const TOptionSpec> HostOptions();

// Parses the overrides; false with a reason in `error` for anything else.
bool ParseHostArguments(const std::vector<std::string>& arguments, THostArguments& result,
                        std::string& error);

// The stored start settings with the overrides applied. A relative jobs
// folder given on the command line is taken from the current directory.
void ApplyHostArguments(const THostArguments& arguments, TStartOption& start);

// Runs one server process to its end and returns the exit code: 0 after a
// stop (or at once when another server of the kind already runs), 100 when
// the port is taken, 1 on other start-up failures. SIGTERM and SIGINT stop
// it like the "StopServer" command. The service tells systemd READY=1 once
// it listens and has loaded its jobs, and STOPPING=1 when it begins to stop.
int RunServerHost(THostKind kind, const THostArguments& arguments);

// --set-password: reads a new remote access password (twice without echo
// from a terminal, else the first line of standard input), stores its hash
// with the start settings and returns the exit code: 0 once it is stored,
// 1 when it is empty, mistyped or could not be stored.
int SetRemoteAccessPasswordFromInput(THostKind kind);

}  // namespace palvero
