// The statistics of one run: how and when it started and stopped, what it is
// doing now, per-kind counters of folders, files and bytes, and the last 100
// run messages. The server copies them into the job of its tree at every
// progress report and sends them to clients, so they double as the live
// progress display; clients add the derived display values below.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"
#include "model/ExecMsg.h"
#include "model/Iterators.h"

namespace palvero {

// Counter kinds, in the order of vocabulary table 48.
enum TStatKind : int {
  skAdded = 0,
  skUpdated = 1,
  skDeleted = 2,
  skSkipped = 3,
  skExcluded = 4,
  skTotal = 5,
  skPending = 6,
  skKindCount = 7
};

// How a run was started (tables 51 and 52).
enum TStartType : int { stNotRun = 0, stOnDemand = 1, stOnSchedule = 2 };

// Why a run stopped (tables 53 and 54).
enum TStopReason : int { srNotStopped = 0, srCanceled = 1, srAbort = 2, srTimeLimit = 3, srFinish = 4 };

class TExecStat : public TCloneable {
 public:
  static constexpr int kMaxMessages = 100;
  static constexpr int ModeNormal = 0;  // table 24
  static constexpr int ModeSimulation = 1;

  int OperationMode = ModeNormal;
  int StartType = stNotRun;
  int StopReason = srNotStopped;
  TDateTime Start = 0;
  TDateTime Stop = 0;
  std::string SourceFolder;
  std::string TargetFolder;
  std::string Action;
  int64_t FileSize = 0;
  int64_t BytesAdded = 0;
  int64_t BytesUpdated = 0;
  std::array<int, skKindCount> Folders{};
  std::array<int, skKindCount> Files{};
  std::array<int64_t, skKindCount> Bytes{};
  int Errors = 0;
  int Warnings = 0;
  TEnhObjectList<TExecMsg> Messages;  // oldest first, at most kMaxMessages

  // Copy progress of the run itself, used by the bandwidth throttling; never
  // copied by Assign nor written to XML, since only the run thread needs it.
  bool CopyAdding = false;
  int64_t LastChunkEndTick = 0;  // run clock milliseconds
  int64_t LastChunkBytes = 0;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TExecStat>(); }
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Appends a message stamped `time` (now by default), dropping the oldest
  // when the list is full; errors and warnings are counted.
  void AddMessage(int kind, const std::string& text);
  void AddMessage(int kind, const std::string& text, TDateTime time);
  void CountIn(int kind, int folders, int64_t bytes, int files);
  void CountOut(int kind, int folders, int64_t bytes, int files);
  void SetCurrentFolders(const std::string& source, const std::string& target);

  bool HasStarted() const { return StartType != stNotRun; }
  bool IsRunning() const { return HasStarted() && StopReason == srNotStopped; }
  // Canceled, Abort and TimeLimit: the run did not end by itself.
  bool WasInterrupted() const;

  std::string StartText() const;
  std::string StartTextWithMode() const;
  std::string StartTypeText() const;
  // `now` stands for the end while the run goes on.
  std::string DurationText(TDateTime now = palvero::Now()) const;
  std::string StopText() const;
  std::string ResultText() const;
  std::string FoldersText(int kind) const;
  std::string FilesText(int kind) const;
  std::string BytesText(int kind) const;

  // Display values of the administration client.
  std::string SourceFolderText() const { return OrNotAvailable(SourceFolder); }
  std::string TargetFolderText() const { return OrNotAvailable(TargetFolder); }
  std::string ActionText() const { return OrNotAvailable(Action); }
  std::string CurrentFileText() const;
  int CurrentFilePercent() const;
  // (Added + Updated + Deleted) of (Total - Skipped - Excluded), in percent.
  int FoldersPercent() const;
  int FilesPercent() const;
  int BytesPercent() const;
  std::string RemainingTimeText(TDateTime now = palvero::Now()) const;
  // Negative when `a` sorts before `b` by start (a run not started first).
  static int CompareByStart(const TExecStat& a, const TExecStat& b);

 private:
  static std::string OrNotAvailable(const std::string& text) { return text.empty() ? "N/A" : text; }
  int CompletionPercent(int64_t done, int64_t divisor) const;
};

}  // namespace palvero
