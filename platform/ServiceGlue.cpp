#include "platform/ServiceGlue.h"

#include <pwd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FsResult.h"
#include "platform/ProcessStart.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// ExecStart takes a command line of its own syntax: % starts a specifier and
// whitespace splits words, so a path is quoted and escaped when it needs it.
std::string ExecStartWord(const std::string& path) {
  bool needsQuotes = false;
  std::string escaped;
  for (char c : path) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == ' ' || c == '\t' || c == '\\' || c == '"' || c == '\'' || c == ';') needsQuotes = true;
    escaped += c;
  }
  return needsQuotes ? "\"" + escaped + "\"" : escaped;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

bool RunSystemctl(const ServiceUnitSettings& settings, const std::vector<std::string>& args,
                  std::string& error) {
  std::vector<std::string> argv{settings.Systemctl};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string shown = "systemctl";
  for (const std::string& arg : args) shown += " " + arg;
  std::string output;
  int status = -1;
  if (FsResult started = RunProgram(argv, output, status); !started) {
    error = shown + ": " + started.Message;
    return false;
  }
  if (status == 0) return true;
  error = shown + " failed with exit code " + std::to_string(status);
  if (const std::string text = Trimmed(output); !text.empty()) error += ": " + text;
  return false;
}

bool Notify(const char* state) {
  return ::sd_notify(0, state) > 0;
}

}  // namespace

bool NotifyServiceReady() {
  return Notify("READY=1");
}
bool NotifyServiceStopping() {
  return Notify("STOPPING=1");
}

std::string ServiceUnitText(const std::string& serviceProgram, const std::string& user) {
  return "[Unit]\n"
         "Description=Palvero Service\n"
         "Documentation=man:palvero-svc(8)\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         ExecStartWord(serviceProgram) + "\n" + (user.empty() ? std::string() : "User=" + user + "\n") +
         "Restart=on-failure\n"
         // Exit code 100 means the port is taken, 101 that the jobs folder
         // cannot be used: restarting cannot help.
         "RestartPreventExitStatus=100 101\n"
         // Each client holds a descriptor; the server caps its connections at
         // half the limit, and keeps the rest for the runs.
         "LimitNOFILE=65536\n"
         // A stop is SIGTERM to the server alone: it cancels its runs and waits
         // until each has written its log and job file, while the pre- and
         // post-sync processes it waits for go on. Whatever is left once it
         // has ended, or after an hour, is killed.
         "KillMode=mixed\n"
         "TimeoutStopSec=1h\n"
         // Confinement that leaves every folder and device a job, or its pre-
         // and post-sync processes, may name reachable and writable: no
         // ProtectSystem, ProtectHome, PrivateDevices or ProtectClock (which
         // narrows the devices as well), and set-user-ID files may be copied.
         "NoNewPrivileges=yes\n"
         "PrivateTmp=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectHostname=yes\n"
         "RestrictRealtime=yes\n"
         "LockPersonality=yes\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string CurrentProgramPath() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

bool InstallServiceUnit(const ServiceUnitSettings& settings, const std::string& serviceProgram,
                        const std::string& user, std::string& error) {
  error.clear();
  if (serviceProgram.empty() || serviceProgram.front() != '/') {
    error = "The service program path \"" + serviceProgram + "\" is not absolute";
    return false;
  }
  if (::access(serviceProgram.c_str(), X_OK) != 0) {
    error = "\"" + serviceProgram + "\": " + SystemErrorText(errno);
    return false;
  }
  const std::string path = settings.UnitFilePath();
  if (!WriteFileAtomically(path, ServiceUnitText(serviceProgram, user), 0644)) {
    error = "Cannot write \"" + path + "\": " + SystemErrorText(errno != 0 ? errno : EIO);
    return false;
  }
  return RunSystemctl(settings, {"daemon-reload"}, error) &&
         RunSystemctl(settings, {"enable", kServiceUnitName}, error);
}

bool UninstallServiceUnit(const ServiceUnitSettings& settings, std::string& error) {
  error.clear();
  const std::string path = settings.UnitFilePath();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  if (!RunSystemctl(settings, {"disable", kServiceUnitName}, error)) return false;
  if (!fs::remove(path, ec) && ec) {
    error = "Cannot remove \"" + path + "\": " + ec.message();
    return false;
  }
  return RunSystemctl(settings, {"daemon-reload"}, error);
}

bool HandOverToUser(const std::string& path, const std::string& user, std::string& error) {
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    error = "User account \"" + user + "\" does not exist";
    return false;
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  auto give = [&](const fs::path& item) {
    if (::lchown(item.c_str(), entry->pw_uid, entry->pw_gid) == 0) return true;
    error = "Cannot hand \"" + item.string() + "\" over to " + user + ": " + SystemErrorText(errno);
    return false;
  };
  if (!give(path)) return false;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return true;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (!give(it->path())) return false;
  if (ec) error = "Cannot hand \"" + path + "\" over to " + user + ": " + ec.message();
  return !ec;
}

}  // namespace palvero
