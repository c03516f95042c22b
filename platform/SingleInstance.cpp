#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/Environment.h"
#include "platform/FsResult.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// A folder of lock files must be a real directory that only its owner (this
// user, or root for the machine-wide one) can write to; otherwise another
// user could plant or hold the lock file.
bool CheckFolder(const std::string& dir, bool privateFolder, std::string& error) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    error = "Cannot use \"" + dir + "\": " + SystemErrorText(errno);
    return false;
  }
  const uid_t me = ::geteuid();
  bool ok = S_ISDIR(st.st_mode) && (st.st_uid == me || (!privateFolder && st.st_uid == 0));
  if (privateFolder)
    ok = ok && (st.st_mode & 0777) == 0700;
  else
    ok = ok && (st.st_mode & 022) == 0;
  if (!ok)
    error = "Refusing to use \"" + dir + "\": it is not a directory of this user that only it may write to";
  return ok;
}

bool MakeFolder(const std::string& dir, mode_t mode, std::string& error) {
  // A new folder gets its mode exactly, whatever the umask; CheckFolder
  // verifies the outcome.
  if (::mkdir(dir.c_str(), mode) == 0) {
    (void)::chmod(dir.c_str(), mode);
    return true;
  }
  if (errno == EEXIST) return true;
  error = "Cannot create \"" + dir + "\": " + SystemErrorText(errno);
  return false;
}

// The lock file holds the holder's process id, then " listening" once its
// port is open.
constexpr std::string_view kListeningMark = " listening";

struct LockContents {
  pid_t Pid = 0;
  bool Listening = false;
};

LockContents ReadLockContents(int fd) {
  char buffer[64];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return {};
  buffer[n] = '\0';
  char* end = nullptr;
  const long value = std::strtol(buffer, &end, 10);
  if (end == buffer || value <= 0) return {};
  return {static_cast<pid_t>(value), std::string_view(end).starts_with(kListeningMark)};
}

bool WriteLockContents(int fd, bool listening) {
  const std::string text = std::to_string(::getpid()) + (listening ? std::string(kListeningMark) : "") + "\n";
  return ::ftruncate(fd, 0) == 0 &&
         ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// What the lock file of kind says, when another process holds its lock.
LockContents ReadHeldLock(ServerKind kind) {
  std::string error;
  const std::string path = ServerLockPath(kind, false, error);
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  LockContents contents;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) contents = ReadLockContents(fd);
  }
  ::close(fd);
  return contents.Pid == ::getpid() ? LockContents{} : contents;
}

}  // namespace

std::string ServerLockPath(ServerKind kind, bool create, std::string& error) {
  error.clear();
  if (const std::string home = EnvOrEmpty("PALVERO_HOME"); !home.empty()) {
    std::error_code ec;
    if (create) fs::create_directories(home, ec);
    if (ec) {
      error = "Cannot create \"" + home + "\": " + ec.message();
      return {};
    }
    return home + "/server.lock";
  }
  std::string dir;
  bool privateFolder = true;
  if (kind == ServerKind::Service) {
    dir = "/run/palvero";
    privateFolder = false;
  } else if (std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
             !runtime.empty() && runtime.front() == '/') {
    dir = runtime + "/palvero";
  } else {
    dir = "/tmp/palvero-" + std::to_string(::geteuid());
  }
  if (create && !MakeFolder(dir, privateFolder ? 0700 : 0755, error)) return {};
  if (!CheckFolder(dir, privateFolder, error)) return {};
  return dir + "/server.lock";
}

InstanceState SingleInstance::TryAcquire(ServerKind kind) {
  Release();
  runningPid_ = 0;
  path_ = ServerLockPath(kind, true, error_);
  if (path_.empty()) return InstanceState::Error;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "Cannot open \"" + path_ + "\": " + SystemErrorText(errno);
    return InstanceState::Error;
  }
  // Readable and writable by the owner whatever the umask, so the next start
  // and the client can open it again.
  (void)::fchmod(fd, 0600);
  // FindRunningServer probes with a shared lock held for an instant; a few
  // tries keep such a probe from passing for a running server.
  int rc = -1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) == 0 || errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (rc != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK) runningPid_ = ReadLockContents(fd).Pid;
    ::close(fd);
    if (code == EWOULDBLOCK) return InstanceState::AlreadyRunning;
    error_ = "Cannot lock \"" + path_ + "\": " + SystemErrorText(code);
    return InstanceState::Error;
  }
  if (!WriteLockContents(fd, false)) {
    error_ = "Cannot write \"" + path_ + "\": " + SystemErrorText(errno);
    ::close(fd);
    return InstanceState::Error;
  }
  fd_ = fd;
  return InstanceState::Acquired;
}

bool SingleInstance::MarkListening() {
  return fd_ >= 0 && WriteLockContents(fd_, true);
}

void SingleInstance::Release() {
  if (fd_ < 0) return;
  // The file stays: removing it would let a starting server lock a fresh
  // file while another one still holds the old, unlinked one.
  (void)!::ftruncate(fd_, 0);
  ::close(fd_);
  fd_ = -1;
}

pid_t FindRunningServer(ServerKind kind) {
  return ReadHeldLock(kind).Pid;
}

pid_t FindListeningServer(ServerKind kind) {
  const LockContents contents = ReadHeldLock(kind);
  return contents.Listening ? contents.Pid : 0;
}

bool IsPalveroServerProcess(pid_t pid) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  std::error_code ec;
  std::string exe = fs::read_symlink(proc + "/exe", ec).string();
  if (ec) return false;
  // A server whose program file was replaced by an update still counts.
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  const std::string name = fs::path(exe).filename().string();
  return name == "palvero-svr" || name == "palvero-svc";
}

}  // namespace palvero
