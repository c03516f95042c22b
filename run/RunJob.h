// palvero-run's work: the job file loaded as the server loads one, the run
// on the server's engine with a progress line and Ctrl+C, and the outcome
// told by lines and by the exit code. main only hands over its command line
// and its streams, so tests call this directly.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace palvero {

class TExecStat;
class TJob;
class TJobLocation;
struct TRunArguments;

// Where the program writes: the progress and the outcome to `Out`, the
// messages and complaints to `Err`. On a terminal the progress line is
// redrawn in place.
struct TRunStreams {
  std::ostream& Out;
  std::ostream& Err;
  bool Terminal = false;
};

// Loads the job as the server would: its name is the file name without the
// extension, and it sits in a location that is the file's folder, so
// <JobName> and <JobPath> expand as they would on the server. False with
// `error` set when the file cannot be read or holds no job.
bool LoadRunJob(const std::string& file, TJobLocation& home, TJob*& job, std::string& error);

// "Files 3/10  Bytes 1.5 KB/20 KB  <action>".
std::string RunProgressLine(const TExecStat& statistics);
// Finished without errors, with errors, or stopped (by the user, an error
// or the time limit).
int RunExitCode(const TExecStat& statistics);

// Runs the loaded job once; SIGINT and SIGTERM stop it. The exit code.
int RunJob(TJob& job, const TRunArguments& arguments, const TRunStreams& streams);

// The whole program on the arguments after its name.
int RunProgram(const std::vector<std::string>& args, const TRunStreams& streams);

}  // namespace palvero
