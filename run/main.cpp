// palvero-run: runs one job file once, in the foreground, with the server's
// engine, for users and scripts. It shows a progress line, writes the run
// log as the job's options say, and tells the outcome by its exit code.
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SyncThread.h"
#include "model/CommonFunc.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

enum ExitCode : int { kExitOk = 0, kExitErrors = 1, kExitStopped = 2, kExitNoJob = 3 };

// The manual page: "--help" prints it and the installed manual page is made
// from it, so the two always agree.
constexpr const char* kUsage =
    "NAME\n"
    "    palvero-run - run one Palvero job file once, in the foreground\n"
    "\n"
    "SYNOPSIS\n"
    "    palvero-run JOBFILE [--simulate] [--allow-mass-delete]\n"
    "\n"
    "DESCRIPTION\n"
    "    Runs the job of JOBFILE (a .pvj job file) once with the server's\n"
    "    engine, without a server: handy for scripts, cron and trying a job out.\n"
    "    It shows a progress line (files and bytes done against what is pending,\n"
    "    and the current action), writes the run log as the job's log option\n"
    "    says (by default <JobPath>/<JobName>.log, beside the job file), runs\n"
    "    the job's pre- and post-sync processes, and mails the report with the\n"
    "    server's mail settings when the job asks for it. <JobName> is the file\n"
    "    name without .pvj and <JobPath> the file's folder.\n"
    "\n"
    "    Ctrl-C (SIGINT) or SIGTERM stops the run; it ends after writing its\n"
    "    summary.\n"
    "\n"
    "OPTIONS\n"
    "    --simulate  decide and log every action but change nothing and start\n"
    "                no pre- or post-sync process\n"
    "    --allow-mass-delete\n"
    "                let an advanced bidirectional job delete more of a side's\n"
    "                files than MaxDeletePercent of the server settings allows\n"
    "                (by default half of the files its last run recorded)\n"
    "    --help, -h  show this text\n"
    "\n"
    "EXIT STATUS\n"
    "    0    the run finished without errors\n"
    "    1    the run finished with errors\n"
    "    2    the run was stopped or aborted (an error or its time limit)\n"
    "    3    the job file cannot be read, or a bad command line\n"
    "\n"
    "FILES\n"
    "    /etc/palvero/settings.xml\n"
    "        the machine-wide settings: the mail settings of the report come\n"
    "        from here while they hold \"RunAsService\" (the service is set up)\n"
    "    ~/.config/palvero/settings.xml\n"
    "        otherwise, the mail settings of the user who runs the job\n"
    "    ~/.local/share/palvero/state\n"
    "        what the last run of each advanced bidirectional job found, one\n"
    "        database per job (/var/lib/palvero/state with the service); the\n"
    "        server's runs of the same job file share it\n"
    "\n"
    "ENVIRONMENT\n"
    "    PALVERO_HOME\n"
    "        when set, the settings are read from $PALVERO_HOME/machine and\n"
    "        $PALVERO_HOME/user instead, and the records kept in\n"
    "        $PALVERO_HOME/state\n"
    "\n"
    "EXAMPLES\n"
    "    palvero-run Docs.pvj --simulate\n"
    "        see what the job would do\n"
    "    palvero-run Docs.pvj\n"
    "        do it\n"
    "\n"
    "SEE ALSO\n"
    "    palvero-ctl(1), palvero-svr(8)\n";

struct Arguments {
  std::string JobFile;
  bool Simulate = false;
  bool AllowMassDelete = false;
  bool Help = false;
};

bool ParseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.Help = true;
    } else if (arg == "--simulate") {
      args.Simulate = true;
    } else if (arg == "--allow-mass-delete") {
      args.AllowMassDelete = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      error = "unknown option: " + arg;
      return false;
    } else if (arg == "--") {
      if (i + 1 < argc && args.JobFile.empty()) args.JobFile = argv[++i];
    } else if (args.JobFile.empty()) {
      args.JobFile = arg;
    } else {
      error = "more than one job file given";
      return false;
    }
  }
  if (!args.Help && args.JobFile.empty()) {
    error = "no job file given";
    return false;
  }
  return true;
}

// Loads the job as the server would: its name is the file name without the
// extension, and it sits in a location that is the file's directory, so
// <JobName> and <JobPath> expand as they would on the server.
bool LoadJob(const std::string& file, TJobLocation& home, TJob*& job, std::string& error) {
  std::error_code ec;
  const fs::path path = fs::absolute(file, ec);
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
  job = static_cast<TJob*>(home.Items.Add(std::move(loaded)));
  return true;
}

// ---- Progress line -----------------------------------------------------------------------

std::string ProgressLine(const TExecStat& s) {
  int filesDone = 0;
  int64_t bytesDone = s.BytesAdded + s.BytesUpdated;
  int64_t bytesFinished = 0;
  for (int kind : {skAdded, skUpdated, skDeleted}) {
    filesDone += s.Files[kind];
    bytesFinished += s.Bytes[kind];
  }
  bytesDone += bytesFinished;
  const int filesTotal = filesDone + s.Files[skPending];
  const int64_t bytesTotal = bytesFinished + s.Bytes[skPending];
  std::string line = fmt::format("Files {}/{}  Bytes {}/{}", filesDone, filesTotal,
                                 FormatSize(static_cast<uint64_t>(bytesDone)),
                                 FormatSize(static_cast<uint64_t>(bytesTotal)));
  if (!s.Action.empty()) line += "  " + s.Action;
  return line;
}

// Draws the progress: redrawn in place on a terminal at most four times a
// second, plain lines at most once a second otherwise.
class ProgressDisplay {
 public:
  ProgressDisplay() : tty_(::isatty(STDOUT_FILENO) == 1) {}

  void Show(const std::string& line) {
    const auto now = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(tty_ ? 250 : 1000);
    if (line == last_ || now - lastDraw_ < interval) return;
    last_ = line;
    lastDraw_ = now;
    if (tty_) {
      std::fputs(("\r" + Fit(line) + "\033[K").c_str(), stdout);
      drawn_ = true;
    } else {
      std::fputs((line + "\n").c_str(), stdout);
    }
    std::fflush(stdout);
  }

  // Clears the line in place before the final lines are written.
  void Clear() {
    if (tty_ && drawn_) std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }

 private:
  // Cut to the terminal's width so that the line never wraps (which would
  // defeat redrawing it in place); cut at a character boundary.
  static std::string Fit(const std::string& line) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return line;
    const size_t width = size.ws_col - 1;
    size_t chars = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      if (chars++ == width) return line.substr(0, i);
    }
    return line;
  }

  bool tty_;
  bool drawn_ = false;
  std::string last_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// ---- The run -------------------------------------------------------------------------------

// What the progress callback hands to the main thread.
struct Shared {
  std::mutex Mutex;
  TExecStat Snapshot;
  std::atomic<bool> Finished{false};
};

int ExitCodeOf(const TExecStat& stat) {
  if (stat.StopReason != srFinish) return kExitStopped;
  return stat.Errors > 0 ? kExitErrors : kExitOk;
}

void PrintOutcome(const TJob& job, const TExecStat& stat) {
  for (const auto& message : stat.Messages)
    if (message->Kind != emInfo)
      std::fprintf(stderr, "%s: %s\n", message->Kind == emError ? "Error" : "Warning", message->Text.c_str());
  std::printf("Job %s: %s\n", LowerCaseText(stat.StopText()).c_str(), stat.ResultText().c_str());
  const TLogOption& log = job.Options->GetGroup<TLogOption>();
  std::string file;
  if (log.Enabled() && job.ExpandVariables(log.File(), file) && !file.empty())
    std::printf("Log file: %s\n", file.c_str());
}

int Run(TJob& job, bool simulate, bool allowMassDelete) {
  // Stop signals are taken by the main thread with sigtimedwait, so no work
  // is ever done in a handler. They are blocked before the run thread
  // exists, which inherits the mask; started processes get a clean mask.
  // SIGUSR1 is the run's own "finished" wake-up for the main thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const pthread_t mainThread = pthread_self();

  auto stat = std::make_unique<TExecStat>();
  stat->StartType = stOnDemand;
  stat->OperationMode = simulate || job.Options->GetGroup<TOperationOption>().Mode == omSimulation
                            ? TExecStat::ModeSimulation
                            : TExecStat::ModeNormal;
  stat->Start = Now();
  stat->Stop = stat->Start;
  job.ReplaceStatistics(std::move(stat));

  TSyncThreadSettings settings;
  settings.ProgramName = "Palvero Server";
  settings.Mail.LoadFromRegistry();
  settings.MaxDeletePercent = allowMassDelete ? 100 : GetMaxDeletePercent();

  Shared shared;
  auto publish = [&shared](TSyncThread& run) {
    std::lock_guard<std::mutex> lock(shared.Mutex);
    shared.Snapshot.Assign(run.Statistics());
  };
  auto thread = TSyncThread::Create(job, settings, publish, [&shared, publish, mainThread](TSyncThread& run) {
    publish(run);
    shared.Finished = true;
    pthread_kill(mainThread, SIGUSR1);
  });
  thread->Start();
  thread->Resume();

  ProgressDisplay progress;
  bool stopping = false;
  const timespec slice{0, 200 * 1000 * 1000};
  while (!shared.Finished) {
    const int signal = sigtimedwait(&signals, nullptr, &slice);
    if ((signal == SIGINT || signal == SIGTERM) && !stopping) {
      stopping = true;
      thread->RequestStop();
    }
    std::string line;
    {
      std::lock_guard<std::mutex> lock(shared.Mutex);
      line = ProgressLine(shared.Snapshot);
    }
    if (stopping) line = "Stopping...  " + line;
    progress.Show(line);
  }
  thread->Wait();
  progress.Clear();
  PrintOutcome(job, thread->Statistics());
  return ExitCodeOf(thread->Statistics());
}

}  // namespace
}  // namespace palvero

int main(int argc, char** argv) {
  using namespace palvero;
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "palvero-run: %s (try --help)\n", error.c_str());
    return kExitNoJob;
  }
  if (args.Help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  TJobLocation home;
  TJob* job = nullptr;
  if (!LoadJob(args.JobFile, home, job, error)) {
    std::fprintf(stderr, "palvero-run: %s\n", error.c_str());
    return kExitNoJob;
  }
  return Run(*job, args.Simulate, args.AllowMassDelete);
}
