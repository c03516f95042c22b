// palvero-ctl: the command-line administration client.
#include <string>
#include <vector>

#include "cli/Ctl.h"
#include "cli/CtlTerminal.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the blocked
  // interrupt signals and only the interrupt thread takes them.
  palvero::StartInterruptHandling();
  return palvero::RunCtl(std::vector<std::string>(argv + 1, argv + argc));
}
