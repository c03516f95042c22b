// Prints the systemd unit of the service for the program path given. The
// install step writes the packaged palvero.service with it, so the unit an
// installed package brings and the one "palvero-svc INSTALL" writes are the
// same text.
#include <cstdio>
#include <string>

#include "platform/ServiceGlue.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fputs("usage: palvero-service-unit /ABSOLUTE/PATH/TO/palvero-svc\n", stderr);
    return 2;
  }
  const std::string text = palvero::ServiceUnitText(argv[1]);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
