// TClientSession: one connection of the command protocol on the server,
// served in the connection's own thread from the greeting until the peer
// quits or goes away. The command handlers themselves are in
// CommandHandlers.cpp.
//
// TProtocolState is shared by the sessions of one server: the clients whose
// sessions are live, so that ending an edit clears the edit mark of every
// client that holds it, and no mark is left pointing at a job that a later
// "Delete" frees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Protocol.h"
#include "server/ServerMain.h"

namespace palvero {

class TJob;
class TJobItem;
class TJobLocation;

struct TProtocolState {
  // Live sessions' clients. Lock held.
  std::vector<TClient*> Clients;
  // The turns and delays of password attempts, per peer address (its own
  // lock).
  std::unique_ptr<TPasswordGuard> Guard;
};

class TClientSession {
 public:
  TClientSession(TServerMain& server, TClient& client, const TProtocolSettings& settings,
                 TProtocolState& state);
  TClientSession(const TClientSession&) = delete;
  TClientSession& operator=(const TClientSession&) = delete;

  // Greets, then reads and dispatches lines until "Quit", the end of the
  // connection or an error of it; finally releases an unfinished edit.
  void Run();

  // One received command: the whole parameter, its parameter list and, for
  // the commands that carry one, the payload.
  struct TRequest {
    std::string Whole;
    std::vector<std::string> Params;
    std::string Payload;
  };
  enum class TOutcome { Continue, Close };
  using THandler = TOutcome (TClientSession::*)(const TRequest&);

 private:
  bool IsTrustedLocalPeer() const;
  void Greet(bool trusted);
  // Applies the authentication rule and dispatches one non-empty line.
  TOutcome HandleLine(std::string_view line);
  // Releases the edit mark of this client (end of the connection).
  void ReleaseEditedJob();
  // Clears the edit mark of every live client that points at `job`. Lock held.
  void ForgetEdit(const TJob* job);

  // Replies to this client; Close when the connection broke.
  TOutcome Reply(std::string_view word, std::string_view param = {});
  TOutcome ReplyWithPayload(std::string_view word, std::string_view param, std::string_view payload);
  TOutcome ReplyItem(std::string_view word, std::string_view param, const TCloneable& item);

 public:
  // ---- Command handlers (CommandHandlers.cpp). Lock held unless noted. ----
  TOutcome CmdList(const TRequest& request);
  TOutcome CmdAddJob(const TRequest& request);
  TOutcome CmdAddFolder(const TRequest& request);
  TOutcome CmdEdit(const TRequest& request);
  TOutcome CmdFinishEdit(const TRequest& request);
  TOutcome CmdCancelEdit(const TRequest& request);
  TOutcome CmdRename(const TRequest& request);
  TOutcome CmdDelete(const TRequest& request);
  TOutcome CmdEnable(const TRequest& request);
  TOutcome CmdDisable(const TRequest& request);
  TOutcome CmdPostpone(const TRequest& request);
  TOutcome CmdBringForward(const TRequest& request);
  TOutcome CmdRun(const TRequest& request);
  TOutcome CmdRunAlone(const TRequest& request);
  TOutcome CmdSimulate(const TRequest& request);
  TOutcome CmdSimulateAlone(const TRequest& request);
  TOutcome CmdAutoRun(const TRequest& request);
  TOutcome CmdPause(const TRequest& request);
  TOutcome CmdStop(const TRequest& request);
  TOutcome CmdGetLog(const TRequest& request);
  TOutcome CmdGetOptions(const TRequest& request);
  TOutcome CmdSetOptions(const TRequest& request);
  TOutcome CmdRestartServer(const TRequest& request);
  // Without Lock.
  TOutcome CmdStopServer(const TRequest& request);
  TOutcome CmdPassword(const TRequest& request);
  TOutcome CmdQuit(const TRequest& request);

 private:
  TOutcome AddItem(TJobLocation& folder, std::unique_ptr<TJobItem> item, std::string_view word);
  // Renames on disk and in the tree; a failure is reported and leaves both.
  void RenameItem(TJobItem& item, const std::string& newName);
  TOutcome ScheduleCommand(const TRequest& request, TScheduleCommand command);
  TOutcome StartRun(const TRequest& request, bool alone, bool simulate);
  // The first element of the parameter list; null when there is none.
  static const std::string* FirstParam(const TRequest& request);

  TServerMain& server_;
  TClient& client_;
  const TProtocolSettings& settings_;
  TProtocolState& state_;
  int passwordFailures_ = 0;
};

}  // namespace palvero
