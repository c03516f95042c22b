// TJob: one synchronization job, a leaf of the job tree. It owns its folder
// pairs, policy, filters, schedule, options and the statistics of its last
// run; on the server it is stored as "<Name>.pvj" in its location's
// directory. It also writes the properties heading and the summary of its
// run log through the model's log sink.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/ExecStat.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/JobItem.h"
#include "model/JobOptions.h"
#include "model/Policy.h"
#include "model/Schedule2.h"

namespace palvero {

class TLogSink;
class TSyncThread;

class TJob : public TJobItem {
 public:
  TJobStatus Status = jsNormal;
  // The six parts are never null.
  std::unique_ptr<TFolderPairs> FolderPairs;
  std::unique_ptr<TPolicy> Policy;
  std::unique_ptr<TFilters> Filters;
  std::unique_ptr<TSchedule2> Schedule;
  std::unique_ptr<TJobOptions> Options;
  std::unique_ptr<TExecStat> Statistics;
  // The run thread executing the job (server only); not owned.
  TSyncThread* RunThread = nullptr;

  TJob();
  explicit TJob(std::string name);

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TJob>(); }
  // Name, Parent and the definition (folder pairs, policy, filters,
  // schedule, options, expanded or not); not the run state (Status,
  // Statistics, RunThread).
  void Assign(const TCloneable& source) override;
  // Appends "Job" with "Name", "Status" and the six parts.
  void SaveToXml(pugi::xml_node parent) const override;
  // Every part starts again from its defaults and reads its element when
  // present; the schedule falls back to an older "Schedule" element.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Writes the job file atomically; false (and nothing changed on disk)
  // when the job has no location or the file could not be written.
  bool SaveToDisk() const override;
  // Reads the job file; the name stays the file's and the status is Normal
  // whatever the file says. False when the file could not be read or holds
  // no job; the reason goes to `why` when given.
  bool LoadFromDisk() override;
  bool LoadFromDisk(std::string* why);
  bool DeleteFromDisk() const override;
  // Renames the job file and, when the log file name depends on the job's
  // name, an existing log file with it.
  bool Rename(const std::string& newName) override;
  void Describe(TInfo& info) const override;

  bool IsJob() const override { return true; }
  bool CanEditProperties() const override { return Status == jsNormal; }
  bool IsEditing() const override { return Status == jsEditing; }
  bool CanDelete() const override { return Status == jsNormal; }
  bool CanEnable() const override;
  bool CanDisable() const override;
  bool CanBringForward() const override;
  bool CanPostpone() const override;
  bool CanRun() const override { return Status == jsNormal || Status == jsPaused; }
  bool CanPause() const override { return Status == jsWaiting || Status == jsRunning; }
  bool CanStop() const override;
  bool CanSimulate() const override { return Status == jsNormal; }
  bool CanAutoRun() const override { return Status == jsNormal && Schedule->Enabled; }

  void Enable(TDateTime now = Now()) override;
  void Disable() override;
  void BringForward(TDateTime now = Now()) override;
  void Postpone(TDateTime now = Now()) override;
  void Reschedule(TDateTime now = Now()) override;

  TJobLocation* GetRoot() override;
  using TJobItem::GetRoot;
  void FindNextLaunch(TJob*& job) override;
  int GetImageIndex(int column) const override;

  int JobCount() const override { return 1; }
  int LocationCount() const override { return 0; }
  int CountByStatus(int status) const override { return Status == status ? 1 : 0; }
  int ScheduledCount() const override { return Schedule->Enabled ? 1 : 0; }
  int ErrorCount() const override { return Statistics->Errors; }
  int WarningCount() const override { return Statistics->Warnings; }

  std::string GetLastRunText() const override;
  std::string GetResultText() const override;
  std::string GetFrequencyText() const override;
  std::string GetNextLaunchText() const override;
  std::string GetStatusText() const override;

  // GetPath followed by ".pvj".
  std::string GetFileName() const;
  // Copies Status and Statistics from another job.
  void AssignRunState(const TJob& source);
  // Null changes nothing.
  void ReplacePolicy(std::unique_ptr<TPolicy> policy);
  void ReplaceSchedule(std::unique_ptr<TSchedule2> schedule);
  void ReplaceOptions(std::unique_ptr<TJobOptions> options);
  void ReplaceStatistics(std::unique_ptr<TExecStat> statistics);

  // Expands the placeholders of `text` for this job ("<JobName>" is Name,
  // "<JobPath>" the location's directory); false with an empty result when
  // the text holds an unknown or broken placeholder.
  bool ExpandVariables(std::string_view text, std::string& result) const;
  // The same for the command lines and working directories of the job's
  // processes, by the rule the run uses (TPathParser::ExpandEmbedded): a
  // stray angle bracket is literal text. False, with the placeholder in
  // `failed`, when a placeholder is unknown.
  bool ExpandProcessText(std::string_view text, std::string& result, std::string& failed) const;
  // Before a run: expands the folder pairs, the filters and the options of
  // this (private) copy of the job, once; later calls change nothing.
  void ExpandAllPaths();
  // The path of the job's log file, whether or not the log is on: the log
  // option's file with its placeholders expanded (as ExpandAllPaths left it
  // on a run's copy); empty when it cannot be expanded. The run writes to
  // it, the server's GetLog and palvero-run name it.
  std::string LogFilePath() const;

  // The "Properties" section of a run log.
  void WriteLogHeader(TLogSink& log) const;
  // The "Summary" section of a run log; the sink adds the statistics lines.
  void WriteLogSummary(TLogSink& log) const;

  // Client: turns the job around for a restore (sides of folder pairs and
  // filters exchanged, restore policy, schedule off).
  void MakeReverse();

 private:
  // "Computer : " and "User     : " lines when the values are known.
  void WriteMachineLines(TLogSink& log) const;

  bool pathsExpanded_ = false;
};

}  // namespace palvero
