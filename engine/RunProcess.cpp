#include "engine/RunProcess.h"

#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/SyncImpl.h"
#include "model/CommonFunc.h"
#include "model/JobOption.h"
#include "platform/ProcessStart.h"

namespace palvero {
namespace {

constexpr int64_t kWaitSliceMs = 250;
// With a clock other than the real one (tests), a slice passes on that clock
// while the process only gets this much real time to end.
constexpr int kFakeSliceRealMs = 1;

// Waits one slice for the process; true once it has ended.
bool WaitSlice(TRunContext& run, ChildProcess& child) {
  // On the real clock the wait is on the process itself, so its end is
  // noticed at once rather than at the end of the slice.
  if (&run.Clock == &SystemClock()) return child.WaitFor(static_cast<int>(kWaitSliceMs));
  const bool ended = child.WaitFor(kFakeSliceRealMs);
  if (!ended) run.Clock.SleepFor(kWaitSliceMs);
  return ended;
}

// Waits until the process ends or the run is stopped.
void WaitWithoutLimit(TRunContext& run, ChildProcess& child, const TProcess& process,
                      const std::string& commandText) {
  SetAction(run,
            fmt::sprintf("Wait for %s to end: %s", LowerCaseText(process.GetDisplayName()), commandText));
  // The wait is reported before the first slice: a process that ends within
  // that slice would otherwise leave the action unreported, depending only
  // on how the two processes happen to be scheduled.
  do {
    if (CheckPoint(run)) return;
  } while (!WaitSlice(run, child));
}

// Waits at most MaxWaitTime seconds, counting the seconds down in the action.
void WaitWithLimit(TRunContext& run, ChildProcess& child, const TProcess& process, const std::string& line) {
  const int64_t seconds = process.MaxWaitTime;
  const int64_t slices = seconds * 1000 / kWaitSliceMs;
  for (int64_t slice = 0; slice < slices; ++slice) {
    const int64_t left = seconds - slice * kWaitSliceMs / 1000;
    SetAction(run, fmt::sprintf("Wait %d seconds before continuing: %s", left, line));
    if (CheckPoint(run)) return;
    if (WaitSlice(run, child)) return;
  }
}

// Starts the process; a failure is a run error naming `line`.
bool StartRunProcess(TSyncImpl& engine, const TProcess& process, const std::string& line,
                     ChildProcess& child) {
  if (!process.ExpansionFailure().empty())
    return engine.ReportException(fmt::sprintf("Could not expand: %s", process.ExpansionFailure()), line);
  return engine.ReportResult(StartProgram(process.Arguments(), process.WorkingDirectory, child), line);
}

}  // namespace

void RunProcess(TSyncImpl& engine, const TProcess& process) {
  if (!process.Enabled()) return;
  TRunContext& run = engine.Run();
  try {
    // The line shows the command as the user will recognise it; what runs
    // is the argument list expanded argument by argument.
    const std::string& commandText = process.CommandLine();
    const std::string line = fmt::sprintf("%s: %s", process.GetDisplayName(), commandText);
    SetAction(run, line);
    if (CheckPoint(run)) return;

    ChildProcess child;
    if (!run.Simulation() && !StartRunProcess(engine, process, line, child)) return;
    run.Log.WriteLine(line);
    if (!run.Simulation() && process.WaitUntilEnd) {
      if (process.MaxWaitTime < 1)
        WaitWithoutLimit(run, child, process, commandText);
      else
        WaitWithLimit(run, child, process, line);
    }
    // Never killed: a process still running goes on by itself.
    child.Release();
  } catch (...) {
    // The process is the user's business; whatever went wrong with it must
    // not end the run.
  }
}

}  // namespace palvero
