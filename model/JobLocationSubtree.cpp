// TJobLocation: the answers a location gives for its whole subtree (the
// "any"/"all" predicates, counts, texts and property list) and the schedule
// commands it passes on to every child.
#include <fmt/printf.h>

#include "model/Constants.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"

namespace palvero {
namespace {

// True when at least one child answers true.
template <class Predicate>
bool Any(const TJobLocation& location, Predicate predicate) {
  // Stops at the first child that answers true. A location without children answers false, so an
  // empty folder offers none of the schedule commands, unlike CanDelete below.
  for (const auto& child : location.Items)
    if (predicate(*child)) return true;
  return false;
}

// Adds up each child's answer. A child location sums its own children in turn, so the total covers
// the whole subtree, and an empty location gives 0.
template <class Count>
int Sum(const TJobLocation& location, Count count) {
  int sum = 0;
  for (const auto& child : location.Items) sum += count(*child);
  return sum;
}

// "1 Error", "3 Errors".
std::string Counted(int count, const char* word) {
  // The plural ending is added only for counts above one; callers here pass only positive counts.
  return fmt::sprintf("%d %s%s", count, word, count > 1 ? "s" : "");
}

void AppendPart(std::string& text, const std::string& part) {
  // The separator goes only between parts, so the first part stands alone.
  if (!text.empty()) text += ", ";
  text += part;
}

}  // namespace

bool TJobLocation::CanDelete() const {
  // "All": an empty location can be deleted.
  for (const auto& child : Items)
    if (!child->CanDelete()) return false;
  return true;
}

bool TJobLocation::CanEnable() const {
  return Any(*this, [](const TJobItem& i) { return i.CanEnable(); });
}
bool TJobLocation::CanDisable() const {
  return Any(*this, [](const TJobItem& i) { return i.CanDisable(); });
}
bool TJobLocation::CanBringForward() const {
  return Any(*this, [](const TJobItem& i) { return i.CanBringForward(); });
}
bool TJobLocation::CanPostpone() const {
  return Any(*this, [](const TJobItem& i) { return i.CanPostpone(); });
}
bool TJobLocation::CanPause() const {
  return Any(*this, [](const TJobItem& i) { return i.CanPause(); });
}
bool TJobLocation::CanStop() const {
  return Any(*this, [](const TJobItem& i) { return i.CanStop(); });
}

void TJobLocation::Enable(TDateTime now) {
  // Every child gets the same time, so the whole subtree is scheduled against one instant.
  for (const auto& child : Items) child->Enable(now);
}
void TJobLocation::Disable() {
  for (const auto& child : Items) child->Disable();
}
void TJobLocation::BringForward(TDateTime now) {
  for (const auto& child : Items) child->BringForward(now);
}
void TJobLocation::Postpone(TDateTime now) {
  for (const auto& child : Items) child->Postpone(now);
}
void TJobLocation::Reschedule(TDateTime now) {
  for (const auto& child : Items) child->Reschedule(now);
}

TJobLocation* TJobLocation::GetRoot() {
  // Walks up the Parent chain until it reaches a location without a parent, which is the root.
  return Parent ? Parent->GetRoot() : this;
}

void TJobLocation::FindNextLaunch(TJob*& job) {
  // The same pointer passes through every child in turn, and each child may replace it. The
  // location adds no candidate of its own, so an empty subtree leaves the pointer unchanged.
  for (const auto& child : Items) child->FindNextLaunch(job);
}

int TJobLocation::GetImageIndex(int column) const {
  if (column == jcName) return kLocationImage;
  if (column == jcResult) return ResultImageIndex();
  // Every other column shows no image.
  return -1;
}

int TJobLocation::JobCount() const {
  return Sum(*this, [](const TJobItem& i) { return i.JobCount(); });
}
int TJobLocation::LocationCount() const {
  // Counts this location too: a root with two subfolders and no deeper ones gives 3, which is why
  // Describe subtracts one.
  return 1 + Sum(*this, [](const TJobItem& i) { return i.LocationCount(); });
}
int TJobLocation::CountByStatus(int status) const {
  return Sum(*this, [status](const TJobItem& i) { return i.CountByStatus(status); });
}
int TJobLocation::ScheduledCount() const {
  return Sum(*this, [](const TJobItem& i) { return i.ScheduledCount(); });
}
int TJobLocation::ErrorCount() const {
  return Sum(*this, [](const TJobItem& i) { return i.ErrorCount(); });
}
int TJobLocation::WarningCount() const {
  return Sum(*this, [](const TJobItem& i) { return i.WarningCount(); });
}

std::string TJobLocation::GetResultText() const {
  std::string text;
  // With 2 errors and 1 warning this yields "2 Errors, 1 Warning"; with neither it stays empty.
  if (const int errors = ErrorCount(); errors > 0) AppendPart(text, Counted(errors, "Error"));
  if (const int warnings = WarningCount(); warnings > 0) AppendPart(text, Counted(warnings, "Warning"));
  return text;
}

std::string TJobLocation::GetStatusText() const {
  std::string text;
  // The parts come in this fixed order whatever the status values are. A status with no jobs is
  // left out, so 0 running and 2 paused gives "2 Paused".
  for (const auto& [status, format] : {std::pair{jsRunning, "%d Running"}, std::pair{jsPaused, "%d Paused"},
                                       std::pair{jsWaiting, "%d Waiting"}}) {
    if (const int count = CountByStatus(status); count > 0) AppendPart(text, fmt::sprintf(format, count));
  }
  return text;
}

void TJobLocation::Describe(TInfo& info) const {
  // Minus one leaves this location itself out of the folder count.
  info.AddEntry("Folders", std::to_string(LocationCount() - 1), -1, kLocationImage);
  TInfo* jobs = info.AddEntry("Jobs", std::to_string(JobCount()), -1, kJobImage);
  if (const int scheduled = ScheduledCount(); scheduled > 0)
    jobs->AddEntry("Scheduled", std::to_string(scheduled), -1, kScheduledJobImage);
  // Each status from jsEditing through jsPaused that some job in the subtree has gets a nested
  // entry under "Jobs", named from the status display vocabulary.
  for (int status = jsEditing; status <= jsPaused; ++status) {
    if (const int count = CountByStatus(status); count > 0)
      jobs->AddEntry(EnumToName(vtJobStatusDisplay, status), std::to_string(count), -1, status + 7);
  }
}

}  // namespace palvero
