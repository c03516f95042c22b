// palvero-svc: the server as a systemd service (Type=notify). "INSTALL"
// writes and enables the unit palvero.service for this program, "UNINSTALL"
// disables and removes it, each reporting the outcome unless "SILENT" is
// given too; without them the program runs the service. "INSTALL --user
// NAME" runs the service as that user and hands it the machine-wide settings
// and the service's data folder, which it could not read otherwise.
#include <fmt/printf.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DataDirectory.h"
#include "platform/ServiceGlue.h"
#include "platform/ServiceState.h"
#include "platform/Settings.h"
#include "server/HostHelp.h"
#include "server/ServerHost.h"

namespace {

// The switches keep the forms people know from the command line of other
// systems: any letter case, with or without a leading "/", "-" or "--".
std::string SwitchWord(std::string argument) {
  size_t start = 0;
  while (start < argument.size() && start < 2 && (argument[start] == '/' || argument[start] == '-')) ++start;
  argument.erase(0, start);
  for (char& c : argument)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return argument;
}

// The account is checked before anything is written, so a bad name leaves
// the unit as it was.
bool Install(const std::string& account, std::string& error) {
  using namespace palvero;
  std::string user;
  if (!ServiceUserFromAccount(account, user, error)) return false;
  if (!InstallServiceUnit(ServiceUnitSettings::FromEnvironment(), CurrentProgramPath(), user, error))
    return false;
  if (user.empty()) return true;
  return HandOverToUser(SettingsDirectory(TRegRoot::Machine), user, error) &&
         HandOverToUser(DataDirectory(true), user, error);
}

int InstallOrUninstall(bool install, const std::string& account, bool silent) {
  using namespace palvero;
  std::string error;
  const bool done =
      install ? Install(account, error) : UninstallServiceUnit(ServiceUnitSettings::FromEnvironment(), error);
  if (!silent) {
    if (done)
      std::puts(install ? "Service installed successfully" : "Service uninstalled successfully");
    else
      std::fputs(fmt::sprintf(install ? "Service \"%s\" failed to install with error: \"%s\"\n"
                                      : "Service \"%s\" failed to uninstall with error: \"%s\"\n",
                              kServiceUnitName, error)
                     .c_str(),
                 stderr);
  }
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace palvero;
  bool install = false, uninstall = false, silent = false, hasUser = false;
  std::string account;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string word = SwitchWord(argv[i]);
    if (word == "USER" && std::string_view(argv[i]).starts_with("--") && i + 1 < argc) {
      hasUser = true;
      account = argv[++i];
    } else if (word == "INSTALL")
      install = true;
    else if (word == "UNINSTALL")
      uninstall = true;
    else if (word == "SILENT")
      silent = true;
    else
      rest.emplace_back(argv[i]);
  }
  if (install && uninstall) {
    std::fputs("palvero-svc: INSTALL and UNINSTALL exclude each other\n", stderr);
    return 2;
  }
  if (hasUser && !install) {
    std::fputs("palvero-svc: --user goes with INSTALL only\n", stderr);
    return 2;
  }
  if (install || uninstall) return InstallOrUninstall(install, account, silent);

  THostArguments parsed;
  std::string error;
  if (!ParseHostArguments(rest, parsed, error)) {
    std::fprintf(stderr, "palvero-svc: %s\n%s", error.c_str(), HostUsage("palvero-svc").c_str());
    return 2;
  }
  if (parsed.Help) {
    std::fputs(HostManual(THostKind::Service).c_str(), stdout);
    return 0;
  }
  if (parsed.SetPassword) return SetRemoteAccessPasswordFromInput(THostKind::Service);
  return RunServerHost(THostKind::Service, parsed);
}
