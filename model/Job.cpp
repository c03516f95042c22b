/*
 * Implements a synchronization job: it builds and copies its six owned parts, writes them to and
 * reads them from XML, keeps its job file (and, on rename, its log file) in step on disk, and
 * gates the schedule commands and tree icons on its Status. A disk load goes through
 * X::LoadJobFromFile into LoadFromXml, then the file's name and an idle status are put back over
 * whatever the file held. Each disk operation first checks that the job sits in a location and has
 * a valid item name. While Status is jsEditing, the schedule commands leave the schedule alone.
 */
#include "model/Job.h"

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/JobLocation.h"
#include "model/Schedule.h"
#include "model/XmlHandler.h"
#include "platform/DirectoryListing.h"
#include "platform/FileMeta.h"

namespace palvero {

using X = TXmlHandler;

// Every part is created here and re-created by LoadFromXml, so the parts are never null from
// construction on.
TJob::TJob()
    : FolderPairs(std::make_unique<TFolderPairs>()),
      Policy(std::make_unique<TPolicy>()),
      Filters(std::make_unique<TFilters>()),
      Schedule(std::make_unique<TSchedule2>()),
      Options(std::make_unique<TJobOptions>()),
      Statistics(std::make_unique<TExecStat>()) {}

// The name is not checked here; the disk operations check it before it becomes a path.
TJob::TJob(std::string name) : TJob() {
  Name = std::move(name);
}

void TJob::Assign(const TCloneable& source) {
  TJobItem::Assign(source);
  const auto& other = SameClass<TJob>(source);
  // Folder pairs and filters are assigned in place, while policy, schedule and options are swapped
  // for clones of the source's parts.
  FolderPairs->Assign(*other.FolderPairs);
  ReplacePolicy(Clone(other.Policy));
  Filters->Assign(*other.Filters);
  ReplaceSchedule(Clone(other.Schedule));
  ReplaceOptions(Clone(other.Options));
  // The flag travels with the copied paths, so ExpandAllPaths on this copy treats them as already
  // expanded when the source's were.
  pathsExpanded_ = other.pathsExpanded_;
}

void TJob::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "Job");
  TJobItem::SaveToXml(element);
  X::WriteEnumAttr(element, "Status", Status, vtJobStatusXml);
  FolderPairs->SaveToXml(element);
  Policy->SaveToXml(element);
  Filters->SaveToXml(element);
  Schedule->SaveToXml(element);
  Options->SaveToXml(element);
  Statistics->SaveToXml(element);
}

void TJob::LoadFromXml(pugi::xml_node element, const std::string& version) {
  TJobItem::LoadFromXml(element, version);
  // The current Status is the default, so a missing attribute leaves it unchanged.
  Status = static_cast<TJobStatus>(X::ReadEnumAttr(element, "Status", Status, vtJobStatusXml));

  // Each part is reset before reading, so a part whose element is absent ends up with its defaults
  // rather than keeping the previous state.
  FolderPairs->Clear();
  if (pugi::xml_node child = X::FindChild(element, "FolderPairs")) FolderPairs->LoadFromXml(child, version);
  Policy = std::make_unique<TPolicy>();
  if (pugi::xml_node child = X::FindChild(element, "Policy")) Policy->LoadFromXml(child, version);
  Filters->Clear();
  if (pugi::xml_node child = X::FindChild(element, "Filters")) Filters->LoadFromXml(child, version);
  Schedule = std::make_unique<TSchedule2>();
  ReadJobSchedule(element, version, *Schedule);
  Options = std::make_unique<TJobOptions>();
  if (pugi::xml_node child = X::FindChild(element, "Options")) Options->LoadFromXml(child, version);
  Statistics = std::make_unique<TExecStat>();
  if (pugi::xml_node child = X::FindChild(element, "Statistics")) Statistics->LoadFromXml(child, version);
}

// ---- Disk ------------------------------------------------------------------------

std::string TJob::GetFileName() const {
  // For example, a job "Daily" in the location "/jobs" gives "/jobs/Daily.pvj".
  return GetPath() + kJobFileExtension;
}

bool TJob::SaveToDisk() const {
  // Outside a location there is no directory to write into, and a name
  // that could leave the jobs folder never becomes a path.
  if (!Parent || !IsValidItemName(Name)) return false;
  return X::SaveJobToFile(*this, GetFileName());
}

bool TJob::LoadFromDisk() {
  return LoadFromDisk(nullptr);
}

bool TJob::LoadFromDisk(std::string* why) {
  if (!Parent || !IsValidItemName(Name)) {
    if (why) *why = "its name cannot be a job's";
    return false;
  }
  // Kept because loading the XML may overwrite Name with the name stored inside the file.
  const std::string name = Name;
  const bool loaded = X::LoadJobFromFile(*this, GetFileName(), why);
  // The file name wins over the name stored inside the file.
  Name = name;
  // Set whether or not the load succeeded, so a file saved during a run never brings back a busy
  // status.
  Status = jsNormal;
  return loaded;
}

bool TJob::DeleteFromDisk() const {
  if (!Parent || !IsValidItemName(Name)) return false;
  return RemoveFile(GetFileName()).Ok();
}

bool TJob::Rename(const std::string& newName) {
  if (!Parent || !IsValidItemName(newName)) return false;
  const std::string newFile = JoinFsPath(Parent->GetPath(), newName) + kJobFileExtension;
  // The job file moves first, and Name changes only after that succeeds. An existing sibling file
  // is not overwritten, and on failure the job keeps its old name.
  if (!MoveWithoutReplacing(GetFileName(), newFile)) return false;

  // The log file follows the job when its name depends on the job's name.
  const std::string oldLog = LogFilePath();
  // The log path is computed before and after the name change because it may contain the job's
  // name. It is moved only when both paths are known, differ, and the old file exists. A failed
  // log move does not change the result.
  Name = newName;
  const std::string newLog = LogFilePath();
  if (!oldLog.empty() && !newLog.empty() && newLog != oldLog) {
    DirEntry entry;
    if (StatEntry(oldLog, entry).Ok()) MoveWithoutReplacing(oldLog, newLog);
  }
  return true;
}

// ---- Predicates and schedule commands -----------------------------------------------

bool TJob::CanEnable() const {
  return Status != jsEditing && !Schedule->Enabled;
}
bool TJob::CanDisable() const {
  return Status != jsEditing && Schedule->Enabled;
}
bool TJob::CanBringForward() const {
  return Status != jsEditing && Schedule->Enabled;
}
bool TJob::CanPostpone() const {
  return Status != jsEditing && Schedule->Enabled;
}
bool TJob::CanStop() const {
  return Status == jsWaiting || Status == jsRunning || Status == jsPaused;
}

void TJob::Enable(TDateTime now) {
  // An editing job keeps its schedule. Recomputing counts the next launch from `now`.
  if (Status == jsEditing) return;
  Schedule->Enabled = true;
  Schedule->Recompute(now);
}

void TJob::Disable() {
  if (Status != jsEditing) Schedule->Enabled = false;
}

void TJob::BringForward(TDateTime now) {
  if (CanBringForward()) Schedule->BringForward(now);
}

void TJob::Postpone(TDateTime now) {
  if (CanPostpone()) Schedule->Postpone(now);
}

void TJob::Reschedule(TDateTime now) {
  // Unlike the other commands, this recomputes whatever the status or the Enabled flag.
  Schedule->Recompute(now);
}

TJobLocation* TJob::GetRoot() {
  return Parent ? Parent->GetRoot() : nullptr;
}

void TJob::FindNextLaunch(TJob*& job) {
  if (Status == jsEditing || !Schedule->Enabled) return;
  // A strict comparison, so on equal launch times the job found first stays.
  if (!job || Schedule->CompareNextLaunch(*job->Schedule) < 0) job = this;
}

int TJob::GetImageIndex(int column) const {
  if (column == jcResult) return ResultImageIndex();
  if (column != jcName) return -1;
  // Waiting and running both fall to the default branch and show the busy icon.
  switch (Status) {
    case jsNormal:
      return Schedule->Enabled ? kScheduledJobImage : kJobImage;
    case jsEditing:
      return kEditingJobImage;
    case jsPaused:
      return kPausedJobImage;
    default:
      return kBusyJobImage;
  }
}

// ---- Parts -------------------------------------------------------------------------

void TJob::AssignRunState(const TJob& source) {
  Status = source.Status;
  Statistics->Assign(*source.Statistics);
}

void TJob::ReplacePolicy(std::unique_ptr<TPolicy> policy) {
  ReplaceOwned(Policy, std::move(policy));
}
void TJob::ReplaceSchedule(std::unique_ptr<TSchedule2> schedule) {
  ReplaceOwned(Schedule, std::move(schedule));
}
void TJob::ReplaceOptions(std::unique_ptr<TJobOptions> options) {
  ReplaceOwned(Options, std::move(options));
}
void TJob::ReplaceStatistics(std::unique_ptr<TExecStat> statistics) {
  ReplaceOwned(Statistics, std::move(statistics));
}

}  // namespace palvero
