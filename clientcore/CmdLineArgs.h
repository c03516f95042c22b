// The client's command line: the six switches, "--help" ("-h") and the job
// references. A switch is "/", "-" or "--" followed by one of the names, in
// any case; any other argument starting with "-" (but "-" itself) is unknown
// (reported, then left alone); any other is a job reference, "/" standing
// for "\" in it.
#pragma once

#include <string>
#include <vector>

namespace palvero {

struct TCmdLineArgs {
  bool Convert = false;
  bool Background = false;
  bool Stop = false;
  bool Simulate = false;
  bool Alone = false;
  bool Exit = false;
  bool Help = false;
  std::vector<std::string> References;
  std::vector<std::string> Unknown;

  // The command kind of the references: 4 with "Stop", else 1 for "Alone"
  // plus 2 for "Simulate".
  int Kind() const { return Stop ? 4 : (Alone ? 1 : 0) + (Simulate ? 2 : 0); }
};

// `args` without the program name.
TCmdLineArgs ParseCmdLine(const std::vector<std::string>& args);

}  // namespace palvero
