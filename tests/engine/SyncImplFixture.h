// Fixture for the run's file operations: a sandbox, a run context on a fake
// clock with a log file, the job's options, and readers for the error
// messages and log lines a run produced.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeRunClock.h"
#include "engine/LogWriter.h"
#include "engine/SyncImpl.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "support/Sandbox.h"

namespace palvero::test {

// The fake run clock, plus an optional step by which every reading of the
// tick count moves on, so that every check point of a copy finds a progress
// report due.
class SteppingClock final : public TRunClock {
 public:
  explicit SteppingClock(TDateTime start) : inner_(start) {}
  TDateTime Now() override { return inner_.Now(); }
  int64_t TickMs() override {
    inner_.Advance(Step);
    return inner_.TickMs();
  }
  void SleepFor(int64_t ms) override { inner_.SleepFor(ms); }
  bool WaitFor(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& done) override {
    return inner_.WaitFor(signal, lock, ms, done);
  }
  void Advance(int64_t ms) { inner_.Advance(ms); }

  int64_t Step = 0;

 private:
  FakeRunClock inner_;
};

class SyncImplFixture : public Sandbox {
 public:  // open to the table-driven cases that drive it
  void SetUp() override;
  void TearDown() override;

  static TDateTime ClockStart() { return EncodeDateTime(2024, 3, 5, 14, 7, 9); }

  // (Re)creates the run and the engine object with these settings.
  TSyncImpl& Make(const TRunSettings& settings = {});
  TSyncImpl& Sync() { return *sync_; }
  TRunContext& Run() { return *run_; }

  TTransferOption& Transfer() { return options_.GetGroup<TTransferOption>(); }
  TDeletionOption& Deletion() { return options_.GetGroup<TDeletionOption>(); }

  // Texts of the run's error messages, in order.
  std::vector<std::string> Errors() const;
  // Log lines without their time stamps.
  std::vector<std::string> LogLines() const;
  bool LogHas(const std::string& line) const;

  std::string P(const std::string& relative) const { return Path(relative).string(); }

  TExecStat stat_;
  SteppingClock clock_{ClockStart()};
  std::unique_ptr<TLogWriter> log_;
  TJobOptions options_;
  std::unique_ptr<TRunContext> run_;
  std::unique_ptr<TSyncImpl> sync_;
};

// What a tree looks like on disk, down to the change time of every entry,
// so that any change (contents, names, permissions, times, links) shows.
struct EntryState {
  mode_t Mode = 0;
  off_t Size = 0;
  ino_t Inode = 0;
  std::timespec ChangeTime{};
  std::timespec ModificationTime{};
  std::string Content;  // file contents or link text
  bool operator==(const EntryState& other) const;
};
std::map<std::string, EntryState> DiskSnapshot(const std::filesystem::path& root);

// Sets a file's access and modification times (nanoseconds kept).
void SetTimes(const std::string& path, std::timespec access, std::timespec modification);
std::timespec ModificationTimeOf(const std::string& path);
std::timespec AccessTimeOf(const std::string& path);
mode_t PermissionsOf(const std::string& path);

}  // namespace palvero::test
