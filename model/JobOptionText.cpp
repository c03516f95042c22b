// How the nine option groups present themselves to the user: their entries
// in a job's property list (Describe) and their lines in the heading of
// every run log (WriteLogLines). Both show the same texts, so each group
// builds its lines once and the two operations only place them.
#include <fmt/printf.h>

#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Info.h"
#include "model/JobOption.h"
#include "model/LogSink.h"

namespace palvero {
namespace {

// Image indices handed to TInfo entries: one per group, plus a separate one for revisioning lines.
constexpr int kOperationImage = 18;
constexpr int kLogFileImage = 19;
constexpr int kComparisonImage = 20;
constexpr int kTransferImage = 21;
constexpr int kPerformanceImage = 22;
constexpr int kDeletionImage = 23;
constexpr int kProcessImage = 24;
constexpr int kReportingImage = 25;
constexpr int kErrorHandlingImage = 26;
constexpr int kRevisioningImage = 29;

// "Caption: text", the form of every option line.
std::string Line(std::string_view caption, std::string_view text) {
  // For example, Line("Deletion Folder", "D:/Trash") gives "Deletion Folder: D:/Trash".
  return fmt::sprintf("%s: %s", caption, text);
}

void WriteProperty(TLogSink& log, const std::string& text) {
  // Every option line is written in the Property category.
  log.Write(liProperty, text);
}

// An entry `name` under `parent` with one child of the same name and image
// per line, its text then summarizing the children.
void AddSummarizedEntry(TInfo& parent, const std::string& name, int image,
                        const std::vector<std::string>& lines) {
  TInfo* entry = parent.AddEntry(name, "", -1, image);
  for (const std::string& line : lines) entry->AddEntry(name, line, -1, image);
  // Summarized only after all children are added, so the summary covers every line. An empty
  // `lines` still leaves the entry in place.
  entry->SummarizeChildren();
}

std::string OperationModeLine(const TOperationOption& option) {
  return Line("Operation Mode", EnumToName(vtOperationModeDisplay, option.Mode));
}

std::string PerformSyncActionLine(const TOperationOption& option) {
  return Line("Perform Sync Action", EnumToName(vtScanStrategyDisplay, option.PerformSyncAction));
}

std::vector<std::string> ComparisonLines(const TComparisonOption& option) {
  // The method line always comes first, so the list is never empty and the Comparison entry always
  // appears.
  std::vector<std::string> lines{Line("Method", EnumToName(vtCompareMethodDisplay, option.Method))};
  // For example, IgnoreTimeDiff 2 gives "Ignore time difference up to 2 seconds".
  if (option.IgnoresTimeDiff())
    lines.push_back(fmt::sprintf("Ignore time difference up to %d seconds", option.IgnoreTimeDiff));
  if (option.IgnoreOneHourTimeDiffForDST)
    lines.emplace_back("Ignore 1 hour time difference for Daylight Saving Time");
  if (option.IgnoreTimeBySameSize)
    lines.emplace_back("Ignore different modification time by the same file size");
  return lines;
}

std::vector<std::string> TransferLines(const TTransferOption& option) {
  std::vector<std::string> lines;
  // Lines come in flag order. The list is empty when Flags is 0, which Describe tests before
  // adding an entry.
  for (int flag = 0; flag < kTransferFlagCount; ++flag)
    if (option.HasFlag(flag)) lines.push_back(EnumToName(vtTransferFlagDisplay, flag));
  return lines;
}

std::vector<std::string> PerformanceLines(const TPerformanceOption& option) {
  // The priority line is unconditional, so Performance always has at least one line.
  std::vector<std::string> lines{Line("Thread Priority", EnumToName(vtPriorityDisplay, option.Priority))};
  if (option.IsThrottled())
    lines.push_back(fmt::sprintf("%s: %d KB/s", "Bandwidth throttling", option.BandwidthThrottling));
  if (option.HasTimeLimit())
    lines.push_back(fmt::sprintf("%s: %d minutes", "Maximum execution time", option.MaxExecutionTime));
  if (option.HasSimultaneousLimit())
    lines.push_back(fmt::sprintf("%s: %d", "Simultaneous running limit", option.SimultaneousLimit));
  return lines;
}

// One line of the deletion group with the name and image of its entry.
struct TDeletionLine {
  std::string Name;
  int Image;
  std::string Text;
};

std::vector<TDeletionLine> DeletionLines(const TDeletionOption& option) {
  std::vector<TDeletionLine> lines;
  if (option.UsesDeletionFolder()) {
    std::string text = Line("Deletion Folder", option.Folder);
    // For example, 30 days appends " (Purge files after 30 days)" to the folder line.
    if (option.PurgeActive())
      text += fmt::sprintf(" (%s %d days)", "Purge files after", option.DaysBeforePurge);
    lines.push_back({"Deletion", kDeletionImage, text});
  }
  if (option.MoveDeletionFiles)
    lines.push_back({"Deletion", kDeletionImage,
                     Line("Move Deletion Files to", EnumToName(vtDeletionTargetDisplay, option.MovePlace))});
  // Revisioning lines carry their own name and image, so they show as distinct children under the
  // Deletion entry.
  if (option.Revisioning)
    lines.push_back({"Revisioning", kRevisioningImage,
                     Line("File Revisioning in", EnumToName(vtRevisionPlaceDisplay, option.RevisionPlace))});
  return lines;
}

std::vector<std::string> ProcessLines(const TProcessOption& option) {
  std::vector<std::string> lines;
  // Only enabled processes are listed, pre-process before post-process, each as its display name
  // and stored command line.
  for (const auto& process : option.Processes)
    if (process->Enabled()) lines.push_back(Line(process->GetDisplayName(), process->CommandLine()));
  return lines;
}

std::string ReportingText(const TReportingOption& option) {
  // The occasion's display word is lower-cased to fit inside the parentheses after the recipients.
  return fmt::sprintf("Send an e-mail to %s (%s)", option.Recipients,
                      LowerCaseText(EnumToName(vtMailOccasionDisplay, option.Occasion)));
}

std::vector<std::string> ErrorLines(const TErrorOption& option) {
  std::vector<std::string> lines;
  if (option.HasErrorLimit())
    lines.push_back(fmt::sprintf("%s %d", "Stop when error count reach", option.MaxErrorCount));
  if (option.HasRetries()) {
    // For example, 3 retries with a 10-second wait give "Retry 3 times on each error (Wait 10
    // seconds before retry)". The wait text appears only when retries are on.
    std::string text = fmt::sprintf("Retry %d times on each error", option.RetryOnErrors);
    if (option.HasRetryWait())
      text += fmt::sprintf(" (Wait %d seconds before retry)", option.WaitBeforeRetry);
    lines.push_back(text);
  }
  return lines;
}

}  // namespace

// ---- Operation ---------------------------------------------------------------

void TOperationOption::Describe(TInfo& parent) const {
  // The mode is what a user most needs to see at a glance, so it also
  // becomes the text of the whole "Options" entry.
  parent.Value = OperationModeLine(*this);
  // The Operation entry is added for every job, with both lines as children.
  AddSummarizedEntry(parent, "Operation", kOperationImage,
                     {OperationModeLine(*this), PerformSyncActionLine(*this)});
}

void TOperationOption::WriteLogLines(TLogSink& log) const {
  // Unlike the comparison and transfer lines, these lines get no group prefix, since each already
  // carries its own caption.
  WriteProperty(log, OperationModeLine(*this));
  WriteProperty(log, PerformSyncActionLine(*this));
}

// ---- Log ---------------------------------------------------------------------

void TLogOption::Describe(TInfo& parent) const {
  // A single plain entry with the file path, added only while logging is on.
  if (Enabled()) parent.AddEntry("Log File", File(), -1, kLogFileImage);
}

// The log describes itself by being there.
void TLogOption::WriteLogLines(TLogSink&) const {}

// ---- Comparison --------------------------------------------------------------

void TComparisonOption::Describe(TInfo& parent) const {
  AddSummarizedEntry(parent, "Comparison", kComparisonImage, ComparisonLines(*this));
}

void TComparisonOption::WriteLogLines(TLogSink& log) const {
  // Each line gets a "Comparison" prefix, giving for example "Comparison: Method: ..." in the log
  // heading.
  for (const std::string& line : ComparisonLines(*this)) WriteProperty(log, Line("Comparison", line));
}

// ---- Transfer ----------------------------------------------------------------

void TTransferOption::Describe(TInfo& parent) const {
  // No Transfer entry at all when no flag is set, whereas Performance always adds one.
  if (Flags != 0) AddSummarizedEntry(parent, "Transfer", kTransferImage, TransferLines(*this));
}

void TTransferOption::WriteLogLines(TLogSink& log) const {
  for (const std::string& line : TransferLines(*this)) WriteProperty(log, Line("Transfer", line));
}

// ---- Performance -------------------------------------------------------------

void TPerformanceOption::Describe(TInfo& parent) const {
  AddSummarizedEntry(parent, "Performance", kPerformanceImage, PerformanceLines(*this));
}

void TPerformanceOption::WriteLogLines(TLogSink& log) const {
  // Performance lines go to the log without a group prefix.
  for (const std::string& line : PerformanceLines(*this)) WriteProperty(log, line);
}

// ---- Deletion ----------------------------------------------------------------

void TDeletionOption::Describe(TInfo& parent) const {
  // The entry is built only when moving or revisioning is on. WriteLogLines has no such test and
  // writes whatever DeletionLines returns.
  if (!MoveDeletionFiles && !Revisioning) return;
  TInfo* entry = parent.AddEntry("Deletion", "", -1, kDeletionImage);
  // Built by hand rather than with AddSummarizedEntry because each child keeps the name and image
  // of its own line.
  for (const TDeletionLine& line : DeletionLines(*this))
    entry->AddEntry(line.Name, line.Text, -1, line.Image);
  entry->SummarizeChildren();
}

void TDeletionOption::WriteLogLines(TLogSink& log) const {
  for (const TDeletionLine& line : DeletionLines(*this)) WriteProperty(log, line.Text);
}

// ---- Process -----------------------------------------------------------------

void TProcessOption::Describe(TInfo& parent) const {
  const std::vector<std::string> lines = ProcessLines(*this);
  // No Process entry when neither process is enabled.
  if (!lines.empty()) AddSummarizedEntry(parent, "Process", kProcessImage, lines);
}

void TProcessOption::WriteLogLines(TLogSink& log) const {
  for (const std::string& line : ProcessLines(*this)) WriteProperty(log, line);
}

// ---- Reporting ---------------------------------------------------------------

void TReportingOption::Describe(TInfo& parent) const {
  // Only Enabled is tested. An entry is shown even if no recipients or sender are set.
  if (Enabled) parent.AddEntry("Reporting", ReportingText(*this), -1, kReportingImage);
}

void TReportingOption::WriteLogLines(TLogSink& log) const {
  // The log line is written under the same condition as the property entry, with a "Reporting"
  // prefix.
  if (Enabled) WriteProperty(log, Line("Reporting", ReportingText(*this)));
}

// ---- Error handling ----------------------------------------------------------

void TErrorOption::Describe(TInfo& parent) const {
  // ErrorLines would be empty without an error limit or retries, so the entry is skipped in that
  // case.
  if (HasErrorLimit() || HasRetries())
    AddSummarizedEntry(parent, "Error Handling", kErrorHandlingImage, ErrorLines(*this));
}

void TErrorOption::WriteLogLines(TLogSink& log) const {
  // Each error-handling line is prefixed with "Error Handling" in the log heading.
  for (const std::string& line : ErrorLines(*this)) WriteProperty(log, Line("Error Handling", line));
}

}  // namespace palvero
