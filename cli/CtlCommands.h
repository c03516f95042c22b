// The commands of palvero-ctl: the table that names them with their
// arguments and options, the context they run in, and their entry points
// (grouped by what they work on in CtlTreeCommands.cpp, CtlRunCommands.cpp
// and CtlServerCommands.cpp).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CtlExit.h"
#include "cli/CtlOptions.h"

namespace palvero {

class TCtlSession;
class TJobItem;

struct TCtlContext {
  const TCtlOptions& Options;
  TCtlSession& Session;
  std::ostream& Out;
  std::ostream& Err;
  bool StdinIsTerminal = false;
  bool StdoutIsTerminal = false;
};

// Prints "palvero-ctl: message" on stderr and returns the code.
int CtlFail(TCtlContext& context, int code, const std::string& message);
int CtlFail(TCtlContext& context, const TCtlFailure& failure);

struct TCtlCommand {
  const char* Name;
  int MinArgs;
  int MaxArgs;  // -1: any number
  // The command options it takes (long names, without "--").
  std::vector<std::string> Options;
  int (*Run)(TCtlContext& context);
  // Checks that need no server (run before connecting); nullopt when fine.
  std::optional<TCtlFailure> (*Check)(const TCtlOptions& options, bool stdinIsTerminal) = nullptr;
};

const std::vector<TCtlCommand>& CtlCommands();
const TCtlCommand* FindCtlCommand(const std::string& name);

// The tree path of an argument, or the failure "not found" (13) when the
// mirror holds nothing there. Caller holds the connection's lock.
TJobItem* FindArgumentItem(TCtlContext& context, const std::string& argument, TCtlFailure& failure);

// Tree commands.
int CmdList(TCtlContext& context);
int CmdShow(TCtlContext& context);
int CmdAdd(TCtlContext& context);
int CmdExport(TCtlContext& context);
int CmdMkdir(TCtlContext& context);
int CmdRename(TCtlContext& context);
int CmdDelete(TCtlContext& context);
std::optional<TCtlFailure> CheckDelete(const TCtlOptions& options, bool stdinIsTerminal);

// Run and schedule commands.
int CmdRun(TCtlContext& context);
int CmdRunAlone(TCtlContext& context);
int CmdSimulate(TCtlContext& context);
int CmdSimulateAlone(TCtlContext& context);
int CmdPause(TCtlContext& context);
int CmdStop(TCtlContext& context);
int CmdEnable(TCtlContext& context);
int CmdDisable(TCtlContext& context);
int CmdPostpone(TCtlContext& context);
int CmdBringForward(TCtlContext& context);

// Server commands.
int CmdLog(TCtlContext& context);
int CmdWatch(TCtlContext& context);
int CmdOptions(TCtlContext& context);
std::optional<TCtlFailure> CheckOptions(const TCtlOptions& options, bool stdinIsTerminal);
int CmdStopServer(TCtlContext& context);

}  // namespace palvero
