// Starting the pre- and post-sync processes of a run, and short helper
// programs, without a shell. A command line is split into arguments first and
// the program is started directly, so text that lands in an argument (a job
// name, a date, a path) is passed as it stands and can never become shell
// syntax. Users who want pipes or redirections write  sh -c "..."  themselves.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/FsResult.h"

namespace palvero {

// Splits a command line into arguments.
// - Spaces and tabs outside double quotes separate arguments; runs of them
//   count as one separator.
// - A double quote starts or ends a quoted part; the quotes themselves are
//   dropped, and quoted and unquoted parts next to each other join into one
//   argument ("a b"c is  a bc). An empty pair "" outside quotes is an empty
//   argument.
// - Inside quotes, a doubled quote "" stands for one literal quote.
// - Backslashes are literal (paths and patterns keep them) except right
//   before a double quote: 2n backslashes and a quote give n backslashes and
//   the quote starts or ends a quoted part; 2n+1 backslashes and a quote give
//   n backslashes and a literal quote. So \" is a quote character and
//   "C:\dir\\" ends with one backslash.
// - Single quotes have no meaning (don't stays one word).
// - A quote left open runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// A started child process. Destroying or releasing the handle never kills the
// process: it keeps running on its own and is reaped in the background when
// it ends, so no zombie is left behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Takes charge of a child of this process that nobody else waits for.
  explicit ChildProcess(pid_t pid);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Valid() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits at most timeoutMs milliseconds (a negative value waits without a
  // limit) and tells whether the process has ended. An ended process is
  // reaped here and its exit status kept. An empty handle counts as ended.
  bool WaitFor(int timeoutMs);
  bool HasEnded() { return WaitFor(0); }
  // After the process has ended: its exit code, or 128 + the signal number
  // when a signal ended it (as shells report it). -1 before, or when the
  // status was lost because something else reaped the process.
  int ExitStatus() const { return exitStatus_; }

  // Lets go of the process without waiting or killing it; the handle is
  // empty afterwards.
  void Release();

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int exitStatus_ = -1;
};

// Called on every argument on its own after splitting (the run expands its
// path placeholders this way, so an expanded value stays one argument).
using ArgumentTransform = std::function<std::string(const std::string&)>;

// Starts argv[0] (looked up in PATH when it has no slash) with the arguments
// argv[1..], in workingDirectory (the current directory when empty), with
// stdin from /dev/null and stdout and stderr inherited. Descriptors other than
// 0..2 are not passed on, and the child starts with no blocked signals and
// default signal dispositions, in a session of its own.
// Failures carry the errno value: ENOENT for a missing program, EACCES for one
// that may not be run, ENOENT or ENOTDIR for a working directory that is not
// there (its message then names the directory), EINVAL for no arguments.
FsResult StartProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      ChildProcess& process);

// Splits commandLine (SplitCommandLine), applies transform to every argument
// when given, and starts the result with StartProgram.
FsResult StartProcess(const std::string& commandLine, const std::string& workingDirectory,
                      ChildProcess& process, const ArgumentTransform& transform = {});

// Runs argv to its end with stdout and stderr collected into output.
// exitStatus as ChildProcess::ExitStatus. The result reports only failures to
// start; a program that ran and failed is a success with exitStatus != 0.
FsResult RunProgram(const std::vector<std::string>& argv, std::string& output, int& exitStatus);

}  // namespace palvero
