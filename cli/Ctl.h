// palvero-ctl as a function: parses the command line, prints help, connects
// and runs one command; returns the exit status (see CtlExit.h).
#pragma once

#include <string>
#include <vector>

namespace palvero {

int RunCtl(const std::vector<std::string>& arguments);

}  // namespace palvero
