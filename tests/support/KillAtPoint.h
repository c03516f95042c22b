// Kills a program at a moment a test chooses, for crash tests: the program
// (palvero-run, palvero-svr, any other) is started, a condition the test can
// observe from outside is polled (a file growing past a size, a readiness
// line in a FIFO, a log line), and the instant it holds the program gets
// SIGKILL, with no chance to clean up. The wait is bounded and never a
// guessed sleep: what the test asserts afterwards is what the program left
// at that point.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace palvero::test {

class KillAtPoint {
 public:
  // Starts argv[0] (an absolute path) with its arguments in
  // `workingDirectory` (the current one when empty), stdin from /dev/null,
  // stdout and stderr to `outputFile` (discarded when empty).
  explicit KillAtPoint(const std::vector<std::string>& argv, const std::string& workingDirectory = "",
                       const std::string& outputFile = "");
  // A process still running is killed and reaped.
  ~KillAtPoint();
  KillAtPoint(const KillAtPoint&) = delete;
  KillAtPoint& operator=(const KillAtPoint&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  enum class Outcome {
    Killed,      // the condition held while the program ran; it was killed
    EndedFirst,  // the program ended before the condition held
    TimedOut     // neither within the time; the program was killed
  };
  // Polls `reached` about every millisecond, at most timeoutMs, and kills
  // the program with SIGKILL as soon as it answers true.
  Outcome KillWhen(const std::function<bool()>& reached, int timeoutMs = 30000);
  // Waits at most timeoutMs for the program to end by itself; true when it
  // did. ExitStatus then holds its exit code (128 + signal when killed).
  bool WaitForExit(int timeoutMs);
  int ExitStatus() const { return status_; }

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// Conditions for KillWhen.
// True when some file in `folder` whose name passes `name` holds at least
// `bytes` bytes (an intermediate file of a copy going on, say).
std::function<bool()> FileInFolderReaches(const std::filesystem::path& folder,
                                          std::function<bool(const std::string&)> name, uintmax_t bytes);

// A FIFO a program under test (or a helper it starts, such as a pre-sync
// command) writes a line into to say it has reached a point.
class ReadyFifo {
 public:
  // Makes the FIFO at `path`; it is removed with the object.
  explicit ReadyFifo(std::filesystem::path path);
  ~ReadyFifo();
  ReadyFifo(const ReadyFifo&) = delete;
  ReadyFifo& operator=(const ReadyFifo&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A condition for KillWhen: true once anything was written into the FIFO.
  std::function<bool()> Signalled();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The path of a program built beside the test programs: `folder` is its
// folder in the build tree ("run", "server", "cli").
std::string BuiltProgram(const std::string& folder, const std::string& name);

}  // namespace palvero::test
