// palvero-run: runs one job file once, in the foreground, with the server's
// engine, for users and scripts (run/RunJob.h does the work).
#include <unistd.h>

#include <iostream>

#include "run/RunJob.h"

int main(int argc, char** argv) {
  using namespace palvero;
  return RunProgram({argv + 1, argv + argc}, {std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1});
}
