#include "platform/ServiceState.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "platform/Environment.h"
#include "platform/ProcessStart.h"

namespace palvero {
namespace {

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// ExecStart reads "{ path=/usr/bin/palvero-svc ; argv[]=... ; ... }".
std::string ProgramOfExecStart(const std::string& value) {
  const std::string key = "path=";
  const size_t start = value.find(key);
  if (start == std::string::npos) return {};
  const size_t from = start + key.size();
  const size_t end = value.find(" ;", from);
  return value.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int ParseStatus(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

ServiceUnitSettings ServiceUnitSettings::FromEnvironment() {
  const std::string units = EnvOrEmpty("PALVERO_UNIT_DIR");
  const std::string systemctl = EnvOrEmpty("PALVERO_SYSTEMCTL");
  return {units.empty() ? std::string("/etc/systemd/system") : units,
          systemctl.empty() ? std::string("systemctl") : systemctl};
}

bool ProgramRuns(const std::string& program) {
  if (program.find('/') != std::string::npos) return IsExecutable(program);
  std::istringstream path(EnvOrEmpty("PATH"));
  std::string folder;
  while (std::getline(path, folder, ':'))
    if (!folder.empty() && IsExecutable(folder + "/" + program)) return true;
  return false;
}

bool ServicesAvailable(const ServiceUnitSettings& settings) {
  if (!EnvOrEmpty("PALVERO_SYSTEMCTL").empty()) return ProgramRuns(settings.Systemctl);
  return IsDirectory("/run/systemd/system") && ProgramRuns(settings.Systemctl);
}

TServiceState ParseServiceShow(const std::string& output) {
  TServiceState state;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string value = WithoutTrailingBlanks(line.substr(equals + 1));
    if (name == "LoadState") state.Installed = !value.empty() && value != "not-found";
    if (name == "ActiveState") {
      state.Running = value == "active";
      state.Stopped = value == "inactive" || value == "failed";
    }
    if (name == "UnitFileState") state.Enabled = value == "enabled";
    if (name == "ExecMainStatus") state.ExitStatus = ParseStatus(value);
    if (name == "User") state.User = value;
    if (name == "ExecStart") state.Program = ProgramOfExecStart(value);
  }
  return state;
}

bool QueryServiceState(const ServiceUnitSettings& settings, TServiceState& state, std::string& error) {
  std::string output;
  int status = -1;
  const std::vector<std::string> argv{settings.Systemctl, "show",
                                      std::string("--property=") + kServiceShowProperties, kServiceUnitName};
  if (FsResult started = RunProgram(argv, output, status); !started) {
    error = "systemctl: " + started.Message;
    return false;
  }
  if (status != 0) {
    error = WithoutTrailingBlanks(output);
    if (error.empty()) error = "systemctl show failed with exit code " + std::to_string(status);
    return false;
  }
  state = ParseServiceShow(output);
  return true;
}

bool ServiceUserFromAccount(const std::string& account, std::string& user, std::string& error) {
  size_t first = account.find_first_not_of(" \t");
  size_t last = account.find_last_not_of(" \t");
  std::string name = first == std::string::npos ? std::string() : account.substr(first, last - first + 1);
  if (name.starts_with(".\\")) name.erase(0, 2);
  user.clear();
  if (name.empty() || SameAsciiNoCase(name, "LocalSystem") || name == "root") return true;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7f) {
      error = "The user account name may not hold blanks or control characters";
      return false;
    }
  }
  if (::getpwnam(name.c_str()) == nullptr) {
    error = "User account \"" + name + "\" does not exist";
    return false;
  }
  user = name;
  return true;
}

}  // namespace palvero
