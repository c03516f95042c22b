// The nine option groups of a job (operation mode, log, comparison,
// transfer, performance, deletion, processes, e-mail reporting, error
// handling) and the external programs run before and after a
// synchronization. Each group is its own class with a fixed kind, which is
// also its index inside TJobOptions and picks its XML and display names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cloneable.h"
#include "model/Constants.h"

namespace palvero {

class TInfo;
class TLogSink;
class TMiscData;
class TPathParser;

// Kind of an option group: its position in TJobOptions.
enum TOptionKind : int {
  okOperation = 0,
  okLog = 1,
  okComparison = 2,
  okTransfer = 3,
  okPerformance = 4,
  okDeletion = 5,
  okProcess = 6,
  okReporting = 7,
  okErrorHandling = 8
};
inline constexpr int kOptionKindCount = 9;

// Enumerations of the option fields; each value is the ordinal of its
// vocabulary word.
enum TOperationMode : int { omNormal = 0, omSimulation = 1 };
enum TPerformSyncAction : int { psAfterFullScan = 0, psAfterEachScan = 1 };
enum TLogInfoType : int {
  liProperty = 0,
  liSummary = 1,
  liError = 2,
  liWarning = 3,
  liComputerName = 4,
  liUserName = 5,
  liFileAdded = 6,
  liFileUpdated = 7,
  liFileDeleted = 8,
  liFileSkipped = 9,
  liFileExcluded = 10,
  liFileInfo = 11,
  liFolderCreated = 12,
  liFolderRemoved = 13,
  liFolderScanned = 14,
  liFolderSkipped = 15,
  liFolderExcluded = 16
};
inline constexpr int kLogInfoTypeCount = 17;
enum TCompareMethod : int { cmTimeSize = 0, cmCRC32 = 1 };
enum TTransferFlag : int {
  tfUseIntermediateFile = 0,
  tfValidateFile = 1,
  tfSetFileReadonly = 2,
  tfFileSecurityAttributes = 3,
  tfFolderSecurityAttributes = 4,
  tfFolderCreationTime = 5,
  tfFolderModificationTime = 6
};
inline constexpr int kTransferFlagCount = 7;
enum TThreadPriority : int {
  tpHighest = 0,
  tpAboveNormal = 1,
  tpNormal = 2,
  tpBelowNormal = 3,
  tpLowest = 4,
  tpIdle = 5
};
enum TDeletionStructure : int { dsRelativePath = 0, dsPreservePath = 1 };
enum TMovePlace : int { mpDeletionFolder = 0, mpRecycleBin = 1 };
enum TRevisionPlace : int { rpDeletionFolder = 0, rpOwnFolder = 1 };
enum TProcessKind : int { pkPreProcess = 0, pkPostProcess = 1 };
inline constexpr int kProcessKindCount = 2;
enum TMailOccasion : int {
  moErrors = 0,
  moWarnings = 1,
  moEachRun = 2,
  moNoErrors = 3,
  moNoErrorsAndWarnings = 4
};

// A set of flags whose bit i stands for ordinal i of its enumeration.
using TFlagSet = uint32_t;
constexpr TFlagSet FlagBit(int ordinal) {
  return TFlagSet{1} << ordinal;
}
constexpr bool HasFlag(TFlagSet set, int ordinal) {
  return (set & FlagBit(ordinal)) != 0;
}

// Property, Summary, Error, Warning, the added, updated and deleted files
// and the created and removed folders.
inline constexpr TFlagSet kDefaultLogInfoTypes = 0x31CF;

// Abstract base of the nine groups.
class TJobOption : public TCloneable {
 public:
  // Adds the group's entries to a job's property list under `parent` (the
  // "Options" entry); groups that are off add nothing.
  virtual void Describe(TInfo& parent) const = 0;
  // Writes the group's lines (category Property) into a run log heading.
  virtual void WriteLogLines(TLogSink& log) const = 0;
  // Replaces the group's `<Variable>` placeholders by their values before a
  // run; groups without paths keep this empty default.
  virtual void ExpandPaths(const TPathParser& parser) {}
  virtual int GetKind() const = 0;
  // Client: appends the group's page (captioned with its display name) to
  // the job editor's option tree, and reads the group back from that page.
  virtual void FillProperties(TMiscData& root) const = 0;
  virtual void ReadProperties(const TMiscData& page) = 0;

  const std::string& GetXmlName() const;
  const std::string& GetDisplayName() const;
  // Appends the group's own element, named by its kind.
  pugi::xml_node AddOwnElement(pugi::xml_node parent) const;
};

// A fresh group with defaults for `kind` (0 to 8); null for another kind.
std::unique_ptr<TJobOption> CreateJobOption(int kind);

class TOperationOption : public TJobOption {
 public:
  static constexpr int Kind = okOperation;
  TOperationMode Mode = omNormal;
  TPerformSyncAction PerformSyncAction = psAfterEachScan;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;
};

class TLogOption : public TJobOption {
 public:
  static constexpr int Kind = okLog;
  int MaxSize = 1000;  // KB; no limit below 1
  bool Overwrite = false;
  TFlagSet InfoType = kDefaultLogInfoTypes;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  void ExpandPaths(const TPathParser& parser) override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  // A log is only written while there is a file to write it to, so
  // Enabled can be true only while File is not empty.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::string& File() const { return file_; }
  // Stores the text trimmed of blanks; an empty result disables the log.
  void SetFile(std::string_view value);

  bool HasInfoType(int type) const { return HasFlag(InfoType, type); }
  bool IsSizeLimited() const { return MaxSize > 0; }
  // True when the log is to be started anew before the run writes to it:
  // always with Overwrite, else once it has reached 90% of its limit.
  bool MustRestart(long long currentSizeBytes) const;

 private:
  bool enabled_ = true;
  std::string file_ = "<JobPath>/<JobName>.log";
};

class TComparisonOption : public TJobOption {
 public:
  static constexpr int Kind = okComparison;
  TCompareMethod Method = cmTimeSize;
  int IgnoreTimeDiff = 2;  // seconds; off below 1
  bool IgnoreOneHourTimeDiffForDST = false;
  bool IgnoreTimeBySameSize = false;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  bool IgnoresTimeDiff() const { return IgnoreTimeDiff > 0; }
  bool IsTwoSecondRule() const { return IgnoreTimeDiff == 2; }
  bool HasCustomTimeDiff() const { return IgnoreTimeDiff > 0 && IgnoreTimeDiff != 2; }
};

class TTransferOption : public TJobOption {
 public:
  static constexpr int Kind = okTransfer;
  TFlagSet Flags = 0;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  bool HasFlag(int flag) const { return palvero::HasFlag(Flags, flag); }
};

class TPerformanceOption : public TJobOption {
 public:
  static constexpr int Kind = okPerformance;
  TThreadPriority Priority = tpNormal;
  int BandwidthThrottling = 0;  // KB/s; off below 1
  int MaxExecutionTime = 0;     // minutes; off below 1
  int SimultaneousLimit = 0;    // jobs; off below 1

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  bool IsThrottled() const { return BandwidthThrottling > 0; }
  bool HasTimeLimit() const { return MaxExecutionTime > 0; }
  bool HasSimultaneousLimit() const { return SimultaneousLimit > 0; }
  // The limit the run queue applies; without a limit, the largest int.
  int EffectiveSimultaneousLimit() const;
};

class TDeletionOption : public TJobOption {
 public:
  static constexpr int Kind = okDeletion;
  std::string Folder;
  TDeletionStructure Structure = dsRelativePath;
  int DaysBeforePurge = 0;  // off below 1
  bool MoveDeletionFiles = false;
  TMovePlace MovePlace = mpDeletionFolder;
  bool Revisioning = false;
  TRevisionPlace RevisionPlace = rpDeletionFolder;
  int MaxNumber = 0;  // revisions per file; no limit below 1

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  void ExpandPaths(const TPathParser& parser) override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  // True when deleted files or revisions end up in the deletion folder.
  bool UsesDeletionFolder() const;
  // Purging only makes sense for a deletion folder that is in use.
  bool PurgeActive() const { return DaysBeforePurge > 0 && UsesDeletionFolder(); }
  bool HasMaxNumber() const { return MaxNumber > 0; }
};

// One external program run before or after the synchronization.
class TProcess : public TCloneable {
 public:
  std::string WorkingDirectory;
  bool WaitUntilEnd = true;
  int MaxWaitTime = 60;  // seconds; no limit below 1

  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  virtual bool IsPostProcess() const = 0;

  int GetKind() const { return IsPostProcess() ? pkPostProcess : pkPreProcess; }
  const std::string& GetXmlName() const;
  const std::string& GetDisplayName() const;

  // A process without a command line has nothing to run, so Enabled can be
  // true only while CommandLine is not empty.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::string& CommandLine() const { return commandLine_; }
  // An empty command line disables the process.
  void SetCommandLine(std::string_view value);

  // For a run, once: the command line is split into arguments before any
  // placeholder is expanded and each argument is expanded on its own, so
  // that a job name, a date or a path that lands in one stays that one
  // argument whatever it holds; then the command line (the text that shows
  // the process) and the working directory are expanded by the same rule.
  // A text with an unknown placeholder keeps its stored form, and the
  // process has no arguments: it must not run.
  void ExpandPaths(const TPathParser& parser);
  // What ExpandPaths made: the program and its arguments (empty before, or
  // when a placeholder is unknown), and the unknown placeholder.
  const std::vector<std::string>& Arguments() const { return arguments_; }
  const std::string& ExpansionFailure() const { return expansionFailure_; }

 private:
  bool enabled_ = false;
  std::string commandLine_;
  std::vector<std::string> arguments_;
  std::string expansionFailure_;
};

class TPreProcess : public TProcess {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TPreProcess>(); }
  bool IsPostProcess() const override { return false; }
};

class TPostProcess : public TProcess {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TPostProcess>(); }
  bool IsPostProcess() const override { return true; }
};

class TProcessOption : public TJobOption {
 public:
  static constexpr int Kind = okProcess;

  TProcessOption();

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  void ExpandPaths(const TPathParser& parser) override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  // Both processes always exist: a TPreProcess at pkPreProcess and a
  // TPostProcess at pkPostProcess.
  TProcess& GetProcess(int kind) { return *Processes[static_cast<size_t>(kind)]; }
  const TProcess& GetProcess(int kind) const { return *Processes[static_cast<size_t>(kind)]; }
  TProcess& PreProcess() { return GetProcess(pkPreProcess); }
  const TProcess& PreProcess() const { return GetProcess(pkPreProcess); }
  TProcess& PostProcess() { return GetProcess(pkPostProcess); }
  const TProcess& PostProcess() const { return GetProcess(pkPostProcess); }
  // Frees the process at the new one's kind and stores the new one; null
  // changes nothing.
  void ReplaceProcess(std::unique_ptr<TProcess> process);

  std::array<std::unique_ptr<TProcess>, kProcessKindCount> Processes;
};

class TReportingOption : public TJobOption {
 public:
  static constexpr int Kind = okReporting;
  bool Enabled = false;
  std::string Recipients;
  std::string Sender;
  TMailOccasion Occasion = moErrors;
  bool AttachLog = false;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  void ExpandPaths(const TPathParser& parser) override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  // A mail needs both a sender and somebody to send it to.
  bool IsComplete() const { return !Recipients.empty() && !Sender.empty(); }
};

class TErrorOption : public TJobOption {
 public:
  static constexpr int Kind = okErrorHandling;
  int MaxErrorCount = 0;     // off below 1
  int RetryOnErrors = 0;     // off below 1
  int WaitBeforeRetry = 10;  // seconds; no pause below 1

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  void Describe(TInfo& parent) const override;
  void WriteLogLines(TLogSink& log) const override;
  int GetKind() const override { return Kind; }
  void FillProperties(TMiscData& root) const override;
  void ReadProperties(const TMiscData& page) override;

  bool HasErrorLimit() const { return MaxErrorCount > 0; }
  bool HasRetries() const { return RetryOnErrors > 0; }
  bool HasRetryWait() const { return WaitBeforeRetry > 0; }
};

}  // namespace palvero
