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
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/LocalServerSettings.h"
#include "model/Option.h"
#include "platform/CommandLine.h"
#include "platform/DataDirectory.h"
#include "platform/FileSystem.h"
#include "platform/FsResult.h"
#include "platform/ServiceGlue.h"
#include "platform/ServiceState.h"
#include "platform/Settings.h"
#include "server/HostHelp.h"
#include "server/ServerHost.h"

namespace {

// The service's own switches keep the forms people know from the command
// line of other systems: any letter case, with or without a leading "/", "-"
// or "--". Whatever else is given is the server's (ParseHostArguments) or,
// after SETTINGS, the file. The server's options are read here too, so that
// a value of theirs ("--jobs-folder /install") is never taken for a switch.
constexpr palvero::TOptionSpec kServiceOptions[] = {
    {.Name = "INSTALL", .Form = palvero::TOptionSpec::TForm::Switch},
    {.Name = "UNINSTALL", .Form = palvero::TOptionSpec::TForm::Switch},
    {.Name = "SETTINGS", .Form = palvero::TOptionSpec::TForm::Switch},
    {.Name = "SILENT", .Form = palvero::TOptionSpec::TForm::Switch},
    {.Name = "user", .TakesValue = true},
};

struct TServiceArguments {
  bool Install = false;
  bool Uninstall = false;
  bool Settings = false;
  bool Silent = false;
  std::optional<std::string> Account;  // INSTALL --user NAME
  std::vector<std::string> Rest;
};

// Hands an argument that is not the service's on as it was written: a
// server option with the value that followed it.
void PassOn(const palvero::TCommandLineItem& item, std::vector<std::string>& rest) {
  rest.push_back(item.Text);
  if (item.Kind == palvero::TCommandLineItem::TKind::Option && item.Spec->TakesValue &&
      item.Text.find('=') == std::string::npos)
    rest.push_back(item.Value);
}

TServiceArguments ParseServiceArguments(const std::vector<std::string>& arguments) {
  using namespace palvero;
  std::vector<TOptionSpec> options(std::begin(kServiceOptions), std::end(kServiceOptions));
  const std::span<const TOptionSpec> host = HostOptions();
  options.insert(options.end(), host.begin(), host.end());
  TServiceArguments parsed;
  for (const TCommandLineItem& item :
       ReadCommandLine(arguments, options, {.DoubleDashEndsOptions = false, .BareSwitches = true})) {
    const std::string_view name = item.Kind == TCommandLineItem::TKind::Option ? item.Spec->Name : "";
    if (name == "user")
      parsed.Account = item.Value;
    else if (name == "INSTALL")
      parsed.Install = true;
    else if (name == "UNINSTALL")
      parsed.Uninstall = true;
    else if (name == "SETTINGS")
      parsed.Settings = true;
    else if (name == "SILENT")
      parsed.Silent = true;
    else
      PassOn(item, parsed.Rest);
  }
  return parsed;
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

// Only the machine-wide root is written: for the service everything, else
// just the end of "RunAsService". Run through pkexec this process is root,
// and a "user's copy" here would land in root's own settings; the client
// writes its user's copy itself, with that user's rights. For the service
// the values go first and the flag last, so that a write failing half way
// leaves the server started as it was.
bool StoreSettings(const palvero::TLocalServerSettings& settings, std::string& error) {
  using namespace palvero;
  constexpr TRegRoot kMachine = TRegRoot::Machine;
  const TStartOption& start = settings.Start;
  bool stored;
  if (start.ServerMode == smService) {
    stored = start.SaveToRoot(kMachine) && (!settings.Server || settings.Server->SaveToRoot(kMachine)) &&
             (IsRunAsService() || RegWriteBool(kMachine, kRegKeyServer, "RunAsService", true));
  } else {
    stored = !IsRunAsService() || RegWriteBool(kMachine, kRegKeyServer, "RunAsService", false);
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
  const TServiceArguments service = ParseServiceArguments({argv + 1, argv + argc});
  if (service.Install + service.Uninstall + service.Settings > 1) {
    std::fputs("palvero-svc: INSTALL, UNINSTALL and SETTINGS exclude each other\n", stderr);
    return 2;
  }
  if (service.Account && !service.Install) {
    std::fputs("palvero-svc: --user goes with INSTALL only\n", stderr);
    return 2;
  }
  if (service.Install || service.Uninstall)
    return InstallOrUninstall(service.Install, service.Account.value_or(""), service.Silent);
  if (service.Settings) {
    if (service.Rest.size() > 1) {
      std::fputs("palvero-svc: SETTINGS takes one file at most\n", stderr);
      return 2;
    }
    return StoreSettingsFrom(service.Rest.empty() ? std::string() : service.Rest.front());
  }

  THostArguments parsed;
  std::string error;
  if (!ParseHostArguments(service.Rest, parsed, error)) {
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
