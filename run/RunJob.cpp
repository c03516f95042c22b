/*
 * Loads a job file into a location of its own, runs it on a sync thread and prints the outcome,
 * mapping the statistics to an exit code. The run thread's callbacks copy its statistics into a
 * shared snapshot under a mutex. Meanwhile the calling thread waits on stop signals for up to 200
 * ms at a time, then redraws the progress line from that copy. The finish callback sets Finished
 * and wakes the wait; the statistics are read directly only after the thread is waited for.
 */
#include "run/RunJob.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/SyncThread.h"
#include "model/CommonFunc.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/RunProgress.h"
#include "model/XmlHandler.h"
#include "platform/StopSignals.h"
#include "run/RunArguments.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Draws the progress: redrawn in place on a terminal at most four times a
// second, plain lines at most once a second otherwise.
class TProgressDisplay {
 public:
  explicit TProgressDisplay(const TRunStreams& streams) : out_(streams.Out), terminal_(streams.Terminal) {}

  void Show(const std::string& line) {
    const auto now = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(terminal_ ? 250 : 1000);
    if (line == last_ || now - lastDraw_ < interval) return;
    last_ = line;
    lastDraw_ = now;
    if (terminal_) {
      // The carriage return goes back to column 0, and ESC[K erases whatever remains of a longer
      // previous line.
      out_ << '\r' << Fit(line) << "\033[K";
      drawn_ = true;
    } else {
      out_ << line << '\n';
    }
    out_.flush();
  }

  // Clears the line in place before the final lines are written.
  void Clear() {
    if (terminal_ && drawn_) out_ << "\r\033[K";
    out_.flush();
  }

 private:
  // Cut to the terminal's width so that the line never wraps (which would
  // defeat redrawing it in place); cut at a character boundary.
  static std::string Fit(const std::string& line) {
    winsize size{};
    // When the ioctl fails (stdout is no terminal) or there are fewer than 2 columns, the line is
    // kept whole. One column is left free so that the cursor never sits in the last one.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return line;
    const size_t width = size.ws_col - 1;
    size_t chars = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // UTF-8 continuation bytes are not counted, so a cut always falls before a lead byte. With a
      // width of 3, "abcd" is cut at i=3 to "abc".
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      if (chars++ == width) return line.substr(0, i);
    }
    return line;
  }

  std::ostream& out_;
  bool terminal_;
  bool drawn_ = false;
  std::string last_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// What the progress callback hands to the main thread.
struct TShared {
  std::mutex Mutex;
  TExecStat Snapshot;
  // Atomic because the main loop reads it without taking the mutex.
  std::atomic<bool> Finished{false};
};

void PrintOutcome(const TJob& job, const TExecStat& stat, const TRunStreams& streams) {
  for (const auto& message : stat.Messages)
    if (message->Kind != emInfo)
      streams.Err << (message->Kind == emError ? "Error" : "Warning") << ": " << message->Text << '\n';
  streams.Err.flush();
  streams.Out << "Job " << LowerCaseText(stat.StopText()) << ": " << stat.ResultText() << '\n';
  const std::string file = job.LogFilePath();
  if (job.Options->GetGroup<TLogOption>().Enabled() && !file.empty())
    streams.Out << "Log file: " << file << '\n';
  streams.Out.flush();
}

void PrepareStatistics(TJob& job, bool simulate) {
  auto stat = std::make_unique<TExecStat>();
  stat->StartType = stOnDemand;
  // Either the command-line flag or the job's own simulation mode selects a simulation.
  stat->OperationMode = simulate || job.Options->GetGroup<TOperationOption>().Mode == omSimulation
                            ? TExecStat::ModeSimulation
                            : TExecStat::ModeNormal;
  stat->Start = Now();
  stat->Stop = stat->Start;
  job.ReplaceStatistics(std::move(stat));
}

}  // namespace

bool LoadRunJob(const std::string& file, TJobLocation& home, TJob*& job, std::string& error) {
  std::error_code ec;
  const fs::path path = fs::absolute(file, ec);
  // A missing path, a path that cannot be made absolute and a folder all give the same error.
  if (ec || !fs::is_regular_file(path, ec)) {
    error = "cannot read job file: " + file;
    return false;
  }
  auto loaded = std::make_unique<TJob>();
  // The same checks as the server's: bounded size, our root element
  // holding a "Job", nesting within bounds.
  std::string why;
  if (!TXmlHandler::LoadJobFromFile(*loaded, path.string(), &why)) {
    error = "not a readable job file: " + file + " (" + why + ")";
    return false;
  }
  loaded->Name = path.stem().string();
  loaded->Status = jsNormal;
  home.Name = path.parent_path().string();
  loaded->Parent = &home;
  // home owns the job from here on, so RunProgram keeps home alive across RunJob.
  job = static_cast<TJob*>(home.Items.Add(std::move(loaded)));
  return true;
}

std::string RunProgressLine(const TExecStat& s) {
  const TRunProgress progress = RunProgressOf(s);
  std::string line = fmt::format("Files {}/{}  Bytes {}/{}", progress.FilesDone, progress.FilesAll,
                                 FormatSize(static_cast<uint64_t>(progress.BytesDone)),
                                 FormatSize(static_cast<uint64_t>(progress.BytesAll)));
  if (!s.Action.empty()) line += "  " + s.Action;
  return line;
}

int RunExitCode(const TExecStat& stat) {
  // Any stop other than a normal finish outranks errors: a stopped run with errors exits with 2.
  if (stat.StopReason != srFinish) return kRunExitStopped;
  return stat.Errors > 0 ? kRunExitErrors : kRunExitOk;
}

int RunJob(TJob& job, const TRunArguments& arguments, const TRunStreams& streams) {
  // Blocked before the run thread exists, which inherits the mask (started
  // processes get a clean one); this thread reads them between redraws.
  TStopSignals signals;
  PrepareStatistics(job, arguments.Simulate);

  TSyncThreadSettings settings;
  settings.ProgramName = "Palvero Server";
  settings.Mail.LoadFromRegistry();
  settings.MaxDeletePercent = arguments.AllowMassDelete ? 100 : GetMaxDeletePercent();

  TShared shared;
  auto publish = [&shared](TSyncThread& run) {
    std::lock_guard<std::mutex> lock(shared.Mutex);
    shared.Snapshot.Assign(run.Statistics());
  };
  // The finish callback publishes once more so that the snapshot holds the final counts. It then
  // sets Finished and wakes the wait, so the loop ends without sitting out the 200 ms.
  auto thread = TSyncThread::Create(job, settings, publish, [&shared, &signals, publish](TSyncThread& run) {
    publish(run);
    shared.Finished = true;
    signals.Wake();
  });
  thread->Start();
  thread->Resume();

  TProgressDisplay progress(streams);
  bool stopping = false;
  while (!shared.Finished) {
    const int signal = signals.Wait(200);
    // Only the first signal requests a stop; later ones just keep the "Stopping..." prefix.
    if (signal != 0 && !stopping) {
      stopping = true;
      thread->RequestStop();
    }
    std::string line;
    {
      std::lock_guard<std::mutex> lock(shared.Mutex);
      // Formatted under the lock because the run thread may reassign Snapshot at any moment.
      line = RunProgressLine(shared.Snapshot);
    }
    if (stopping) line = "Stopping...  " + line;
    progress.Show(line);
  }
  // The thread's own statistics are read only once it has ended.
  thread->Wait();
  progress.Clear();
  PrintOutcome(job, thread->Statistics(), streams);
  return RunExitCode(thread->Statistics());
}

int RunProgram(const std::vector<std::string>& args, const TRunStreams& streams) {
  TRunArguments arguments;
  std::string error;
  if (!ParseRunArguments(args, arguments, error)) {
    streams.Err << "palvero-run: " << error << " (try --help)\n" << std::flush;
    // A bad command line and an unloadable job file both exit with kRunExitNoJob.
    return kRunExitNoJob;
  }
  if (arguments.Help) {
    streams.Out << kRunUsage << std::flush;
    return kRunExitOk;
  }
  TJobLocation home;
  TJob* job = nullptr;
  if (!LoadRunJob(arguments.JobFile, home, job, error)) {
    streams.Err << "palvero-run: " << error << '\n' << std::flush;
    return kRunExitNoJob;
  }
  return RunJob(*job, arguments, streams);
}

}  // namespace palvero
