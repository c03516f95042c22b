// The run log: a UTF-16LE text file with a byte order mark, kept across runs,
// of timestamped lines filtered by the job's log categories, plus the lines
// that go into the mail report. Errors and warnings also become run
// messages in the run's statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RunClock.h"
#include "model/ExecStat.h"
#include "model/FileInfo.h"
#include "model/LogSink.h"
#include "platform/FileSystem.h"

namespace palvero {

// Bit numbers of the log categories, in the order of vocabulary table 28
// (the same ordinals as the log option's info types).
enum TLogCategory : int {
  lcProperty = 0,
  lcSummary = 1,
  lcError = 2,
  lcWarning = 3,
  lcComputerName = 4,
  lcUserName = 5,
  lcFileAdded = 6,
  lcFileUpdated = 7,
  lcFileDeleted = 8,
  lcFileSkipped = 9,
  lcFileExcluded = 10,
  lcFileInfo = 11,
  lcFolderCreated = 12,
  lcFolderRemoved = 13,
  lcFolderScanned = 14,
  lcFolderSkipped = 15,
  lcFolderExcluded = 16
};

// Property, Summary, Error, Warning, FileAdded, FileUpdated, FileDeleted,
// FolderCreated and FolderRemoved.
inline constexpr uint32_t kDefaultLogCategories = 12751;

class TLogWriter : public TLogSink {
 public:
  // `stat` (not owned) receives the error and warning messages.
  TLogWriter(TExecStat& stat, uint32_t categories, TRunClock& clock = SystemClock());
  ~TLogWriter() override;
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // Opens (creating it if missing) for appending; writes the byte order mark
  // into an empty file. A failure is reported as a run error and the run
  // goes on without a file.
  bool Open(const std::string& fileName);
  void Truncate();
  void Close();
  bool IsOpen() const { return fd_.Valid(); }
  // Current size of the open file in bytes, 0 when none is open.
  uint64_t FileSize() const;

  void WriteLine(std::string_view text);
  void Write(int category, std::string_view text) override;
  void WriteBanner(char ch, std::string_view title);
  void WriteCategoryBanner(int category, char ch, std::string_view title) override;
  void WriteError(std::string_view text);
  void WriteWarning(std::string_view text) override;
  void WriteNewLine();
  // The statistics summary lines (execution, end, duration, counts table).
  void WriteStatisticsSummary() override;

  // " (Source|date|size|letters)" when the FileInfo category is on and the
  // entry exists, else empty.
  std::string FormatFileInfo(const TFileInfo& entry) const;
  static std::string MakeBanner(char ch, std::string_view title);
  // The current date and time, two spaces and the text.
  std::string Stamp(std::string_view text) const;

  bool HasCategory(int category) const;
  uint32_t Categories() const { return categories_; }
  const std::string& FileName() const { return fileName_; }
  const std::vector<std::string>& MailLines() const { return mailLines_; }
  TExecStat& Stat() const { return stat_; }

 private:
  void WriteRaw(std::string_view utf8);
  void WriteProblem(const char* word, int category, int kind, std::string_view text);
  void WriteCountsRow(const char* head, const std::vector<std::string>& cells);

  TExecStat& stat_;
  uint32_t categories_;
  TRunClock& clock_;
  TFd fd_;
  std::string fileName_;
  // The date and time text of the last stamp and its second: a run writes
  // many lines a second, and the text changes only once a second.
  mutable long long stampSecond_ = -1;
  mutable std::string stampText_;
  std::vector<std::string> mailLines_;
};

}  // namespace palvero
