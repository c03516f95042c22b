// The memory of the two-way kind: for each folder pair, every entry as both
// sides held it after the last action that succeeded on it. A run compares
// what it lists with this record to tell a new file from one deleted on the
// other side, and an edit on one side from edits on both.
//
// One SQLite database per job (WAL mode, readable by its owner only) holds
// the records of all the job's pairs, each pair keyed by its two root
// paths, so that a pair whose folders are edited starts afresh. Changes are
// collected and written in one transaction per folder, and only for entries
// whose action succeeded: a run killed at any point leaves a record that is
// true for every entry it holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace palvero {

enum class TStateKind : int { File = 0, Folder = 1, Link = 2 };

// One entry as recorded. Times are nanoseconds since 1970 as each side
// stores them (a file system may keep coarser times than the other).
struct TStateEntry {
  TStateKind Kind = TStateKind::File;
  uint64_t Size = 0;
  int64_t SourceTime = 0;
  int64_t TargetTime = 0;
  std::string LinkText;

  bool operator==(const TStateEntry&) const = default;
};

// Entries by name, or by path below a folder.
using TStateEntries = std::map<std::string, TStateEntry>;

class TPairState {
 public:
  // How opening went. Unreadable: the file could not be used (damaged,
  // written by another program, or not accessible); it was set aside when
  // possible, and `Problem` says what happened.
  enum class TOpened { Recorded, FirstRun, Unreadable };

  // Opens the job's database `file` for the pair (source, target). The
  // folder and the file are created (0700, 0600) unless `readOnly`, which
  // never writes anything: a simulation. Never fails: without a usable
  // database the object records nothing and every lookup is empty.
  static std::unique_ptr<TPairState> Open(const std::string& file, const std::string& source,
                                          const std::string& target, bool readOnly);
  ~TPairState();
  TPairState(const TPairState&) = delete;
  TPairState& operator=(const TPairState&) = delete;

  TOpened Opened() const { return opened_; }
  const std::string& Problem() const { return problem_; }
  // Whether an earlier run of this pair recorded anything.
  bool HasRecord() const { return opened_ == TOpened::Recorded; }

  // The entries recorded directly in `folder` ("/" for the root, then
  // "/Docs"), by name.
  TStateEntries Folder(const std::string& folder) const;
  // Every entry below `folder`, by its path relative to it ("a.txt",
  // "sub/b.txt").
  TStateEntries Below(const std::string& folder) const;
  // The number of recorded files and links of the pair.
  int64_t CountFiles() const;

  // Changes kept until the next Commit. Forgetting a folder forgets
  // everything below it.
  void Put(const std::string& folder, const std::string& name, const TStateEntry& entry);
  void Forget(const std::string& folder, const std::string& name);
  bool HasPending() const { return !pending_.empty(); }
  // Writes the pending changes in one transaction; false with `error` when
  // that failed (they are dropped then: what is not recorded is decided
  // again by the next run). Read-only states drop them silently.
  bool Commit(std::string& error);

 private:
  struct TChange {
    std::string Folder;
    std::string Name;
    bool Remove = false;
    TStateEntry Entry;
  };

  TPairState() = default;
  bool OpenDatabase(const std::string& file, bool create, std::string& error);
  bool Prepare(const std::string& source, const std::string& target, bool create, std::string& error);
  bool Exec(const char* sql, std::string& error) const;
  bool EnsurePairId(std::string& error);
  bool Apply(const TChange& change, std::string& error);

  sqlite3* db_ = nullptr;
  bool readOnly_ = true;
  TOpened opened_ = TOpened::FirstRun;
  std::string problem_;
  std::string source_, target_;
  int64_t pairId_ = 0;  // 0: the pair has no row yet
  std::vector<TChange> pending_;
};

// The file name of a job's database within the state folder: the job's
// name made safe for a file name, and a hash of its full identity (`key`)
// so that jobs of the same name in different folders never share one.
std::string PairStateFileName(const std::string& jobName, const std::string& key);

}  // namespace palvero
