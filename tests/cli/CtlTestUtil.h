// Running programs from the command-line tests: the built palvero-ctl (and
// palvero-svr) as child processes with their output captured, on pipes or
// on a pseudo-terminal, and the real server fixture they talk to.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace palvero::test {

// Safety bound of every wait on a child: a hanging program fails the test
// instead of hanging it. No test depends on this time.
inline constexpr int kChildWaitMs = 60000;

struct ChildResult {
  int ExitCode = -1;  // 128 + signal when killed by one
  std::string Out;
  std::string Err;
};

// A child process with its standard output and error on pipes (or both on
// a pseudo-terminal). Its standard input is a pipe the test can write to
// (or the terminal).
class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> Environment;  // added to (or replacing in) ours
    std::vector<std::string> Unset;                  // taken out of ours
    bool Terminal = false;                           // all three on one pseudo-terminal
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options) {
    std::vector<std::string> environment = BuildEnvironment(options);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (options.Terminal) {
      StartOnTerminal(argv, envp);
    } else {
      StartOnPipes(argv, envp);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Write(const std::string& text) {
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (in_ >= 0 && in_ != out_) ::close(in_);
    if (in_ != out_) in_ = -1;
  }
  void Signal(int signal) { ::kill(pid_, signal); }

  // Reads until the collected stdout (terminal: all output) or stderr holds
  // `text`; false when the child's output ended first.
  bool WaitForOutput(const std::string& text, bool onStderr = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildWaitMs);
    for (;;) {
      const std::string& collected = onStderr ? result_.Err : result_.Out;
      if (collected.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (!ReadSome(200) && out_ < 0 && err_ < 0) return collected.find(text) != std::string::npos;
    }
  }

  // Reads everything to the end and waits for the exit.
  ChildResult Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildWaitMs);
    while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < deadline) ReadSome(200);
    if (out_ >= 0 || err_ >= 0) {
      ADD_FAILURE() << "the child did not end its output in time";
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    result_.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
  }

  const ChildResult& Collected() const { return result_; }

 private:
  static std::vector<std::string> BuildEnvironment(const Options& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      bool dropped = options.Environment.count(name) > 0;
      for (const std::string& unset : options.Unset) dropped = dropped || unset == name;
      if (!dropped) environment.push_back(text);
    }
    for (const auto& [name, value] : options.Environment) environment.push_back(name + "=" + value);
    return environment;
  }

  void StartOnPipes(std::vector<char*>& argv, std::vector<char*>& envp) {
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The test runs threads with their own signal masks; the child starts
    // with the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ASSERT_EQ(rc, 0) << std::strerror(rc);
  }

  void StartOnTerminal(std::vector<char*>& argv, std::vector<char*>& envp) {
    int master = -1;
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 50;
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    in_ = out_ = master;
  }

  // Takes what is there within timeoutMs; false when nothing came.
  bool ReadSome(int timeoutMs) {
    pollfd fds[2];
    int count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    if (count == 0) return false;
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready <= 0) return false;
    bool got = false;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      const bool isOut = fds[i].fd == out_;
      if (n > 0) {
        (isOut ? result_.Out : result_.Err).append(buffer, static_cast<std::size_t>(n));
        got = true;
        continue;
      }
      // End of output (a terminal reports EIO once the child is gone).
      if (isOut) {
        if (out_ == in_) in_ = -1;
        ::close(out_);
        out_ = -1;
      } else {
        ::close(err_);
        err_ = -1;
      }
    }
    return got;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ChildResult result_;
};

}  // namespace palvero::test
