// The pre- and post-sync processes of a run. The command line is split into
// arguments before any placeholder is expanded, and the program is started
// directly without a shell, so a job name, a date or a path that lands in an
// argument stays that one argument, whatever characters it holds. The run
// waits for the process as the job says, in slices that honour hold and stop,
// and never kills it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace palvero {

class TJob;
class TProcess;
class TSyncImpl;

// The arguments of `commandLine`, each expanded on its own for `job`.
// False, with the placeholder that cannot be expanded in `failed`.
bool ExpandProcessArguments(const TJob& job, const std::string& commandLine, std::vector<std::string>& argv,
                            std::string& failed);

// The command line as the run shows it: expanded, or as stored when a
// placeholder is unknown.
std::string ProcessCommandText(const TJob& job, const TProcess& process);

// Runs `process` (as the job stores it, placeholders not yet expanded) for
// the run of `engine`; `job` expands the placeholders. Nothing happens unless
// the process is enabled. A simulation logs the process line but starts
// nothing. Failures become run errors; the run goes on in every case.
void RunProcess(TSyncImpl& engine, const TJob& job, const TProcess& process);

}  // namespace palvero
