// The pre- and post-sync processes of a run. The command line is split into
// arguments before any placeholder is expanded, and the program is started
// directly without a shell, so a job name, a date or a path that lands in an
// argument stays that one argument, whatever characters it holds. The run
// waits for the process as the job says, in slices that honour hold and stop,
// and never kills it.
#pragma once

namespace palvero {

class TProcess;
class TSyncImpl;

// Runs `process`, expanded for the run (TProcess::ExpandPaths), for the run
// of `engine`. Nothing happens unless the process is enabled. A simulation
// logs the process line but starts nothing. Failures become run errors; the
// run goes on in every case.
void RunProcess(TSyncImpl& engine, const TProcess& process);

}  // namespace palvero
