// One protocol connection on the server: greeting, authentication, the
// dispatch of command lines and the release of an unfinished edit.

#include "server/ClientSession.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/XmlHandler.h"
#include "net/Connection.h"
#include "net/Params.h"
#include "net/PeerCredentials.h"
#include "net/ProtocolWords.h"
#include "server/ExceptionText.h"

namespace palvero {

namespace {

// How a command is run: whether a payload follows its line (read before the
// lock is taken, so a slow sender never holds up the other clients) and
// whether it works under the global lock.
struct TCommand {
  std::string_view Word;
  TClientSession::THandler Handler;
  bool HasPayload;
  bool Locked;
};

using S = TClientSession;
constexpr std::array kCommands{
    TCommand{words::kList, &S::CmdList, false, true},
    TCommand{words::kAddJob, &S::CmdAddJob, true, true},
    TCommand{words::kAddFolder, &S::CmdAddFolder, true, true},
    TCommand{words::kEdit, &S::CmdEdit, false, true},
    TCommand{words::kFinishEdit, &S::CmdFinishEdit, true, true},
    TCommand{words::kCancelEdit, &S::CmdCancelEdit, false, true},
    TCommand{words::kRename, &S::CmdRename, false, true},
    TCommand{words::kDelete, &S::CmdDelete, false, true},
    TCommand{words::kEnable, &S::CmdEnable, false, true},
    TCommand{words::kDisable, &S::CmdDisable, false, true},
    TCommand{words::kPostpone, &S::CmdPostpone, false, true},
    TCommand{words::kBringForward, &S::CmdBringForward, false, true},
    TCommand{words::kRun, &S::CmdRun, false, true},
    TCommand{words::kRunAlone, &S::CmdRunAlone, false, true},
    TCommand{words::kSimulate, &S::CmdSimulate, false, true},
    TCommand{words::kSimulateAlone, &S::CmdSimulateAlone, false, true},
    TCommand{words::kAutoRun, &S::CmdAutoRun, false, true},
    TCommand{words::kPause, &S::CmdPause, false, true},
    TCommand{words::kStop, &S::CmdStop, false, true},
    TCommand{words::kGetLog, &S::CmdGetLog, false, true},
    TCommand{words::kGetOptions, &S::CmdGetOptions, false, true},
    TCommand{words::kSetOptions, &S::CmdSetOptions, true, true},
    TCommand{words::kStopServer, &S::CmdStopServer, false, false},
    TCommand{words::kRestartServer, &S::CmdRestartServer, false, true},
    TCommand{words::kPassword, &S::CmdPassword, false, false},
    TCommand{words::kQuit, &S::CmdQuit, false, false},
};

const TCommand* FindCommand(std::string_view line) {
  for (const TCommand& command : kCommands) {
    if (MatchCommand(line, command.Word)) return &command;
  }
  return nullptr;
}

// Before authentication the only line accepted is "Password " (any case)
// followed by at least one more byte.
bool IsPasswordLine(std::string_view line) {
  // The word, a blank and at least one character of the password.
  return line.size() > words::kPassword.size() + 1 &&
         SameWord(line.substr(0, words::kPassword.size()), words::kPassword) &&
         line[words::kPassword.size()] == ' ';
}

}  // namespace

TClientSession::TClientSession(TServerMain& server, TClient& client, const TProtocolSettings& settings,
                               TProtocolState& state)
    : server_(server), client_(client), settings_(settings), state_(state) {}

void TClientSession::Run() {
  TConnection& connection = client_.Connection();
  // The owner lookup reads the kernel's socket tables; done before the
  // lock so that it never holds up other clients.
  Greet(IsTrustedLocalPeer());

  std::string line;
  while (connection.ReadLine(line) == TNetStatus::Ok) {
    if (line.empty()) continue;
    if (HandleLine(line) == TOutcome::Close) break;
  }
  ReleaseEditedJob();
}

bool TClientSession::IsTrustedLocalPeer() const {
  const TConnection& connection = client_.Connection();
  std::optional<uid_t> peer;
  if (settings_.FindLocalPeerUid) {
    peer = settings_.FindLocalPeerUid(connection);
  } else {
    peer = FindLoopbackPeerUid(connection.Fd());
  }
  if (!peer) return false;
  const uid_t self = settings_.ServerUid.value_or(::geteuid());
  return *peer == self || *peer == 0;
}

void TClientSession::Greet(bool trusted) {
  std::lock_guard lock(server_.Lock());
  state_.Clients.push_back(&client_);
  TSendQueue& outbox = client_.Outbox();
  outbox.Post(words::kWelcome, words::kWelcomeText);
  outbox.Post(words::kVersion, words::kProtocolVersion);
  if (trusted) {
    client_.Data.Authenticated = true;
    outbox.Post(words::kAuthenticated);
  } else {
    outbox.Post(words::kPassword);
  }
}

TClientSession::TOutcome TClientSession::HandleLine(std::string_view line) {
  // An unauthenticated peer is dropped without a word on anything but a
  // password: it learns nothing about the server's jobs.
  if (!client_.Data.Authenticated && !IsPasswordLine(line)) return TOutcome::Close;

  const TCommand* command = FindCommand(line);
  if (command == nullptr) {
    std::lock_guard lock(server_.Lock());
    return Reply(words::kUnknownCommand);
  }

  TRequest request;
  request.Whole = WholeParameter(line, command->Word);
  request.Params = SplitParameterList(request.Whole);
  // A payload that cannot be read whole (the connection ended, or its
  // length is above the limit) ends the connection: what follows in the
  // stream could not be told apart from the rest of the payload.
  if (command->HasPayload && client_.Connection().ReadPayload(request.Payload) != TNetStatus::Ok) {
    return TOutcome::Close;
  }
  try {
    if (!command->Locked) return (this->*command->Handler)(request);
    std::lock_guard lock(server_.Lock());
    return (this->*command->Handler)(request);
  } catch (...) {
    // An unexpected failure inside a command: closing this one connection
    // keeps the server and every other client going.
    server_.Report("The command \"" + std::string(command->Word) +
                   "\" failed and its connection was closed: " + CurrentExceptionText());
    return TOutcome::Close;
  }
}

void TClientSession::ReleaseEditedJob() {
  std::lock_guard lock(server_.Lock());
  state_.Clients.erase(std::remove(state_.Clients.begin(), state_.Clients.end(), &client_),
                       state_.Clients.end());
  TJob* job = client_.Data.EditedJob;
  if (job == nullptr) return;
  client_.Data.EditedJob = nullptr;
  if (!job->IsEditing()) return;
  try {
    // Leaving the editor by going away is a cancel: the job is free again
    // and its schedule is brought up to date, as "CancelEdit" does.
    ForgetEdit(job);
    job->Status = jsNormal;
    job->Reschedule(server_.Now());
    server_.PostScheduleCheck();
    server_.BroadcastItemExcept(&client_, words::kJobChange, job->GetTreePath(), *job);
  } catch (...) {
    server_.Report("The edit of \"" + job->GetTreePath() +
                   "\" left by a closed connection could not be cancelled: " + CurrentExceptionText());
  }
}

void TClientSession::ForgetEdit(const TJob* job) {
  for (TClient* client : state_.Clients) {
    if (client->Data.EditedJob == job) client->Data.EditedJob = nullptr;
  }
  if (client_.Data.EditedJob == job) client_.Data.EditedJob = nullptr;
}

TClientSession::TOutcome TClientSession::Reply(std::string_view word, std::string_view param) {
  const TNetStatus status = client_.Outbox().Post(word, param);
  return status == TNetStatus::Ok ? TOutcome::Continue : TOutcome::Close;
}

TClientSession::TOutcome TClientSession::ReplyWithPayload(std::string_view word, std::string_view param,
                                                          std::string_view payload) {
  const TNetStatus status = client_.Outbox().Post(word, param, payload);
  // A payload above the limit is refused unsent and leaves the connection
  // usable; the command then simply has no answer.
  if (status == TNetStatus::Ok || status == TNetStatus::PayloadTooLarge) return TOutcome::Continue;
  return TOutcome::Close;
}

TClientSession::TOutcome TClientSession::ReplyItem(std::string_view word, std::string_view param,
                                                   const TCloneable& item) {
  std::optional<std::string> text = TXmlHandler::SaveObjectToText(item);
  if (!text) return TOutcome::Continue;
  return ReplyWithPayload(word, param, *text);
}

const std::string* TClientSession::FirstParam(const TRequest& request) {
  return request.Params.empty() ? nullptr : &request.Params.front();
}

}  // namespace palvero
