// TJob: its property list, the texts of the client's tree columns, the
// expansion of placeholders and the sections of the run log it writes.
#include <fmt/printf.h>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/LogSink.h"
#include "model/PathVar.h"

namespace palvero {
namespace {
constexpr int kPolicyImage = 14;

// A job without a parent gets an empty parent path; every expansion in this file builds a new
// parser this way.
TPathParser ParserFor(const TJob& job) {
  return TPathParser(job.Name, job.Parent ? job.Parent->GetPath() : std::string());
}

}  // namespace

void TJob::Describe(TInfo& info) const {
  info.AddEntry("Job File", GetFileName(), -1, kJobImage);
  // The pairs are described with the arrow that Policy gives, the same arrow used for the pairs in
  // the log header.
  FolderPairs->Describe(info, Policy->GetArrow());
  info.AddEntry("Policy", Policy->Mode->GetDescription(), -1, kPolicyImage);
  Filters->Describe(info);
  Schedule->Describe(info);
  Options->Describe(info);
}

std::string TJob::GetLastRunText() const {
  return Statistics->StartTextWithMode();
}
std::string TJob::GetResultText() const {
  return Statistics->ResultText();
}
std::string TJob::GetFrequencyText() const {
  return Capitalize(Schedule->GetFrequencyText());
}
std::string TJob::GetNextLaunchText() const {
  return Schedule->GetNextLaunchText();
}
std::string TJob::GetStatusText() const {
  return EnumToName(vtJobStatusDisplay, Status);
}

bool TJob::ExpandVariables(std::string_view text, std::string& result) const {
  return ParserFor(*this).Expand(text, result);
}

bool TJob::ExpandProcessText(std::string_view text, std::string& result, std::string& failed) const {
  return ParserFor(*this).ExpandEmbedded(text, result, failed);
}

std::string TJob::LogFilePath() const {
  const std::string& file = Options->GetGroup<TLogOption>().File();
  // Expanded already: a second expansion would read the values as patterns.
  if (pathsExpanded_) return file;
  std::string expanded;
  // An empty log file setting and a failed expansion both give an empty path.
  if (file.empty() || !ExpandVariables(file, expanded)) return {};
  return expanded;
}

void TJob::ExpandAllPaths() {
  if (pathsExpanded_) return;
  // The flag is set before expanding, so a second call does nothing and LogFilePath returns the
  // stored file as it is.
  pathsExpanded_ = true;
  const TPathParser parser = ParserFor(*this);
  FolderPairs->ExpandPaths(parser);
  Filters->ExpandPaths(parser);
  Options->ExpandPaths(parser);
}

void TJob::WriteMachineLines(TLogSink& log) const {
  std::string value;
  // The same buffer serves both lines; each line is written only when its placeholder expanded to
  // non-empty text.
  if (ExpandVariables("<ComputerName>", value) && !value.empty())
    log.Write(liComputerName, "Computer : " + value);
  if (ExpandVariables("<UserName>", value) && !value.empty()) log.Write(liUserName, "User     : " + value);
}

void TJob::WriteLogHeader(TLogSink& log) const {
  log.WriteCategoryBanner(liProperty, '-', "Properties");
  log.Write(liProperty, "Job Name : " + Name);
  log.Write(liProperty, "Job File : " + GetFileName());
  WriteMachineLines(log);
  log.Write(liProperty, "Sync Mode: " + Policy->Mode->GetDescription());
  Schedule->WriteLogLines(log);
  FolderPairs->WriteLogLines(log, Policy->GetArrow());
  Filters->WriteLogLines(log);
  // The options close the header, after the schedule, pairs and filters.
  Options->WriteLogLines(log);
}

void TJob::WriteLogSummary(TLogSink& log) const {
  log.WriteCategoryBanner(liSummary, '-', "Summary");
  log.Write(liSummary, "Job Name : " + Name);
  WriteMachineLines(log);
  // Only a sink holding the run's statistics adds lines here.
  log.WriteStatisticsSummary();
}

void TJob::MakeReverse() {
  FolderPairs->SwapAll();
  Policy->SwitchToRestore();
  Filters->SwapSides();
  // The reversed job swaps pair and filter sides, switches the policy to restore and gets no
  // scheduled launch.
  Schedule->Enabled = false;
}

}  // namespace palvero
