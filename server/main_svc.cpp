// palvero-svc: the server as a systemd service (Type=notify). "INSTALL"
// writes and enables the unit palvero.service for this program, "UNINSTALL"
// disables and removes it, each reporting the outcome unless "SILENT" is
// given too; without them the program runs the service. "INSTALL --user
// NAME" runs the service as that user and hands it the machine-wide settings
// and the service's data folder, which it could not read otherwise.
// "SETTINGS [FILE]" stores the local server's settings read from FILE (or
// standard input) in the machine-wide root; the desktop client runs it
// through pkexec when its user may not write there.
#include <fmt/printf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/LocalServerSettings.h"
#include "model/Option.h"
#include "platform/DataDirectory.h"
#include "platform/FileSystem.h"
#include "platform/FsResult.h"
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

// The settings document is small; more than this is not one.
constexpr size_t kMaxSettingsInput = 1 << 20;

bool ReadStandardInput(std::string& text, std::string& error) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("Cannot read the settings from standard input: ") + std::strerror(errno);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxSettingsInput) {
      error =
          "The settings on standard input are larger than " + std::to_string(kMaxSettingsInput) + " bytes";
      return false;
    }
  }
}

// A service running as a user reads its settings with that user's rights.
bool HandSettingsToServiceUser(std::string& error) {
  using namespace palvero;
  const ServiceUnitSettings unit = ServiceUnitSettings::FromEnvironment();
  TServiceState state;
  if (!ServicesAvailable(unit) || !QueryServiceState(unit, state, error) || !state.Installed ||
      state.User.empty() || state.User == "root") {
    error.clear();
    return true;
  }
  return HandOverToUser(SettingsDirectory(TRegRoot::Machine), state.User, error);
}

// Only what belongs in the machine-wide root is written: for the service
// everything, else just the end of "RunAsService"; the client writes the
// rest under its own user's root, where it has the rights.
bool StoreSettings(const palvero::TLocalServerSettings& settings, std::string& error) {
  using namespace palvero;
  const TStartOption& start = settings.Start;
  bool stored;
  if (start.ServerMode == smService) {
    stored = start.SaveToRegistry() && (!settings.Server || settings.Server->SaveToRegistry());
  } else {
    stored = !IsRunAsService() || RegWriteBool(TRegRoot::Machine, kRegKeyServer, "RunAsService", false);
  }
  if (!stored) {
    error = "Could not store the settings in " + LastSettingsWriteError();
    return false;
  }
  return start.ServerMode != smService || HandSettingsToServiceUser(error);
}

int StoreSettingsFrom(const std::string& file) {
  using namespace palvero;
  std::string text, error;
  if (file.empty()) {
    ReadStandardInput(text, error);
  } else if (std::optional<std::string> read = ReadRegularFile(file, kMaxSettingsInput)) {
    text = std::move(*read);
  } else {
    error = "Cannot read the settings from \"" + file + "\": " + SystemErrorText(errno != 0 ? errno : EINVAL);
  }
  TLocalServerSettings settings;
  if (error.empty() && !settings.FromText(text, error))
    error = "The settings " + std::string(file.empty() ? "on standard input" : "in \"" + file + "\"") +
            " are not usable: " + error;
  if (error.empty() && StoreSettings(settings, error)) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace palvero;
  bool install = false, uninstall = false, settings = false, silent = false, hasUser = false;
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
    else if (word == "SETTINGS")
      settings = true;
    else if (word == "SILENT")
      silent = true;
    else
      rest.emplace_back(argv[i]);
  }
  if (install + uninstall + settings > 1) {
    std::fputs("palvero-svc: INSTALL, UNINSTALL and SETTINGS exclude each other\n", stderr);
    return 2;
  }
  if (hasUser && !install) {
    std::fputs("palvero-svc: --user goes with INSTALL only\n", stderr);
    return 2;
  }
  if (install || uninstall) return InstallOrUninstall(install, account, silent);
  if (settings) {
    if (rest.size() > 1) {
      std::fputs("palvero-svc: SETTINGS takes one file at most\n", stderr);
      return 2;
    }
    return StoreSettingsFrom(rest.empty() ? std::string() : rest.front());
  }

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
