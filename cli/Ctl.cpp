/*
 * Runs one palvero-ctl command from its arguments. Help requests and unknown commands are answered
 * without a connection, and the command line is checked against the command's table entry before
 * one is opened. Only then is a session opened, the command run and the session finished. Every
 * usage error returns ceUsage together with a hint to the matching help text.
 */
#include "cli/Ctl.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cli/CtlCommands.h"
#include "cli/CtlHelp.h"
#include "cli/CtlSession.h"
#include "cli/CtlTerminal.h"

namespace palvero {

namespace {

// The hint points at general help, or at the named command's own help when one is given.
int Usage(const std::string& message, const std::string& command = {}) {
  std::cerr << kCtlProgram << ": " << message << '\n';
  std::cerr << "Try '" << kCtlProgram << (command.empty() ? " --help" : " help " + command) << "'.\n";
  return ceUsage;
}

std::optional<TCtlFailure> CheckCommandLine(const TCtlCommand& command, const TCtlOptions& options) {
  const int count = static_cast<int>(options.Args.size());
  // A MaxArgs of -1 removes the upper bound, so "options" (1, -1) accepts one or more arguments.
  if (count < command.MinArgs || (command.MaxArgs >= 0 && count > command.MaxArgs)) {
    return TCtlFailure{ceUsage, std::string("wrong number of arguments for ") + command.Name};
  }
  // Given holds long names without "--"; an option the command does not list is rejected, e.g.
  // --json on "show".
  for (const std::string& given : options.Given) {
    if (std::find(command.Options.begin(), command.Options.end(), given) == command.Options.end()) {
      return TCtlFailure{ceUsage, "--" + given + " does not apply to " + command.Name};
    }
  }
  // The command's own check runs only after the count and option checks pass, and still before any
  // server is contacted.
  if (command.Check) return command.Check(options, IsTerminal(STDIN_FILENO));
  return std::nullopt;
}

}  // namespace

const std::vector<TCtlCommand>& CtlCommands() {
  // A function-local static, built once on first use; FindCtlCommand searches it in order and
  // returns the first name that matches.
  static const std::vector<TCtlCommand> commands = {
      {"list", 0, 1, {"json"}, CmdList},
      {"show", 1, 1, {}, CmdShow},
      {"run", 1, 1, {"wait"}, CmdRun},
      {"run-alone", 1, 1, {"wait"}, CmdRunAlone},
      {"simulate", 1, 1, {"wait"}, CmdSimulate},
      {"simulate-alone", 1, 1, {"wait"}, CmdSimulateAlone},
      {"pause", 1, 1, {}, CmdPause},
      {"stop", 1, 1, {"wait"}, CmdStop},
      {"enable", 1, 1, {}, CmdEnable},
      {"disable", 1, 1, {}, CmdDisable},
      {"postpone", 1, 1, {}, CmdPostpone},
      {"bring-forward", 1, 1, {}, CmdBringForward},
      {"add", 2, 2, {"name"}, CmdAdd},
      {"export", 2, 2, {"force"}, CmdExport},
      {"mkdir", 1, 1, {}, CmdMkdir},
      {"rename", 2, 2, {}, CmdRename},
      {"delete", 1, 1, {"yes"}, CmdDelete, CheckDelete},
      {"log", 1, 1, {}, CmdLog},
      {"watch", 0, 0, {}, CmdWatch},
      {"options", 1, -1, {"xml", "from-file"}, CmdOptions, CheckOptions},
      {"stop-server", 0, 0, {}, CmdStopServer},
  };
  return commands;
}

const TCtlCommand* FindCtlCommand(const std::string& name) {
  for (const TCtlCommand& command : CtlCommands())
    if (name == command.Name) return &command;
  return nullptr;
}

int RunCtl(const std::vector<std::string>& arguments) {
  TCtlOptions options;
  if (auto failure = ParseCtlArguments(arguments, options)) return Usage(failure->Message);
  if (options.Command.empty()) {
    if (options.Help) {
      std::cout << CtlGeneralHelp();
      return ceSuccess;
    }
    return Usage("no command given");
  }
  if (options.Command == "help") {
    if (options.Args.empty()) {
      std::cout << CtlGeneralHelp();
      return ceSuccess;
    }
    const std::string text = CtlCommandHelp(options.Args[0]);
    // Both an unknown name (empty help text) and more than one argument are usage errors, and both
    // messages name the first argument.
    if (text.empty() || options.Args.size() > 1) return Usage("no command '" + options.Args[0] + "'");
    std::cout << text;
    return ceSuccess;
  }
  const TCtlCommand* command = FindCtlCommand(options.Command);
  if (command == nullptr) return Usage("no command '" + options.Command + "'");
  // --help on a known command prints its help without checking its arguments or connecting.
  if (options.Help) {
    std::cout << CtlCommandHelp(command->Name);
    return ceSuccess;
  }
  if (auto failure = CheckCommandLine(*command, options)) return Usage(failure->Message, command->Name);

  TCtlSession session(options);
  TCtlContext context{
      options, session, std::cout, std::cerr, IsTerminal(STDIN_FILENO), IsTerminal(STDOUT_FILENO)};
  // Finish is called on both the open-failure path and the normal path.
  if (auto failure = session.Open()) {
    const int code = CtlFail(context, *failure);
    session.Finish();
    return code;
  }
  const int code = command->Run(context);
  std::cout << std::flush;
  session.Finish();
  return code;
}

}  // namespace palvero
