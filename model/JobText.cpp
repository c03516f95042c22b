// TJob: its property list, the texts of the client's tree columns, the
// expansion of placeholders and the sections of the run log it writes.
#include <fmt/printf.h>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/LogSink.h"
#include "model/PathVar.h"

namespace palvero {
namespace {
constexpr int kPolicyImage = 14;

TPathParser ParserFor(const TJob& job) {
  return TPathParser(job.Name, job.Parent ? job.Parent->GetPath() : std::string());
}
bool IsPlaceholderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

void TJob::Describe(TInfo& info) const {
  info.AddEntry("Job File", GetFileName(), -1, kJobImage);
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
  result.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('<', pos);
    if (open == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos || !IsPlaceholderName(text.substr(open + 1, close - open - 1))) {
      result.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    result.append(text.substr(pos, open - pos));
    const std::string_view placeholder = text.substr(open, close - open + 1);
    std::string value;
    if (!ExpandVariables(placeholder, value)) {
      failed = std::string(placeholder);
      return false;
    }
    result += value;
    pos = close + 1;
  }
  return true;
}

void TJob::ExpandAllPaths() {
  const TPathParser parser = ParserFor(*this);
  FolderPairs->ExpandPaths(parser);
  Filters->ExpandPaths(parser);
  Options->ExpandPaths(parser);
}

void TJob::WriteMachineLines(TLogSink& log) const {
  std::string value;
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
  Options->WriteLogLines(log);
}

void TJob::WriteLogSummary(TLogSink& log) const {
  log.WriteCategoryBanner(liSummary, '-', "Summary");
  log.Write(liSummary, "Job Name : " + Name);
  WriteMachineLines(log);
  log.WriteStatisticsSummary();
}

void TJob::MakeReverse() {
  FolderPairs->SwapAll();
  Policy->SwitchToRestore();
  Filters->SwapSides();
  Schedule->Enabled = false;
}

}  // namespace palvero
