// The command line of palvero-ctl: the connection options, the command
// word, its arguments and its own options. Options may stand before or
// after the command; "--" ends them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/CtlExit.h"

namespace palvero {

inline constexpr const char* kCtlProgram = "palvero-ctl";
inline constexpr const char* kCtlPasswordVariable = "PALVERO_PASSWORD";

struct TCtlOptions {
  // Connection.
  std::string Host = "127.0.0.1";
  int Port = 9736;
  std::optional<std::string> PasswordFile;
  int TimeoutSeconds = 30;
  // Command options.
  bool Json = false;
  bool Wait = false;
  bool Yes = false;
  bool Force = false;
  bool Xml = false;
  bool Help = false;
  std::optional<std::string> Name;      // add --name
  std::optional<std::string> FromFile;  // options set --from-file
  // The command word and its arguments.
  std::string Command;
  std::vector<std::string> Args;
  // The command options given (their long names), to check them against
  // the ones the command takes.
  std::set<std::string> Given;
};

// Fills `options` from the arguments (without the program name); a usage
// failure when they cannot be read.
std::optional<TCtlFailure> ParseCtlArguments(const std::vector<std::string>& args, TCtlOptions& options);

}  // namespace palvero
