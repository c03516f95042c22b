// palvero-run's command line: its manual text, its arguments and the exit
// codes that tell the outcome to scripts.
#pragma once

#include <string>
#include <vector>

namespace palvero {

enum TRunExit : int { kRunExitOk = 0, kRunExitErrors = 1, kRunExitStopped = 2, kRunExitNoJob = 3 };

// The manual page: "--help" prints it and the installed manual page is made
// from it, so the two always agree.
extern const char* const kRunUsage;

struct TRunArguments {
  std::string JobFile;
  bool Simulate = false;
  bool AllowMassDelete = false;
  bool Help = false;
};

// The arguments after the program's name; false with `error` set for a
// command line that names no job file, two of them or an unknown option.
bool ParseRunArguments(const std::vector<std::string>& args, TRunArguments& parsed, std::string& error);

}  // namespace palvero
