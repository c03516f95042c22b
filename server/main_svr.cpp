// palvero-svr: the standalone server, run in the foreground. Ctrl+C, SIGTERM
// or a client's "StopServer" stop it after every run has ended and saved.
#include <cstdio>
#include <string>
#include <vector>

#include "server/HostHelp.h"
#include "server/ServerHost.h"

int main(int argc, char** argv) {
  using namespace palvero;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  THostArguments parsed;
  std::string error;
  if (!ParseHostArguments(arguments, parsed, error)) {
    std::fprintf(stderr, "palvero-svr: %s\n%s", error.c_str(), HostUsage("palvero-svr").c_str());
    return 2;
  }
  if (parsed.Help) {
    std::fputs(HostManual(THostKind::Standalone).c_str(), stdout);
    return 0;
  }
  if (parsed.SetPassword) return SetRemoteAccessPasswordFromInput(THostKind::Standalone);
  return RunServerHost(THostKind::Standalone, parsed);
}
