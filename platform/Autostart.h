// The client's entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart/palvero.desktop), which starts it in the
// background when the user logs in. The program path goes into "Exec=" quoted
// and escaped as desktop entries require, so any path (blanks, quotes, "$",
// "%", backslashes) starts exactly that program and nothing else.
#pragma once

#include <string>
#include <vector>

namespace palvero {

// The switch the entry adds after the program.
inline constexpr const char* kAutostartSwitch = "--background";

// $XDG_CONFIG_HOME/autostart/palvero.desktop; $PALVERO_HOME/autostart/...
// while that is set.
std::string AutostartFilePath();

// The entry exists, is not hidden ("Hidden=true") and starts `program`.
bool IsAutostartEnabled(const std::string& program);
// Writes the entry for `program` (an absolute path), replacing any older
// one. False with the reason in error.
bool WriteAutostartEntry(const std::string& program, std::string& error);
// Removes the entry; a missing one is no error.
bool RemoveAutostartEntry(std::string& error);

// The value of "Exec=" that runs `arguments`, and its reading back.
std::string DesktopExecValue(const std::vector<std::string>& arguments);
std::vector<std::string> ParseDesktopExecValue(const std::string& value);

}  // namespace palvero
