/*
 * Spawns a program with posix_spawn and tracks it by pid; Reap fills ended_ and status_ once the
 * child is collected, and KillWhen, WaitForExit and the destructor all go through it, so the child
 * is waited for once and its status kept. Conditions for KillWhen are plain callables polled about
 * once a millisecond: FileInFolderReaches scans a folder, and ReadyFifo reports data waiting in a
 * FIFO it holds open. BuiltProgram finds other binaries relative to the running test executable.
 */
#include "support/KillAtPoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace palvero::test {

namespace fs = std::filesystem;

namespace {

void PauseAMillisecond() {
  timespec pause{0, 1000000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

KillAtPoint::KillAtPoint(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         const std::string& outputFile) {
  // An empty argv leaves pid_ at -1, so Started() is false and KillWhen reports EndedFirst.
  if (argv.empty()) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingDirectory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  std::vector<char*> args;
  // The pointers refer to argv's strings, which outlive the spawn; the const_cast only fits
  // posix_spawn's char* parameter type.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, which is why argv[0] has to be absolute; on failure pid_
  // stays -1.
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  ::posix_spawn_file_actions_destroy(&actions);
}

KillAtPoint::~KillAtPoint() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

// A wait interrupted by a signal is retried, and a non-blocking wait on a running child returns 0,
// which differs from pid_ and gives false.
bool KillAtPoint::Reap(bool block) {
  if (ended_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  ended_ = true;
  // Normal exit keeps the exit code, otherwise 128 plus the signal; a SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

KillAtPoint::Outcome KillAtPoint::KillWhen(const std::function<bool()>& reached, int timeoutMs) {
  if (pid_ <= 0) return Outcome::EndedFirst;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is looked at before the end, so that a program that
    // reaches the point and ends at once still counts as reached.
    if (reached()) {
      // A program that already ended when the condition first held counts as EndedFirst; the
      // blocking reap then collects the killed child, or returns at once because ended_ is set.
      const bool running = !Reap(false);
      if (running) ::kill(pid_, SIGKILL);
      Reap(true);
      return running ? Outcome::Killed : Outcome::EndedFirst;
    }
    // The deadline is checked after this reap, so a program ending right at the deadline counts as
    // ended, not timed out.
    if (Reap(false)) return Outcome::EndedFirst;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      Reap(true);
      return Outcome::TimedOut;
    }
    PauseAMillisecond();
  }
}

// On timeout the program is left running; the destructor kills and reaps it later.
bool KillAtPoint::WaitForExit(int timeoutMs) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    PauseAMillisecond();
  }
  return true;
}

std::function<bool()> FileInFolderReaches(const fs::path& folder,
                                          std::function<bool(const std::string&)> name, uintmax_t bytes) {
  return [folder, name = std::move(name), bytes] {
    std::error_code error;
    // Listing errors, such as a folder not created yet, just yield false so polling goes on; a
    // file vanishing between listing and sizing is skipped.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!name(it->path().filename().string())) continue;
      std::error_code sizeError;
      const uintmax_t size = fs::file_size(it->path(), sizeError);
      if (!sizeError && size >= bytes) return true;
    }
    return false;
  };
}

ReadyFifo::ReadyFifo(fs::path path) : path_(std::move(path)) {
  // When mkfifo fails, fd_ stays -1 and Signalled always answers false.
  if (::mkfifo(path_.c_str(), 0600) != 0) return;
  // Opened for reading without blocking, and kept open, so that the writer
  // neither waits for a reader nor loses what it wrote.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

ReadyFifo::~ReadyFifo() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code error;
  fs::remove(path_, error);
}

std::function<bool()> ReadyFifo::Signalled() {
  return [this] {
    if (fd_ < 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    // A zero timeout keeps poll from blocking, and data left unread keeps the condition true on
    // later calls.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
  };
}

// For example, a test program at build/tests/x resolves BuiltProgram("run", "palvero-run") to
// build/run/palvero-run.
std::string BuiltProgram(const std::string& folder, const std::string& name) {
  // The test programs live in tests/ of the build tree, beside its other folders.
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / folder / name).string();
}

}  // namespace palvero::test
