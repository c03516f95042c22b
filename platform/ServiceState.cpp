/*
 * Answers questions about palvero.service by running systemctl and reading what it prints, and
 * checks account names and job folders before they reach the unit.
 * ServiceUnitSettings::FromEnvironment picks the unit folder and the systemctl to run, and
 * ServicesAvailable and ProgramRuns decide whether that systemctl can be started.
 * QueryServiceState runs one "systemctl show" and hands its output to ParseServiceShow.
 * ServiceUserFromAccount turns a client's account name into the "User=" value.
 * ServiceJobFolderProblem judges a job folder by the account's uid and groups (FindAccount)
 * against the permission bits (BitsAllow), and yields to any access list it finds.
 */
#include "platform/ServiceState.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/DataDirectory.h"
#include "platform/Environment.h"
#include "platform/ProcessStart.h"

namespace palvero {
namespace {

// S_ISREG is needed because access(X_OK) also succeeds on a directory with its search bit set;
// stat follows symlinks, so a link to an executable counts.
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
  // For "{ path=/usr/bin/palvero-svc ; argv[]=... }" the text between "path=" and " ;" gives
  // "/usr/bin/palvero-svc"; without " ;" the rest of the value is taken.
  const std::string key = "path=";
  const size_t start = value.find(key);
  if (start == std::string::npos) return {};
  const size_t from = start + key.size();
  const size_t end = value.find(" ;", from);
  return value.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Empty or non-numeric text gives 0, the same as the field's default; stoi stops at the first
// non-digit, so "3x" gives 3.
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
  // A name holding a slash is checked as given, relative to the working folder, and is never
  // searched in PATH.
  if (program.find('/') != std::string::npos) return IsExecutable(program);
  std::istringstream path(EnvOrEmpty("PATH"));
  std::string folder;
  // Empty PATH entries are skipped rather than read as the working folder.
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
    // An empty LoadState also counts as not installed.
    if (name == "LoadState") state.Installed = !value.empty() && value != "not-found";
    if (name == "ActiveState") {
      // States such as "activating" or "deactivating" leave both Running and Stopped false.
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
  // A failed start means systemctl could not be launched at all; a nonzero status means it ran and
  // refused, and its captured output becomes the error.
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
  // For "  .\alice " the trimming gives ".\alice" and this step gives "alice".
  if (name.starts_with(".\\")) name.erase(0, 2);
  user.clear();
  // "LocalSystem" is matched without regard to case, "root" only exactly.
  if (name.empty() || SameAsciiNoCase(name, "LocalSystem") || name == "root") return true;
  for (unsigned char c : name) {
    // Reading as unsigned char lets bytes of 0x80 and above through, while space, tab and every
    // other control byte are rejected.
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

namespace {

// An account as the permission bits see it.
struct TAccount {
  uid_t Uid = 0;
  std::vector<gid_t> Groups;
};

bool FindAccount(const std::string& user, TAccount& account) {
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) return false;
  account.Uid = entry->pw_uid;
  int count = 16;
  account.Groups.resize(static_cast<size_t>(count));
  // getgrouplist returns -1 when the buffer is too small and stores the count it needs: for 20
  // groups the first call fails with count 20, the vector grows to 21, and the second call
  // succeeds and sets count to 20.
  while (::getgrouplist(user.c_str(), entry->pw_gid, account.Groups.data(), &count) < 0) {
    // count now holds the number needed.
    account.Groups.resize(static_cast<size_t>(count) + 1);
    count = static_cast<int>(account.Groups.size());
  }
  account.Groups.resize(static_cast<size_t>(count));
  return true;
}

// Whether the bits of `info` give `account` all of `wanted` (rwx as for
// "others": 4, 2, 1).
bool BitsAllow(const struct stat& info, const TAccount& account, mode_t wanted) {
  // Uid 0 passes every check, as root does for the kernel.
  if (account.Uid == 0) return true;
  mode_t granted = info.st_mode & S_IRWXO;
  // Only one class applies, as in the kernel: an owner gets the owner bits even when group or
  // other bits grant more. For mode 0750 seen by a group member, (0750 & 070) >> 3 is 5, so wanted
  // 07 fails.
  if (info.st_uid == account.Uid)
    granted = (info.st_mode & S_IRWXU) >> 6;
  else if (std::find(account.Groups.begin(), account.Groups.end(), info.st_gid) != account.Groups.end())
    granted = (info.st_mode & S_IRWXG) >> 3;
  return (granted & wanted) == wanted;
}

bool HasAccessList(const std::filesystem::path& path) {
  // A size above zero means an access list is present; a missing attribute or any error gives
  // false.
  return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const std::filesystem::path relative = inner.lexically_relative(outer);
  // For "/srv/palvero/jobs" inside "/srv/palvero" the relative path is "jobs", which counts as
  // within; "/srv/other" gives "../other", which does not. Equal paths give ".", which also counts
  // as within.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string ServiceJobFolderProblem(const std::string& user, const std::string& folder) {
  namespace fs = std::filesystem;
  TAccount account;
  // Root needs no checks.
  if (user.empty()) return {};
  if (!FindAccount(user, account)) return "User account \"" + user + "\" does not exist";
  const fs::path path = fs::path(folder).lexically_normal();
  const std::string dataFolder = DataDirectory(true);
  // A relative folder is not judged here and reports no problem.
  if (!path.is_absolute() || Within(path, fs::path(dataFolder).lexically_normal())) return {};
  auto problem = [&](const std::string& why) {
    return "The service's account \"" + user + "\" cannot keep its jobs in \"" + folder + "\": " + why +
           ". Choose a job folder of that account or one inside \"" + dataFolder +
           "\", or run the service under the LocalSystem account.";
  };
  // The folder, or where the server would make it.
  fs::path existing = path;
  struct stat info {};
  // The walk stops at "/", which has no relative part; if even "/" cannot be read, info stays
  // zeroed and fails the folder test below.
  while (::stat(existing.c_str(), &info) != 0 && existing.has_relative_path())
    existing = existing.parent_path();
  if (!S_ISDIR(info.st_mode)) return problem("\"" + existing.string() + "\" is not a folder");
  // The folder must be the account's own and grant it rwx, unless an access list may say
  // otherwise.
  if ((info.st_uid != account.Uid || !BitsAllow(info, account, 07)) && !HasAccessList(existing))
    return problem("\"" + existing.string() + "\" does not belong to it");
  // Each folder up to "/" needs the search bit for the account; one that cannot be read ends the
  // walk without a problem.
  for (fs::path above = existing; above.has_relative_path();) {
    above = above.parent_path();
    if (::stat(above.c_str(), &info) != 0) break;
    if (!BitsAllow(info, account, 01) && !HasAccessList(above))
      return problem("it may not open \"" + above.string() + "\"");
  }
  return {};
}

}  // namespace palvero
