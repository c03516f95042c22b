#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

extern char** environ;

namespace palvero {
namespace {

// How a run of backslashes right before a double quote resolves: half of them
// are kept, and an odd one out turns the quote into a literal character.
struct BackslashRun {
  size_t Kept;
  bool QuoteIsLiteral;
};

BackslashRun ResolveBackslashes(size_t count) {
  return {count / 2, count % 2 == 1};
}

class Splitter {
 public:
  explicit Splitter(const std::string& text) : text_(text) {}

  std::vector<std::string> Run() {
    while (pos_ < text_.size()) Step();
    Flush();
    return std::move(args_);
  }

 private:
  void Step() {
    const char c = text_[pos_];
    if (c == '\\') return Backslashes();
    if (c == '"') return Quote();
    if (!quoted_ && (c == ' ' || c == '\t')) {
      Flush();
      ++pos_;
      return;
    }
    current_ += c;
    started_ = true;
    ++pos_;
  }

  void Backslashes() {
    size_t count = 0;
    while (pos_ < text_.size() && text_[pos_] == '\\') ++count, ++pos_;
    started_ = true;
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      current_.append(count, '\\');
      return;
    }
    const BackslashRun run = ResolveBackslashes(count);
    current_.append(run.Kept, '\\');
    if (run.QuoteIsLiteral) {
      current_ += '"';
      ++pos_;
    }
    // An even run leaves the quote to Quote() on the next step.
  }

  void Quote() {
    started_ = true;
    if (quoted_ && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
      current_ += '"';
      pos_ += 2;
      return;
    }
    quoted_ = !quoted_;
    ++pos_;
  }

  void Flush() {
    if (started_) args_.push_back(std::move(current_));
    current_.clear();
    started_ = false;
  }

  const std::string& text_;
  size_t pos_ = 0;
  bool quoted_ = false;
  bool started_ = false;
  std::string current_;
  std::vector<std::string> args_;
};

void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the ended process stays a zombie until the server
    // exits; that is still better than blocking the run.
  }
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

FsResult CheckWorkingDirectory(const std::string& dir) {
  struct stat st {};
  int code = 0;
  if (::stat(dir.c_str(), &st) != 0)
    code = errno;
  else if (!S_ISDIR(st.st_mode))
    code = ENOTDIR;
  if (code == 0) return {};
  return {code, "Working directory \"" + dir + "\": " + SystemErrorText(code)};
}

// Starts argv; outputFd >= 0 becomes the child's stdout and stderr.
FsResult Spawn(const std::vector<std::string>& argv, const std::string& workingDirectory, int outputFd,
               pid_t& pid) {
  if (argv.empty()) return FsResult::FromCode(EINVAL);
  if (!workingDirectory.empty())
    if (FsResult check = CheckWorkingDirectory(workingDirectory); !check) return check;

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  if (!workingDirectory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  }
  // The server's sockets and lock file must not live on in a process that may
  // outlast it: a leftover listening socket would keep the next server from
  // binding its port.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The server blocks or catches signals for its own shut-down; the program
  // must start with the defaults so it can be stopped the usual way.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return FsResult::FromCode(rc);
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  return Splitter(commandLine).Run();
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
  // Without pidfds (old kernels) WaitFor falls back to polling waitpid.
  // (The C library's own wrapper header lacks C linkage in some versions.)
  if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  Release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      ended_(std::exchange(other.ended_, false)),
      exitStatus_(std::exchange(other.exitStatus_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ended_ = std::exchange(other.ended_, false);
    exitStatus_ = std::exchange(other.exitStatus_, -1);
  }
  return *this;
}

bool ChildProcess::Reap(bool block) {
  int status = 0;
  pid_t rc;
  do rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (rc < 0 && errno == EINTR);
  if (rc == pid_) {
    exitStatus_ = DecodeStatus(status);
    ended_ = true;
  } else if (rc < 0) {
    // ECHILD: someone else reaped it (SIGCHLD ignored); it has ended.
    ended_ = true;
  }
  return ended_;
}

bool ChildProcess::WaitFor(int timeoutMs) {
  if (!Valid() || ended_) return true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // Milliseconds left, rounded up so the wait is never shorter than asked.
  auto remaining = [&] {
    if (timeoutMs < 0) return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  };
  for (;;) {
    if (Reap(false)) return true;
    const int left = remaining();
    if (left == 0) return false;
    if (pidfd_ >= 0) {
      pollfd fd{pidfd_, POLLIN, 0};
      if (::poll(&fd, 1, left) < 0 && errno != EINTR) return Reap(false);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 || left > 10 ? 10 : left));
    }
  }
}

void ChildProcess::Release() {
  if (pid_ > 0 && !ended_ && !Reap(false)) ReapInBackground(pid_);
  if (pidfd_ >= 0) ::close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
  ended_ = false;
  exitStatus_ = -1;
}

FsResult StartProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      ChildProcess& process) {
  process.Release();
  pid_t pid = -1;
  FsResult result = Spawn(argv, workingDirectory, -1, pid);
  if (result) process = ChildProcess(pid);
  return result;
}

FsResult StartProcess(const std::string& commandLine, const std::string& workingDirectory,
                      ChildProcess& process, const ArgumentTransform& transform) {
  std::vector<std::string> argv = SplitCommandLine(commandLine);
  if (transform)
    for (std::string& arg : argv) arg = transform(arg);
  return StartProgram(argv, workingDirectory, process);
}

FsResult RunProgram(const std::vector<std::string>& argv, std::string& output, int& exitStatus) {
  output.clear();
  exitStatus = -1;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return FsResult::FromErrno();
  pid_t pid = -1;
  FsResult result = Spawn(argv, std::string(), pipeFds[1], pid);
  ::close(pipeFds[1]);
  if (result) {
    ChildProcess child(pid);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
      if (n > 0)
        output.append(buffer, static_cast<size_t>(n));
      else if (errno != EINTR)
        break;
    }
    child.WaitFor(-1);
    exitStatus = child.ExitStatus();
  }
  ::close(pipeFds[0]);
  return result;
}

}  // namespace palvero
