// The manual of palvero-ctl: the general page ("palvero-ctl --help") and
// one page per command ("palvero-ctl help COMMAND", "COMMAND --help").
#pragma once

#include <string>

namespace palvero {

std::string CtlGeneralHelp();
// Empty for a word that is no command.
std::string CtlCommandHelp(const std::string& command);

}  // namespace palvero
