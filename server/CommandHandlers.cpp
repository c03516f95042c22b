// The command handlers of a protocol connection. Each runs with the global
// lock held (except "Password", "Quit" and "StopServer"). A command whose
// item is not found, whose predicate fails or whose input is unusable does
// nothing and answers nothing.

#include <fmt/printf.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "net/Connection.h"
#include "net/ProtocolWords.h"
#include "platform/FileSystem.h"
#include "server/ClientSession.h"

namespace palvero {

namespace {

// Items that come from a client start without a run: a status copied from
// the sender ("Running" with no run behind it) would leave the job stuck,
// refusing every command until the server restarts.
void ResetRunState(TJobItem& item) {
  if (item.IsJob()) {
    auto& job = static_cast<TJob&>(item);
    job.Status = jsNormal;
    job.RunThread = nullptr;
    return;
  }
  for (const auto& child : static_cast<TJobLocation&>(item).Items) ResetRunState(*child);
}

// A new name for `item` that can be given: a valid name that no other
// child of its folder has (a change of letter case only is fine), and that
// no file the server left out of the tree holds.
bool CanTakeName(const TJobItem& item, const std::string& name) {
  if (!IsValidItemName(name) || item.Parent == nullptr) return false;
  if (item.Parent->FindChild(name) == &item) return true;
  return !item.Parent->IsNameTaken(name);
}

}  // namespace

using TOutcome = TClientSession::TOutcome;

TOutcome TClientSession::CmdList(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJobItem* item = server_.FindItem(*path);
  if (item == nullptr) return TOutcome::Continue;
  return ReplyItem(item->IsJob() ? words::kJobChange : words::kFolderChange, item->GetTreePath(), *item);
}

TOutcome TClientSession::CmdAddJob(const TRequest& request) {
  auto job = std::make_unique<TJob>();
  if (!LoadPayloadObject(*job, request.Payload, "Job")) return TOutcome::Continue;
  ResetRunState(*job);
  TJobLocation* folder = server_.FindLocation(ParentTreePath(request.Whole));
  if (folder == nullptr || !IsValidItemName(job->Name)) return TOutcome::Continue;
  return AddItem(*folder, std::move(job), words::kAddJob);
}

// Adds the item under a free name, writes it and tells every client. An
// item that cannot be written is taken out again: no client is told of a
// job that the next start would not find.
TOutcome TClientSession::AddItem(TJobLocation& folder, std::unique_ptr<TJobItem> item,
                                 std::string_view word) {
  TJobItem* added = folder.AddChild(std::move(item));
  if (added == nullptr) return TOutcome::Continue;
  added->Reschedule(server_.Now());
  if (!server_.SaveItem(*added)) {
    folder.ExtractChild(added);
    return TOutcome::Continue;
  }
  server_.PostScheduleCheck();
  server_.BroadcastItem(word, added->GetTreePath(), *added);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdAddFolder(const TRequest& request) {
  auto location = std::make_unique<TJobLocation>();
  if (!LoadPayloadObject(*location, request.Payload, "Location")) return TOutcome::Continue;
  ResetRunState(*location);
  TJobLocation* folder = server_.FindLocation(ParentTreePath(request.Whole));
  if (folder == nullptr || !IsValidItemName(location->Name)) return TOutcome::Continue;
  if (folder->Depth() + location->SubtreeDepth() > kMaxFolderDepth) {
    server_.Report("Refused the folder \"" + location->Name + "\" for " + folder->GetTreePath() +
                   ": folders may nest at most " + std::to_string(kMaxFolderDepth) + " levels deep");
    return TOutcome::Continue;
  }
  return AddItem(*folder, std::move(location), words::kAddFolder);
}

TOutcome TClientSession::CmdEdit(const TRequest& request) {
  TJob* job = server_.FindJob(request.Whole);
  if (job == nullptr || !job->CanEditProperties()) return TOutcome::Continue;
  job->Status = jsEditing;
  client_.Data.EditedJob = job;
  server_.BroadcastItemExcept(&client_, words::kJobChange, request.Whole, *job);
  return ReplyItem(words::kEdit, request.Whole, *job);
}

TOutcome TClientSession::CmdFinishEdit(const TRequest& request) {
  TJob* job = server_.FindJob(request.Whole);
  if (job == nullptr || !job->IsEditing()) return TOutcome::Continue;
  // The edited definition is read into a job of its own first, so an
  // unreadable payload leaves the job as it was (the edit still ends), and
  // the run state (status, statistics) stays the server's.
  TJob edited;
  const bool received = LoadPayloadObject(edited, request.Payload, "Job");
  const std::unique_ptr<TJob> before = Clone(job);
  if (received) {
    job->Assign(edited);
    job->Parent = before->Parent;
    job->Name = before->Name;
  }
  job->Status = jsNormal;
  ForgetEdit(job);
  job->Reschedule(server_.Now());
  if (!server_.SaveItem(*job)) {
    // The clients keep seeing what the file holds.
    job->Assign(*before);
    job->Reschedule(server_.Now());
  } else if (received && edited.Name != before->Name && CanTakeName(*job, edited.Name)) {
    RenameItem(*job, edited.Name);
  }
  server_.PostScheduleCheck();
  server_.BroadcastItem(words::kJobChange, request.Whole, *job);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdCancelEdit(const TRequest& request) {
  TJob* job = server_.FindJob(request.Whole);
  if (job == nullptr || !job->IsEditing()) return TOutcome::Continue;
  job->Status = jsNormal;
  ForgetEdit(job);
  job->Reschedule(server_.Now());
  server_.PostScheduleCheck();
  server_.BroadcastItem(words::kJobChange, request.Whole, *job);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdRename(const TRequest& request) {
  if (request.Params.size() != 2) return TOutcome::Continue;
  const std::string& path = request.Params[0];
  const std::string& newName = request.Params[1];
  TJobItem* item = server_.FindItem(path);
  if (item == nullptr || !item->CanRename() || !CanTakeName(*item, newName)) return TOutcome::Continue;
  // A failed move on disk leaves the name unchanged, and the clients are
  // told the name the item really has.
  RenameItem(*item, newName);
  server_.Broadcast(words::kRename, fmt::sprintf("%s|%s", path, item->Name));
  return TOutcome::Continue;
}

void TClientSession::RenameItem(TJobItem& item, const std::string& newName) {
  const std::string oldPath = item.GetPath();
  if (item.Rename(newName)) return;
  const int error = errno;
  server_.Report("Could not rename \"" + oldPath + "\" to \"" + newName + "\": " + std::strerror(error));
}

TOutcome TClientSession::CmdDelete(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJobItem* item = server_.FindItem(*path);
  // The root is the jobs folder itself: it has no folder to be removed from.
  if (item == nullptr || item->Parent == nullptr || !item->CanDelete()) return TOutcome::Continue;
  item->DeleteFromDisk();
  std::unique_ptr<TJobItem> removed = item->Parent->ExtractChild(item);
  server_.PostScheduleCheck();
  server_.Broadcast(words::kDelete, *path);
  return TOutcome::Continue;
}

TOutcome TClientSession::ScheduleCommand(const TRequest& request, TScheduleCommand command) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJobItem* item = server_.FindItem(*path);
  if (item == nullptr) return TOutcome::Continue;
  bool allowed = false;
  switch (command) {
    case TScheduleCommand::Enable:
      allowed = item->CanEnable();
      break;
    case TScheduleCommand::Disable:
      allowed = item->CanDisable();
      break;
    case TScheduleCommand::Postpone:
      allowed = item->CanPostpone();
      break;
    case TScheduleCommand::BringForward:
      allowed = item->CanBringForward();
      break;
  }
  if (!allowed) return TOutcome::Continue;
  server_.ApplyScheduleCommand(*item, command);
  server_.BroadcastItem(item->IsJob() ? words::kJobChange : words::kFolderChange, *path, *item);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdEnable(const TRequest& request) {
  return ScheduleCommand(request, TScheduleCommand::Enable);
}
TOutcome TClientSession::CmdDisable(const TRequest& request) {
  return ScheduleCommand(request, TScheduleCommand::Disable);
}
TOutcome TClientSession::CmdPostpone(const TRequest& request) {
  return ScheduleCommand(request, TScheduleCommand::Postpone);
}
TOutcome TClientSession::CmdBringForward(const TRequest& request) {
  return ScheduleCommand(request, TScheduleCommand::BringForward);
}

TOutcome TClientSession::StartRun(const TRequest& request, bool alone, bool simulate) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJob* job = server_.FindJob(*path);
  if (job == nullptr || !(simulate ? job->CanSimulate() : job->CanRun())) return TOutcome::Continue;
  server_.StartJob(*job, stOnDemand, alone, simulate);
  server_.BroadcastItem(words::kJobChange, job->GetTreePath(), *job);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdRun(const TRequest& request) {
  return StartRun(request, false, false);
}
TOutcome TClientSession::CmdRunAlone(const TRequest& request) {
  return StartRun(request, true, false);
}
TOutcome TClientSession::CmdSimulate(const TRequest& request) {
  return StartRun(request, false, true);
}
TOutcome TClientSession::CmdSimulateAlone(const TRequest& request) {
  return StartRun(request, true, true);
}

TOutcome TClientSession::CmdAutoRun(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJob* job = server_.FindJob(*path);
  if (job == nullptr || !job->CanAutoRun()) return TOutcome::Continue;
  server_.AutoRun(*job);
  server_.BroadcastItem(words::kJobChange, job->GetTreePath(), *job);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdPause(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJobItem* item = server_.FindItem(*path);
  if (item == nullptr || !item->CanPause()) return TOutcome::Continue;
  for (TJob* job : server_.PauseItem(*item))
    server_.BroadcastItem(words::kJobChange, job->GetTreePath(), *job);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdStop(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJobItem* item = server_.FindItem(*path);
  if (item == nullptr || !item->CanStop()) return TOutcome::Continue;
  server_.StopItem(*item);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdGetLog(const TRequest& request) {
  const std::string* path = FirstParam(request);
  if (path == nullptr) return TOutcome::Continue;
  TJob* job = server_.FindJob(*path);
  if (job == nullptr) return TOutcome::Continue;
  const std::string logFile = job->LogFilePath();
  if (logFile.empty()) return TOutcome::Continue;
  // A run writes its log from its start until its summary: while any run
  // (this job's or another one sharing the file) has it, the log is not
  // handed out half written.
  for (const TJob* running : server_.RunList()) {
    const std::string busy = running->LogFilePath();
    if (!busy.empty() && (busy == logFile || IsSameEntry(busy, logFile, true))) return TOutcome::Continue;
  }
  std::optional<std::string> bytes = ReadRegularFile(logFile, client_.Connection().Limits().MaxPayload);
  if (!bytes) return TOutcome::Continue;
  return ReplyWithPayload(words::kGetLog, fmt::sprintf("%s|%s", *path, logFile), *bytes);
}

TOutcome TClientSession::CmdGetOptions(const TRequest&) {
  std::unique_ptr<TServerOptions> options = server_.GetServerOptions();
  if (!options) return TOutcome::Continue;
  // The e-mail password never leaves the server, the remote access
  // password only as the salt of its hash.
  options->BlankMailPassword();
  options->RemoteAccessPasswordSalt = server_.RemoteAccessPasswordSalt();
  return ReplyItem(words::kGetOptions, {}, *options);
}

TOutcome TClientSession::CmdSetOptions(const TRequest& request) {
  TServerOptions options;
  if (!LoadPayloadObject(options, request.Payload, "Options")) return TOutcome::Continue;
  server_.SetServerOptions(options);
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdRestartServer(const TRequest&) {
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdStopServer(const TRequest&) {
  server_.PostStopServer();
  return TOutcome::Continue;
}

TOutcome TClientSession::CmdPassword(const TRequest& request) {
  // The word followed by blanks only: no password to compare.
  const std::string* password = FirstParam(request);
  if (password == nullptr) return TOutcome::Close;
  // Guessing is slowed down: each address's attempts wait their turn and a
  // wrong one is answered late; a connection gets a few tries only.
  const std::optional<TEndpoint> peer = client_.Connection().PeerEndpoint();
  const bool right = state_.Guard->Check(
      peer ? peer->Host() : std::string(), [&] { return server_.VerifyRemoteAccessPassword(*password); },
      [&] { return client_.Connection().IsShutdown(); });
  if (!right) {
    if (Reply(words::kUnauthenticated) == TOutcome::Close || ++passwordFailures_ >= kMaxPasswordFailures)
      return TOutcome::Close;
    return TOutcome::Continue;
  }
  // Broadcasts are queued under the lock: holding it here puts the reply
  // before every notification, and the client counts as logged in (to the
  // connection limits as well) before it can read the reply. Its first
  // "List" then sees every change made before.
  std::lock_guard lock(server_.Lock());
  client_.Data.Authenticated = true;
  return Reply(words::kAuthenticated);
}

TOutcome TClientSession::CmdQuit(const TRequest&) {
  return TOutcome::Close;
}

}  // namespace palvero
