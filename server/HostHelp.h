// The manual pages of the two server programs ("--help"), and the short
// reminder printed after a bad command line. The installed manual pages are
// made from the same text, so the two cannot tell different stories.
#pragma once

#include <string>

#include "server/ServerHost.h"

namespace palvero {

std::string HostManual(THostKind kind);
std::string HostUsage(const std::string& program);

}  // namespace palvero
