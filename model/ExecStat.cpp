/*
 * Keeps the statistics of one run: start and stop times with their types, the current action and
 * file progress, counters of folders, files and bytes per kind, and a bounded message list. The
 * runner updates it through CountIn, CountOut, AddMessage and SetCurrentFolders. Assign copies it
 * with the messages cloned, and the XML pair writes and reads a Statistics element. LoadFromXml
 * reads into the existing object and keeps every field whose element is absent. The text and
 * percent methods turn this state into display values, mostly "N/A" or 0 before the run has
 * started.
 */
#include "model/ExecStat.h"

#include <fmt/printf.h>

#include <cmath>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

constexpr double kMsPerDay = 86400000.0;

// hh:nn:ss of a span given in days. Hours are not wrapped at 24, so a run of
// a day and more still shows its true length.
std::string FormatSpan(TDateTime days) {
  // Rounds to milliseconds and then truncates to whole seconds; a span of zero or less shows
  // 00:00:00, and 1.5 days is 129600 s, shown as "36:00:00".
  const long long ms = std::llround(days * kMsPerDay);
  const long long seconds = ms > 0 ? ms / 1000 : 0;
  return fmt::sprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The separator goes only between parts.
void AppendPart(std::string& text, const std::string& part) {
  if (!text.empty()) text += ", ";
  text += part;
}

// The element is named after ordinal `kind` of the counter vocabulary table; LoadKind finds it by
// the same name.
void SaveKind(pugi::xml_node parent, const TExecStat& stat, int kind) {
  pugi::xml_node element = TXmlHandler::AddEnumNamedChild(parent, vtStatCounter, kind);
  TXmlHandler::WriteIntAttr(element, "Folders", stat.Folders[kind]);
  TXmlHandler::WriteIntAttr(element, "Files", stat.Files[kind]);
  TXmlHandler::WriteInt64Attr(element, "Bytes", stat.Bytes[kind]);
}

// A missing element leaves the counters of that kind as they were.
void LoadKind(pugi::xml_node parent, TExecStat& stat, int kind) {
  pugi::xml_node element = TXmlHandler::FindEnumChild(parent, vtStatCounter, kind);
  if (!element) return;
  stat.Folders[kind] = TXmlHandler::ReadIntAttr(element, "Folders", stat.Folders[kind]);
  stat.Files[kind] = TXmlHandler::ReadIntAttr(element, "Files", stat.Files[kind]);
  stat.Bytes[kind] = TXmlHandler::ReadInt64Attr(element, "Bytes", stat.Bytes[kind]);
}

}  // namespace

// Every field is copied, and the messages are cloned rather than shared.
void TExecStat::Assign(const TCloneable& source) {
  const auto& other = SameClass<TExecStat>(source);
  OperationMode = other.OperationMode;
  StartType = other.StartType;
  StopReason = other.StopReason;
  Start = other.Start;
  Stop = other.Stop;
  SourceFolder = other.SourceFolder;
  TargetFolder = other.TargetFolder;
  Action = other.Action;
  FileSize = other.FileSize;
  BytesAdded = other.BytesAdded;
  BytesUpdated = other.BytesUpdated;
  Folders = other.Folders;
  Files = other.Files;
  Bytes = other.Bytes;
  Errors = other.Errors;
  Warnings = other.Warnings;
  CloneList(Messages, other.Messages);
}

void TExecStat::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddChild(parent, "Statistics");
  TXmlHandler::AddEnumChild(element, "OperationMode", OperationMode, vtOperationModeXml);
  pugi::xml_node start = TXmlHandler::AddDateTimeChild(element, "Start", Start);
  TXmlHandler::WriteEnumAttr(start, "Type", StartType, vtRunStartXml);
  pugi::xml_node stop = TXmlHandler::AddDateTimeChild(element, "Stop", Stop);
  TXmlHandler::WriteEnumAttr(stop, "Type", StopReason, vtStopReasonXml);

  // An empty action is an empty element, not one with an empty text node.
  pugi::xml_node action = Action.empty() ? TXmlHandler::AddChild(element, "Action")
                                         : TXmlHandler::AddTextChild(element, "Action", Action);
  TXmlHandler::WriteAttr(action, "SourceFolder", SourceFolder);
  TXmlHandler::WriteAttr(action, "TargetFolder", TargetFolder);
  TXmlHandler::WriteInt64Attr(action, "FileSize", FileSize);
  TXmlHandler::WriteInt64Attr(action, "BytesAdded", BytesAdded);
  TXmlHandler::WriteInt64Attr(action, "BytesUpdated", BytesUpdated);

  // One element per counter kind, from 0 up to skKindCount.
  for (int kind = 0; kind < skKindCount; ++kind) SaveKind(element, *this, kind);

  pugi::xml_node messages = TXmlHandler::AddChild(element, "Messages");
  TXmlHandler::WriteIntAttr(messages, "Errors", Errors);
  TXmlHandler::WriteIntAttr(messages, "Warnings", Warnings);
  // Each message writes its own Message element, which is the child name LoadFromXml reads back.
  SaveListToXml(messages, Messages);
}

// Each absent element or attribute keeps the value the object already holds, so a report may carry
// only part of the state.
void TExecStat::LoadFromXml(pugi::xml_node element, const std::string& version) {
  OperationMode = TXmlHandler::ReadChildEnum(element, "OperationMode", OperationMode, vtOperationModeXml);
  if (pugi::xml_node start = TXmlHandler::FindChild(element, "Start")) {
    Start = TXmlHandler::ReadDateTimeText(start, Start);
    StartType = TXmlHandler::ReadEnumAttr(start, "Type", StartType, vtRunStartXml);
  }
  if (pugi::xml_node stop = TXmlHandler::FindChild(element, "Stop")) {
    Stop = TXmlHandler::ReadDateTimeText(stop, Stop);
    StopReason = TXmlHandler::ReadEnumAttr(stop, "Type", StopReason, vtStopReasonXml);
  }
  if (pugi::xml_node action = TXmlHandler::FindChild(element, "Action")) {
    // A present but empty element clears the action: clients load every
    // progress report into the same object, and the last report of a run
    // carries no action; keeping the previous one would show a stale step.
    Action = TXmlHandler::ReadText(action, "");
    SourceFolder = TXmlHandler::ReadAttr(action, "SourceFolder", SourceFolder);
    TargetFolder = TXmlHandler::ReadAttr(action, "TargetFolder", TargetFolder);
    FileSize = TXmlHandler::ReadInt64Attr(action, "FileSize", FileSize);
    BytesAdded = TXmlHandler::ReadInt64Attr(action, "BytesAdded", BytesAdded);
    BytesUpdated = TXmlHandler::ReadInt64Attr(action, "BytesUpdated", BytesUpdated);
  }
  for (int kind = 0; kind < skKindCount; ++kind) LoadKind(element, *this, kind);

  pugi::xml_node messages = TXmlHandler::FindChild(element, "Messages");
  if (!messages) return;
  Errors = TXmlHandler::ReadIntAttr(messages, "Errors", Errors);
  Warnings = TXmlHandler::ReadIntAttr(messages, "Warnings", Warnings);
  // The list is replaced only when a Messages element is present; a report without one keeps the
  // existing messages.
  Messages.Clear();
  for (pugi::xml_node child : messages.children("Message")) {
    auto message = std::make_unique<TExecMsg>();
    message->LoadFromXml(child, version);
    Messages.Add(std::move(message));
  }
  // A foreign document may hold more than a run keeps; keep the newest.
  while (Messages.Count() > kMaxMessages) Messages.Delete(0);
}

// Stamps the message with the current local time.
void TExecStat::AddMessage(int kind, const std::string& text) {
  AddMessage(kind, text, palvero::Now());
}

// Drops the oldest messages first, so the list never exceeds kMaxMessages; Errors and Warnings
// still count every message added, including dropped ones.
void TExecStat::AddMessage(int kind, const std::string& text, TDateTime time) {
  while (Messages.Count() >= kMaxMessages) Messages.Delete(0);
  auto message = std::make_unique<TExecMsg>(kind, text);
  message->Time = time;
  Messages.Add(std::move(message));
  if (kind == emError) ++Errors;
  if (kind == emWarning) ++Warnings;
}

// CountOut subtracts the same three amounts, so it undoes a matching CountIn.
void TExecStat::CountIn(int kind, int folders, int64_t bytes, int files) {
  Folders[kind] += folders;
  Bytes[kind] += bytes;
  Files[kind] += files;
}

void TExecStat::CountOut(int kind, int folders, int64_t bytes, int files) {
  Folders[kind] -= folders;
  Bytes[kind] -= bytes;
  Files[kind] -= files;
}

void TExecStat::SetCurrentFolders(const std::string& source, const std::string& target) {
  SourceFolder = source;
  TargetFolder = target;
}

// Only canceled, aborted and time-limited runs count as interrupted.
bool TExecStat::WasInterrupted() const {
  return StopReason == srCanceled || StopReason == srAbort || StopReason == srTimeLimit;
}

// Before the first start it shows the display name of stNotRun.
std::string TExecStat::StartText() const {
  return HasStarted() ? DateTimeToText(Start) : EnumToName(vtRunStartDisplay, stNotRun);
}

// The mode is appended only to started simulation runs.
std::string TExecStat::StartTextWithMode() const {
  std::string text = StartText();
  if (HasStarted() && OperationMode == ModeSimulation)
    text += fmt::sprintf(" (%s)", EnumToName(vtOperationModeDisplay, OperationMode));
  return text;
}

std::string TExecStat::StartTypeText() const {
  return EnumToName(vtRunStartDisplay, StartType);
}

// A run still going is measured up to `now`. One second is added before FormatSpan truncates, so a
// start and stop in the same second show "00:00:01".
std::string TExecStat::DurationText(TDateTime now) const {
  if (!HasStarted()) return "N/A";
  const TDateTime end = StopReason == srNotStopped ? now : Stop;
  return FormatSpan(end - Start + 1.0 / 86400.0);
}

std::string TExecStat::StopText() const {
  return EnumToName(vtStopReasonDisplay, StopReason);
}

// Joins the interruption, error and warning parts with ", " and gives "OK" when none of them
// applies.
std::string TExecStat::ResultText() const {
  if (!HasStarted()) return "N/A";
  std::string text;
  if (WasInterrupted()) AppendPart(text, StopText());
  if (Errors > 0) AppendPart(text, CountText(Errors, "Error"));
  if (Warnings > 0) AppendPart(text, CountText(Warnings, "Warning"));
  return text.empty() ? "OK" : text;
}

std::string TExecStat::FoldersText(int kind) const {
  return HasStarted() ? std::to_string(Folders[kind]) : "N/A";
}

std::string TExecStat::FilesText(int kind) const {
  return HasStarted() ? std::to_string(Files[kind]) : "N/A";
}

// For added and updated bytes, the file in progress is counted too; a negative total shows as 0.
std::string TExecStat::BytesText(int kind) const {
  int64_t bytes = Bytes[kind];
  if (kind == skAdded) bytes += BytesAdded;
  if (kind == skUpdated) bytes += BytesUpdated;
  return FormatSize(bytes > 0 ? static_cast<uint64_t>(bytes) : 0);
}

// Shows only the size until some bytes are done, then "done of size".
std::string TExecStat::CurrentFileText() const {
  if (FileSize == 0) return "N/A";
  const int64_t done = BytesAdded + BytesUpdated;
  if (done == 0) return FormatSize(static_cast<uint64_t>(FileSize));
  return fmt::sprintf("%s of %s", FormatSize(static_cast<uint64_t>(done)),
                      FormatSize(static_cast<uint64_t>(FileSize)));
}

// Integer arithmetic truncates: 250 of 1000 bytes gives 25.
int TExecStat::CurrentFilePercent() const {
  if (!HasStarted() || FileSize == 0) return 0;
  return static_cast<int>((BytesAdded + BytesUpdated) * 100 / FileSize);
}

// Skipped and excluded items are taken out of the total: with 10 total, 2 skipped and 4 added, the
// result is 4 * 100 / 8 = 50.
int TExecStat::FoldersPercent() const {
  return CompletionPercent(Folders[skAdded] + Folders[skUpdated] + Folders[skDeleted],
                           Folders[skTotal] - Folders[skSkipped] - Folders[skExcluded]);
}

int TExecStat::FilesPercent() const {
  return CompletionPercent(Files[skAdded] + Files[skUpdated] + Files[skDeleted],
                           Files[skTotal] - Files[skSkipped] - Files[skExcluded]);
}

int TExecStat::BytesPercent() const {
  return CompletionPercent(Bytes[skAdded] + Bytes[skUpdated] + Bytes[skDeleted],
                           Bytes[skTotal] - Bytes[skSkipped] - Bytes[skExcluded]);
}

// When nothing is left to do, the result is 0 while the run goes on and 100 once it has stopped.
int TExecStat::CompletionPercent(int64_t done, int64_t divisor) const {
  if (!HasStarted()) return 0;
  if (divisor <= 0) return IsRunning() ? 0 : 100;
  return static_cast<int>(done * 100 / divisor);
}

// Scales the elapsed time by the ratio of remaining to done bytes: after 10 minutes, 300 MB done
// and 600 MB remaining give 20 minutes, "00:20:00".
std::string TExecStat::RemainingTimeText(TDateTime now) const {
  const int64_t copying = BytesAdded + BytesUpdated;
  const int64_t done = Bytes[skAdded] + Bytes[skUpdated] + Bytes[skDeleted] + copying;
  const int64_t remaining = Bytes[skPending] - copying;
  if (!IsRunning() || done <= 0) return "N/A";
  // Pending may lag behind the copy in progress; never show a negative time.
  const double share = remaining > 0 ? static_cast<double>(remaining) / static_cast<double>(done) : 0.0;
  return FormatSpan((now - Start) * share);
}

// Runs that never started sort before started ones, two unstarted runs are equal, and started runs
// are ordered by start time.
int TExecStat::CompareByStart(const TExecStat& a, const TExecStat& b) {
  if (a.HasStarted() != b.HasStarted()) return a.HasStarted() ? 1 : -1;
  if (!a.HasStarted() || a.Start == b.Start) return 0;
  return a.Start < b.Start ? -1 : 1;
}

}  // namespace palvero
