// The commands that read or change the job tree itself: list, show, add,
// export, mkdir, rename and delete. Each checks on the mirror first what
// the server would silently ignore (a missing path, a state that forbids
// the command, a name already taken), then sends the command, waits until
// the server has handled it and reads the outcome from the mirror.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CtlCommands.h"
#include "cli/CtlFormat.h"
#include "cli/CtlSession.h"
#include "cli/CtlTerminal.h"
#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/ExecStat.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

using TJson = nlohmann::ordered_json;

// ---- list ------------------------------------------------------------------------

struct TListRow {
  std::string Path;
  std::string Name;
  bool IsJob = false;
  // Depth is 0 for the listed item, or for the root's children when the root is listed.
  int Depth = 0;
  // Indexed by the jc column constants. CmdList prints them in array order under headers from
  // jcName to jcStatus.
  std::string Texts[6];  // the six columns of the job tree
  std::string State;     // job: the status's XML name
  bool Scheduled = false;
  // Jobs: ISO 8601 times, empty where there is none.
  std::string LastRunStart;
  std::string LastRunStop;
  std::string NextLaunch;
  int Errors = 0;
  int Warnings = 0;
};

// Collects rows depth-first, each item before its descendants, so the table follows the tree.
// Names are indented two spaces per level, and folders get a trailing backslash. For example, a
// folder "A" at depth 1 shows as "  A\" with its suffix in between.
void CollectRows(const TJobItem& item, int depth, std::vector<TListRow>& rows) {
  TListRow row;
  row.Path = item.GetTreePath();
  row.Name = item.GetNameText();
  row.IsJob = item.IsJob();
  row.Depth = depth;
  row.Texts[jcName] =
      std::string(2 * depth, ' ') + item.GetNameText() + item.GetNameSuffix() + (row.IsJob ? "" : "\\");
  row.Texts[jcLastRun] = item.GetLastRunText();
  row.Texts[jcResult] = item.GetResultText();
  row.Texts[jcFrequency] = item.GetFrequencyText();
  row.Texts[jcNextLaunch] = item.GetNextLaunchText();
  row.Texts[jcStatus] = item.GetStatusText();
  row.Errors = item.ErrorCount();
  row.Warnings = item.WarningCount();
  row.Scheduled = item.ScheduledCount() > 0;
  if (row.IsJob) {
    // The static_cast relies on IsJob(), which the branch has just checked.
    const TJob& job = static_cast<const TJob&>(item);
    row.State = EnumToName(vtJobStatusXml, job.Status);
    const TExecStat& last = *job.Statistics;
    if (last.HasStarted()) row.LastRunStart = IsoDateTimeText(last.Start);
    // A job still running has no stop time yet, so lastRunStop stays empty (null in JSON).
    if (last.HasStarted() && !last.IsRunning()) row.LastRunStop = IsoDateTimeText(last.Stop);
    // A disabled schedule leaves NextLaunch empty, whatever NextLaunch holds.
    if (job.Schedule->Enabled) row.NextLaunch = IsoDateTimeText(job.Schedule->NextLaunch);
  }
  rows.push_back(std::move(row));
  if (!item.IsJob()) {
    for (const auto& child : static_cast<const TJobLocation&>(item).Items)
      CollectRows(*child, depth + 1, rows);
  }
}

// Members of an object in the order they were added, on one line:
// "a": 1, "b": "x". Text that is not UTF-8 is shown with U+FFFD, never
// written as it is (that would not be JSON).
std::string Members(const TJson& object) {
  std::string text;
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (!text.empty()) text += ", ";
    // The key goes through TJson so it is quoted and escaped. The value is dumped on one line
    // (indent -1). For example, {"server": "h:1"} gives "server": "h:1".
    text += TJson(member.key()).dump() + ": " +
            member.value().dump(-1, ' ', false, TJson::error_handler_t::replace);
  }
  return text;
}

TJson ItemJson(const TListRow& row) {
  // ordered_json keeps insertion order, so the keys come out in the order assigned here. Folder
  // items have no state or time keys.
  TJson item;
  item["path"] = row.Path;
  item["name"] = row.Name;
  item["type"] = row.IsJob ? "job" : "folder";
  item["depth"] = row.Depth;
  item["lastRun"] = row.Texts[jcLastRun];
  item["result"] = row.Texts[jcResult];
  item["frequency"] = row.Texts[jcFrequency];
  item["nextLaunch"] = row.Texts[jcNextLaunch];
  item["status"] = row.Texts[jcStatus];
  if (row.IsJob) {
    // Beside the display texts, ISO 8601 times; null where there is none.
    const auto time = [](const std::string& iso) { return iso.empty() ? TJson(nullptr) : TJson(iso); };
    item["state"] = row.State;
    item["lastRunStart"] = time(row.LastRunStart);
    item["lastRunStop"] = time(row.LastRunStop);
    item["nextLaunchTime"] = time(row.NextLaunch);
  }
  item["scheduled"] = row.Scheduled;
  item["errors"] = row.Errors;
  item["warnings"] = row.Warnings;
  return item;
}

// One item a line, so that line tools can read the output as well.
void PrintListJson(TCtlContext& context, const std::string& path, const std::vector<TListRow>& rows) {
  std::ostream& out = context.Out;
  const TJson head = {{"server", context.Session.ServerName()}, {"path", path}};
  // The output always has server, path and items. With no rows it is one line ending "[]}".
  // Otherwise each item is on its own line, indented two spaces, and "]}" stands on a line of its
  // own.
  out << "{" << Members(head) << ", \"items\": [";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out << (i == 0 ? "\n  " : ",\n  ") << "{" << Members(ItemJson(rows[i])) << "}";
  out << (rows.empty() ? "]}\n" : "\n]}\n");
}

// ---- show ------------------------------------------------------------------------

void PrintInfo(std::ostream& out, const TInfo& info, int depth) {
  for (const auto& child : info.Children) {
    // Summaries end in blanks that separate their parts.
    const std::size_t end = child->Value.find_last_not_of(' ');
    // find_last_not_of gives npos for an empty or all-blank value, and then only "Name:" is
    // printed.
    const std::string value = end == std::string::npos ? std::string() : child->Value.substr(0, end + 1);
    out << std::string(2 * depth, ' ') << child->Name << ":";
    if (!value.empty()) out << ' ' << value;
    out << '\n';
    // Each level of the info tree indents its children two more spaces.
    PrintInfo(out, *child, depth + 1);
  }
}

void PrintStatistics(std::ostream& out, const TExecStat& statistics) {
  out << "Last run:\n";
  out << "  Started: " << statistics.StartTextWithMode() << '\n';
  // A job that never started shows only the Started line, with no counts or messages.
  if (!statistics.HasStarted()) return;
  out << "  Start type: " << statistics.StartTypeText() << '\n';
  out << "  Duration: " << statistics.DurationText() << '\n';
  out << "  Stopped: " << statistics.StopText() << '\n';
  out << "  Result: " << statistics.ResultText() << '\n';
  out << "  Counts:\n";
  // The empty first header sits over the row labels. Both loops use the same counter order, so
  // each value falls under its own header.
  std::vector<std::string> header = {""};
  for (int kind : {skAdded, skUpdated, skDeleted, skSkipped, skExcluded, skPending, skTotal})
    header.push_back(EnumToName(vtStatCounter, kind));
  std::vector<std::string> folders = {"    Folders"}, files = {"    Files"}, bytes = {"    Bytes"};
  for (int kind : {skAdded, skUpdated, skDeleted, skSkipped, skExcluded, skPending, skTotal}) {
    folders.push_back(statistics.FoldersText(kind));
    files.push_back(statistics.FilesText(kind));
    bytes.push_back(statistics.BytesText(kind));
  }
  PrintTable(out, header, {folders, files, bytes});
  if (statistics.Messages.Count() == 0) return;
  out << "Messages:\n";
  for (const auto& message : statistics.Messages) {
    out << "  " << DateTimeToText(message->Time) << "  " << EnumToName(vtMessageKind, message->Kind) << "  "
        << message->Text << '\n';
  }
}

// ---- shared ----------------------------------------------------------------------

// Characters an in-place rename replaces by "_" (they cannot stand in a
// name on the other side's file system or in a tree path).
std::string CleanNewName(std::string_view typed) {
  std::string name(TrimBlanks(typed));
  for (char& c : name)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return name;
}

const char* KindWord(const TJobItem& item) {
  return item.IsJob() ? "job" : "folder";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // Fails when the file cannot be opened or read. Binary mode keeps line ends as they are.
  if (!file || !(text << file.rdbuf())) return std::nullopt;
  return text.str();
}

// ---- add, mkdir ---------------------------------------------------------------------

std::vector<std::string> ChildNames(const TJobLocation& folder) {
  std::vector<std::string> names;
  // Taken before the command is sent, so that FindAddedChild can tell the new child from those
  // already there.
  for (const auto& child : folder.Items) names.push_back(child->Name);
  return names;
}

// The job (or folder) that the server added to `folderPath` for a request
// named `name`, given the children the folder had before. The server may
// have numbered the name (" (2)"): it keeps names held by files it could
// not load, which this mirror does not know of. Null when none came.
const TJobItem* FindAddedChild(const TJobMirror& mirror, const std::string& folderPath,
                               const std::vector<std::string>& before, const std::string& name, bool job) {
  const TJobItem* folder = mirror.Find(folderPath);
  // The folder is looked up again by path, because the mirror may have changed during Sync.
  if (folder == nullptr || folder->IsJob()) return nullptr;
  for (const auto& child : static_cast<const TJobLocation*>(folder)->Items) {
    // The exact name is compared without regard to case, but the numbered form needs the same case
    // as a prefix. For example, "Backup" matches "backup" and "Backup (2)".
    const bool numbered = child->Name.starts_with(name + " (") && child->Name.ends_with(")");
    // Only a child of the requested kind whose name was not in the folder before counts. The first
    // such child in Items order is returned.
    if (child->IsJob() == job && (SameTextNoCase(child->Name, name) || numbered) &&
        std::find(before.begin(), before.end(), child->Name) == before.end())
      return child.get();
  }
  return nullptr;
}

// The server tells why it did not save an item only on its own
// diagnostic output.
constexpr const char* kSeeServerOutput = " (the server's diagnostic output tells why)";

}  // namespace

int CtlFail(TCtlContext& context, int code, const std::string& message) {
  // Returning the code lets each command end with return CtlFail(...).
  context.Err << kCtlProgram << ": " << message << '\n';
  return code;
}

int CtlFail(TCtlContext& context, const TCtlFailure& failure) {
  return CtlFail(context, failure.Code, failure.Message);
}

TJobItem* FindArgumentItem(TCtlContext& context, const std::string& argument, TCtlFailure& failure) {
  // Called while the connection's lock is held, as every caller here does, since the mirror is
  // shared with the connection.
  TJobItem* item = context.Session.Connection().Mirror().Find(argument);
  if (item == nullptr) failure = {cePathNotFound, "no job or folder at " + NormalizeTreePath(argument)};
  return item;
}

int CmdList(TCtlContext& context) {
  // With no argument the root "\" is listed.
  const std::string argument = context.Options.Args.empty() ? "\\" : context.Options.Args[0];
  std::vector<TListRow> rows;
  std::string path;
  {
    // Rows are copied into strings inside this block, so printing happens after the lock is
    // released.
    auto lock = context.Session.Connection().Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, argument, failure);
    if (item == nullptr) return CtlFail(context, failure);
    path = item->GetTreePath();
    // A null Parent marks the root, whose own row is left out: its children are listed at depth 0.
    if (item->Parent == nullptr) {
      for (const auto& child : static_cast<const TJobLocation*>(item)->Items) CollectRows(*child, 0, rows);
    } else {
      CollectRows(*item, 0, rows);
    }
  }
  if (context.Options.Json) {
    PrintListJson(context, path, rows);
    return ceSuccess;
  }
  std::vector<std::string> header;
  for (int column = jcName; column <= jcStatus; ++column)
    header.push_back(EnumToName(vtJobTreeColumn, column));
  std::vector<std::vector<std::string>> table;
  for (const TListRow& row : rows) table.emplace_back(std::begin(row.Texts), std::end(row.Texts));
  PrintTable(context.Out, header, table);
  return ceSuccess;
}

int CmdShow(TCtlContext& context) {
  // Show holds the lock for all its output, since it prints straight from the mirror's items.
  auto lock = context.Session.Connection().Lock();
  TCtlFailure failure;
  const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
  if (item == nullptr) return CtlFail(context, failure);
  std::ostream& out = context.Out;
  out << (item->IsJob() ? "Job" : "Folder") << ": " << item->GetTreePath() << '\n';
  out << "Status: " << item->GetStatusText() << '\n';
  TInfo info;
  item->Describe(info);
  PrintInfo(out, info, 0);
  if (item->IsJob()) PrintStatistics(out, *static_cast<const TJob*>(item)->Statistics);
  return ceSuccess;
}

int CmdAdd(TCtlContext& context) {
  const std::string& jobFile = context.Options.Args[1];
  const std::optional<std::string> text = ReadWholeFile(jobFile);
  if (!text) return CtlFail(context, ceLocalFile, "cannot read the job file " + jobFile);
  TJob job;
  if (!TJobMirror::LoadPayload(job, *text, "Job")) {
    return CtlFail(context, ceLocalFile, jobFile + " is not a job file");
  }
  // The name comes from --name, then from the job file, then from the file's stem. For example, an
  // empty name in "/tmp/nightly.xml" gives "nightly".
  std::string name = context.Options.Name.value_or(job.Name);
  if (name.empty()) name = std::filesystem::path(jobFile).stem().string();
  if (!IsValidItemName(name)) return CtlFail(context, ceUsage, "'" + name + "' cannot be the name of a job");
  // The job object that is sent carries the chosen name, matching the path it is sent to.
  job.Name = name;

  TServerConnection& connection = context.Session.Connection();
  std::string folderPath;
  std::vector<std::string> before;
  {
    auto lock = connection.Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
    if (item == nullptr) return CtlFail(context, failure);
    // A job cannot receive children, so a job given as the target is reported as a missing folder.
    if (item->IsJob()) return CtlFail(context, cePathNotFound, "no folder at " + item->GetTreePath());
    folderPath = item->GetTreePath();
    // Snapshot and send happen under one lock, so no mirror update can slip between them.
    before = ChildNames(*static_cast<const TJobLocation*>(item));
    if (!connection.SendCommandObject(words::kAddJob, JoinPath(folderPath, name), job)) {
      return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
    }
  }
  // Sync runs outside the lock, since Wait must not be called while it is held. Once Sync passes,
  // the mirror holds the server's answer.
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = connection.Lock();
  // The server may have numbered the name, so the added item is found by comparing against the
  // snapshot rather than by path.
  const TJobItem* added = FindAddedChild(connection.Mirror(), folderPath, before, name, true);
  if (added == nullptr) {
    return CtlFail(context, ceRefused,
                   "the server did not add the job " + JoinPath(folderPath, name) + kSeeServerOutput);
  }
  context.Out << "Added " << added->GetTreePath() << '\n';
  return ceSuccess;
}

int CmdExport(TCtlContext& context) {
  const std::string& file = context.Options.Args[1];
  std::unique_ptr<TJob> copy;
  {
    auto lock = context.Session.Connection().Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
    if (item == nullptr) return CtlFail(context, failure);
    if (!item->IsJob()) return CtlFail(context, cePathNotFound, "no job at " + item->GetTreePath());
    // A clone is taken under the lock, so the file is written from a copy after the lock is gone.
    copy = Clone(static_cast<const TJob*>(item));
  }
  std::error_code error;
  // If exists cannot decide, it reports an error and returns false, and the export goes ahead.
  if (!context.Options.Force && std::filesystem::exists(file, error)) {
    return CtlFail(context, ceLocalFile,
                   "job file already exists: " + file + " (give --force to overwrite it)");
  }
  // An exported job does not launch by itself wherever it is imported.
  copy->Disable();
  // The success message uses copy->Name, the job's own name, not the path given.
  if (!TXmlHandler::SaveJobToFile(*copy, file)) return CtlFail(context, ceLocalFile, "cannot write " + file);
  context.Out << "Exported " << copy->Name << " to " << file << '\n';
  return ceSuccess;
}

int CmdMkdir(TCtlContext& context) {
  const std::string path = NormalizeTreePath(context.Options.Args[0]);
  // An empty last name, as for the root path, is refused before any lookup.
  const std::string name = LastNameOfTreePath(path);
  if (name.empty() || !IsValidItemName(name))
    return CtlFail(context, ceUsage, "'" + name + "' cannot be the name of a folder");
  TServerConnection& connection = context.Session.Connection();
  std::string parentPath;
  std::vector<std::string> before;
  {
    auto lock = connection.Lock();
    TCtlFailure failure;
    const TJobItem* parent = FindArgumentItem(context, ParentOfTreePath(path), failure);
    if (parent == nullptr) return CtlFail(context, failure);
    if (parent->IsJob()) return CtlFail(context, cePathNotFound, "no folder at " + parent->GetTreePath());
    // Taking a name is checked here because the server would otherwise ignore the request
    // silently.
    if (const TJobItem* existing = static_cast<const TJobLocation*>(parent)->FindChild(name)) {
      return CtlFail(context, ceRefused,
                     std::string("a ") + KindWord(*existing) + " named \"" + existing->Name +
                         "\" already exists in " + parent->GetTreePath());
    }
    parentPath = parent->GetTreePath();
    before = ChildNames(*static_cast<const TJobLocation*>(parent));
    // The folder object sent carries only the new name.
    TJobLocation folder(name);
    if (!connection.SendCommandObject(words::kAddFolder, JoinPath(parentPath, name), folder)) {
      return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
    }
  }
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = connection.Lock();
  const TJobItem* made = FindAddedChild(connection.Mirror(), parentPath, before, name, false);
  if (made == nullptr)
    return CtlFail(context, ceRefused, "the server did not make the folder " + path + kSeeServerOutput);
  context.Out << "Made " << made->GetTreePath() << '\n';
  return ceSuccess;
}

int CmdRename(TCtlContext& context) {
  const std::string newName = CleanNewName(context.Options.Args[1]);
  if (newName.empty() || !IsValidItemName(newName)) {
    // The message quotes the name as typed, not as cleaned.
    return CtlFail(context, ceUsage, "'" + context.Options.Args[1] + "' cannot be a name");
  }
  TServerConnection& connection = context.Session.Connection();
  std::string newPath;
  {
    auto lock = connection.Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
    if (item == nullptr) return CtlFail(context, failure);
    if (item->Parent == nullptr) return CtlFail(context, ceNotPossible, "the root folder cannot be renamed");
    // A job's message shows its status as the reason. A folder's message says it holds busy jobs.
    if (!item->CanRename()) {
      return CtlFail(context, ceNotPossible,
                     item->GetTreePath() + " cannot be renamed now (" +
                         (item->IsJob() ? item->GetStatusText() : "it holds busy jobs") + ")");
    }
    // The comparison is exact, so a change of case alone goes on to the server.
    if (item->Name == newName) {
      context.Out << item->GetTreePath() << " already has that name\n";
      return ceSuccess;
    }
    const TJobItem* holder = item->Parent->FindChild(newName);
    // A holder that is the item itself is allowed, so a rename that FindChild matches to the item
    // is still sent.
    if (holder != nullptr && holder != item) {
      return CtlFail(
          context, ceRefused,
          std::string("a ") + KindWord(*holder) + " named \"" + holder->Name + "\" already exists");
    }
    newPath = JoinPath(item->Parent->GetTreePath(), newName);
    // The rename request is the old path and the new name joined by "|".
    if (!connection.SendCommand(words::kRename, item->GetTreePath() + "|" + newName)) {
      return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
    }
  }
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = connection.Lock();
  const TJobItem* renamed = connection.Mirror().Find(newPath);
  // Both path and exact name are checked, so a rename that left a differently cased name counts as
  // refused.
  if (renamed == nullptr || renamed->Name != newName) {
    return CtlFail(context, ceRefused, "the server did not rename the item to " + newName);
  }
  context.Out << "Renamed to " << renamed->GetTreePath() << '\n';
  return ceSuccess;
}

std::optional<TCtlFailure> CheckDelete(const TCtlOptions& options, bool stdinIsTerminal) {
  // Runs before anything is sent. Without --yes, stdin must be a terminal for the question to be
  // answered.
  if (options.Yes || stdinIsTerminal) return std::nullopt;
  return TCtlFailure{ceUsage, "delete asks for confirmation on a terminal; give --yes to delete without one"};
}

int CmdDelete(TCtlContext& context) {
  TServerConnection& connection = context.Session.Connection();
  std::string path;
  std::string question;
  {
    auto lock = connection.Lock();
    TCtlFailure failure;
    const TJobItem* item = FindArgumentItem(context, context.Options.Args[0], failure);
    if (item == nullptr) return CtlFail(context, failure);
    if (item->Parent == nullptr) return CtlFail(context, ceNotPossible, "the root folder cannot be deleted");
    if (!item->CanDelete()) {
      return CtlFail(context, ceNotPossible,
                     item->GetTreePath() + " cannot be deleted now (" +
                         (item->IsJob() ? item->GetStatusText() : "it holds busy jobs") + ")");
    }
    path = item->GetTreePath();
    // Counts are taken under the lock, and the question is asked only after it is released, so
    // waiting for an answer does not hold the mirror.
    question = item->IsJob()
                   ? "Delete the job " + path + "? [y/N] "
                   : "Delete the folder " + path + " with its " + std::to_string(item->JobCount()) +
                         " job(s) and " + std::to_string(item->LocationCount() - 1) + " folder(s)? [y/N] ";
  }
  // The default is No: any answer other than "y" or "yes" declines.
  if (!context.Options.Yes && !AskYesNo(question)) return CtlFail(context, ceDeclined, "not deleted");
  if (!connection.SendCommand(words::kDelete, path)) {
    return CtlFail(context, context.Session.FailureOf(TCtlSession::TWaitResult::Lost));
  }
  if (auto failure = context.Session.Sync()) return CtlFail(context, *failure);
  auto lock = connection.Lock();
  // Deletion is judged by the path being gone from the mirror after Sync.
  if (connection.Mirror().Find(path) != nullptr) {
    return CtlFail(context, ceRefused, "the server did not delete " + path);
  }
  context.Out << "Deleted " << path << '\n';
  return ceSuccess;
}

}  // namespace palvero
