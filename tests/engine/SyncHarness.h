// Test kit for synchronization stories: a job's settings (options, policy,
// filters), a run context with statistics, a log file and a fake clock,
// one call to synchronize a folder pair, and snapshots of real directory
// trees to compare after the run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeRunClock.h"
#include "engine/LogWriter.h"
#include "engine/PairRunner.h"
#include "engine/RunContext.h"
#include "model/ExecStat.h"
#include "model/Filters.h"
#include "model/JobOptions.h"
#include "model/Policy.h"

namespace palvero::test {

namespace fs = std::filesystem;

// Every log category except the file information (whose dates would make
// lines of two trees differ).
inline constexpr uint32_t kAllButFileInfo = 0x1FFFF & ~(1u << lcFileInfo);

// One entry of a directory tree as a user would compare it.
struct TTreeEntry {
  char Type = '?';       // 'f' file, 'd' folder, 'l' link, 'o' other
  std::string Content;   // file contents or link text
  int64_t MtimeSec = 0;  // files and links
  mode_t Mode = 0;       // permission bits of files
  bool operator==(const TTreeEntry&) const = default;
};
using TTree = std::map<std::string, TTreeEntry>;  // by path relative to the root
std::ostream& operator<<(std::ostream& out, const TTreeEntry& entry);

// The palvero-run built with these tests.
std::string RunnerPath();

// Every entry below `root` (not followed through links).
TTree Snapshot(const fs::path& root);
// Sets the modification time of a file, folder or link (not followed).
void SetMtime(const fs::path& path, int64_t unixSeconds);
// Writes a file with the given contents and modification time.
void MakeFile(const fs::path& path, const std::string& content, int64_t unixSeconds);
// Copies a whole tree, keeping times, modes and links.
void CopyTree(const fs::path& from, const fs::path& to);

class TSyncHarness {
 public:
  explicit TSyncHarness(const fs::path& logFile, uint32_t categories = kAllButFileInfo);

  TJobOptions Options;
  TPolicy Policy;
  TFilters Filters;
  TExecStat Stat;
  FakeRunClock Clock{EncodeDateTime(2024, 3, 5, 14, 7, 9)};
  // Whether the engine lists a folder's target on its helper thread while
  // it lists the source (the engine's default).
  bool ConcurrentListing = true;
  // Whether the engine copies a folder's added files ahead on its helper
  // thread (the engine's default).
  bool CopiesAhead = true;
  // Pairs names without regard to letter case as a FAT or SMB target
  // would; unset, the file systems of the roots decide.
  std::optional<bool> FoldCase;
  // The two-way kind's record (none when empty) and its deletion limit.
  std::string StateFile;
  int MaxDeletePercent = 50;
  // Called at every progress report of the run.
  std::function<void(TRunContext&)> OnProgress;

  // Mode kind and details as the job editor would store them.
  void SetMode(int kind, std::uint8_t details);
  template <class T>
  T& Group() {
    return Options.GetGroup<T>();
  }

  // Synchronizes one pair in a fresh run context with the current options;
  // the statistics and the log go on from earlier runs.
  void Run(const fs::path& source, const fs::path& target, bool includeSubfolders = true);
  // Starts the statistics anew.
  void ResetStat();
  // The texts of the log lines written so far, without their time stamps.
  std::vector<std::string> LogLines() const;
  // The log lines with `from` replaced by `to` everywhere, in the order
  // they were written.
  std::vector<std::string> LogLinesWith(const std::string& from, const std::string& to) const;
  // The log lines with `from` replaced by `to` everywhere, sorted, so that
  // runs on two copies of a tree (listed in any order) can be compared.
  std::vector<std::string> NormalizedLogLines(const std::string& from, const std::string& to) const;
  TRunContext& Context() { return *context_; }
  TLogWriter& Log() { return *log_; }

 private:
  fs::path logFile_;
  std::unique_ptr<TLogWriter> log_;
  std::unique_ptr<TRunContext> context_;
};

}  // namespace palvero::test
