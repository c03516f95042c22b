// The two-way state store on SQLite: Debian's libsqlite3 gives atomic
// transactions that survive a kill or a power cut at any point, which a
// hand-written record file would have to reinvent.
#include "engine/PairState.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "model/CommonFunc.h"
#include "platform/FileMeta.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

// Marks the database as ours ("PVSM"); any other value is a foreign file.
constexpr int kApplicationId = 0x5056534D;
// Written to user_version only when a new database is set up; Prepare never reads it back.
constexpr int kSchemaVersion = 1;

// pairs gives each (source, target) an id. WITHOUT ROWID stores entries in primary-key order, so
// the folder ranges used by Below and Apply are contiguous key ranges. IF NOT EXISTS lets this run
// on every writable open.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pairs("
    " id INTEGER PRIMARY KEY, source TEXT NOT NULL, target TEXT NOT NULL, UNIQUE(source, target));"
    "CREATE TABLE IF NOT EXISTS entries("
    " pair INTEGER NOT NULL, folder TEXT NOT NULL, name TEXT NOT NULL, kind INTEGER NOT NULL,"
    " size INTEGER NOT NULL, source_mtime_ns INTEGER NOT NULL, target_mtime_ns INTEGER NOT NULL,"
    " link TEXT NOT NULL DEFAULT '', PRIMARY KEY(pair, folder, name)) WITHOUT ROWID;";

// A prepared statement, finalized when it goes.
class TStatement {
 public:
  // If preparation fails, stmt_ stays null: Ok reports it, Step returns SQLITE_ERROR, and
  // finalizing null does nothing.
  TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  TStatement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporary strings may go right after
    // binding.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement& Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column gives "". The byte count keeps any embedded zero bytes.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  // Reads the entry columns starting at `first`: kind, size, both times, link.
  TStateEntry Entry(int first) const {
    TStateEntry entry;
    entry.Kind = static_cast<TStateKind>(Int(first));
    // Sizes round-trip through SQLite's signed 64-bit integers.
    entry.Size = static_cast<uint64_t>(Int(first + 1));
    entry.SourceTime = Int(first + 2);
    entry.TargetTime = Int(first + 3);
    entry.LinkText = Text(first + 4);
    return entry;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The folders strictly below `folder` share the prefix folder + "/"; as
// text they sort from that prefix up to folder + "0" ('0' follows '/').
std::pair<std::string, std::string> SubfolderRange(const std::string& folder) {
  // For "/", the range is "/" to "0", which covers every folder. For "/a", it is "/a/" to "/a0":
  // "/a/b" falls inside, while "/ab" ('b' follows '0') and "/a.b" ('.' precedes '/') fall outside.
  const std::string base = folder == "/" ? std::string() : folder;
  return {base + "/", base + "0"};
}

// "/" and "a" give "/a"; "/a" and "b" give "/a/b".
std::string JoinRecordPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info).Ok();
}

// A database we cannot use is kept beside, under a name of its own, for
// whoever wants to look at it; its journal files go with it.
void SetAside(const std::string& file) {
  // Missing journal files are skipped, and a rename that fails is ignored.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = file + suffix;
    if (FileExists(from)) (void)RenamePath(from, file + ".unreadable" + suffix);
  }
}

}  // namespace

std::unique_ptr<TPairState> TPairState::Open(const std::string& file, const std::string& source,
                                             const std::string& target, bool readOnly) {
  std::unique_ptr<TPairState> state(new TPairState());
  state->readOnly_ = readOnly;
  state->source_ = source;
  state->target_ = target;
  // Without a file name there is no database, and the state stays FirstRun.
  if (file.empty()) return state;
  // A simulation never creates the file: a missing database simply means FirstRun.
  if (readOnly && !FileExists(file)) return state;
  std::string error;
  if (state->OpenDatabase(file, !readOnly, error) && state->Prepare(source, target, !readOnly, error))
    return state;
  // Prepare may fail after the connection opened, so it is closed here.
  sqlite3_close(state->db_);
  state->db_ = nullptr;
  state->opened_ = TOpened::Unreadable;
  state->problem_ = error;
  // A damaged or foreign file would stop every later run from recording;
  // a real run sets it aside and starts a new one.
  if (readOnly || !FileExists(file)) return state;
  SetAside(file);
  std::string retryError;
  if (state->OpenDatabase(file, true, retryError) && state->Prepare(source, target, true, retryError)) {
    // Opened() stays Unreadable even after this retry succeeds. The problem then reads like "not a
    // state database of this program, kept as x.db.unreadable".
    state->problem_ += ", kept as " + file + ".unreadable";
    return state;
  }
  // With db_ null, Commit returns true without writing, and every lookup is empty because pairId_
  // is 0.
  sqlite3_close(state->db_);
  state->db_ = nullptr;
  return state;
}

TPairState::~TPairState() {
  // Closing a null connection does nothing.
  sqlite3_close(db_);
}

bool TPairState::OpenDatabase(const std::string& file, bool create, std::string& error) {
  if (create) {
    // The file is made private before SQLite sees it; its journal files
    // take the same permission bits.
    const std::string folder = std::filesystem::path(file).parent_path().string();
    struct stat info {};
    // A bare file name has no folder and counts as existing.
    const bool existed = folder.empty() || StatPath(folder, info, true).Ok();
    if (!existed && !ForceDirectories(folder)) {
      error = SystemErrorText(errno);
      return false;
    }
    // Only a folder made here gets 0700; an existing one keeps its permissions.
    if (!existed) SetPermissions(folder, 0700);
    TFd made;
    // O_CREAT without O_EXCL opens an existing file without truncating it, and 0600 applies only
    // when the file is created.
    if (FsResult open = OpenFile(file, O_RDWR | O_CREAT, made, 0600); !open) {
      error = open.Message;
      return false;
    }
  }
  // Without SQLITE_OPEN_CREATE, SQLite never creates the file itself. Read-only states still open
  // read-write but write nothing. NOMUTEX means the connection must not be used from two threads
  // at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  // Waits up to five seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  return true;
}

bool TPairState::Exec(const char* sql, std::string& error) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // Prefers the message from sqlite3_exec, which must be freed with sqlite3_free.
  error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool TPairState::Prepare(const std::string& source, const std::string& target, bool create,
                         std::string& error) {
  int64_t applicationId = 0, tableCount = 0;
  {
    // Finalized before anything is written: a statement left open would
    // hold a read transaction.
    TStatement id(db_, "PRAGMA application_id");
    TStatement tables(db_, "SELECT count(*) FROM sqlite_master");
    if (!id.Ok() || id.Step() != SQLITE_ROW || !tables.Ok() || tables.Step() != SQLITE_ROW) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    applicationId = id.Int(0);
    tableCount = tables.Int(0);
  }
  // A new file has no tables and an application id of 0, so it counts as empty rather than
  // foreign.
  const bool empty = tableCount == 0;
  if (!empty && applicationId != kApplicationId) {
    error = "not a state database of this program";
    return false;
  }
  // An empty database opened read-only stays FirstRun and is left untouched.
  if (empty && !create) return true;
  if (empty) {
    const std::string setup = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    if (!Exec(setup.c_str(), error)) return false;
  }
  // Runs on every writable open. The existing tables are kept, and WAL mode stays set in the file
  // once made.
  if (create &&
      (!Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", error) || !Exec(kSchema, error)))
    return false;
  TStatement pair(db_, "SELECT id FROM pairs WHERE source = ?1 AND target = ?2");
  if (!pair.Ok()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  // SQLITE_DONE means the pair has no row: pairId_ stays 0 and the state FirstRun. The row is made
  // only by the first Commit.
  const int step = pair.Bind(1, source).Bind(2, target).Step();
  if (step == SQLITE_ROW) {
    pairId_ = pair.Int(0);
    opened_ = TOpened::Recorded;
  } else if (step != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

TStateEntries TPairState::Folder(const std::string& folder) const {
  TStateEntries entries;
  // A pair without a row has nothing recorded, so no query is needed.
  if (pairId_ == 0) return entries;
  TStatement query(db_,
                   "SELECT name, kind, size, source_mtime_ns, target_mtime_ns, link FROM entries"
                   " WHERE pair = ?1 AND folder = ?2");
  query.Bind(1, pairId_).Bind(2, folder);
  while (query.Step() == SQLITE_ROW) entries.emplace(query.Text(0), query.Entry(1));
  return entries;
}

TStateEntries TPairState::Below(const std::string& folder) const {
  TStateEntries entries;
  if (pairId_ == 0) return entries;
  const auto [from, to] = SubfolderRange(folder);
  TStatement query(db_,
                   "SELECT folder, name, kind, size, source_mtime_ns, target_mtime_ns, link FROM entries"
                   " WHERE pair = ?1 AND (folder = ?2 OR (folder >= ?3 AND folder < ?4))");
  query.Bind(1, pairId_).Bind(2, folder).Bind(3, from).Bind(4, to);
  // For "/Docs", skip is 6: record folder "/Docs/sub" with name "b.txt" joins to "/Docs/sub/b.txt"
  // and is keyed "sub/b.txt". For "/", only the leading slash goes.
  const size_t skip = folder == "/" ? 1 : folder.size() + 1;
  while (query.Step() == SQLITE_ROW) {
    const std::string path = JoinRecordPath(query.Text(0), query.Text(1));
    entries.emplace(path.substr(skip), query.Entry(2));
  }
  return entries;
}

int64_t TPairState::CountFiles() const {
  if (pairId_ == 0) return 0;
  // Kind 1 is TStateKind::Folder.
  TStatement query(db_, "SELECT count(*) FROM entries WHERE pair = ?1 AND kind <> 1");
  query.Bind(1, pairId_);
  return query.Step() == SQLITE_ROW ? query.Int(0) : 0;
}

void TPairState::Put(const std::string& folder, const std::string& name, const TStateEntry& entry) {
  // Queued only: Folder and Below read the database, so they do not see a change until it is
  // committed.
  pending_.push_back({folder, name, false, entry});
}

void TPairState::Forget(const std::string& folder, const std::string& name) {
  pending_.push_back({folder, name, true, {}});
}

bool TPairState::EnsurePairId(std::string& error) {
  if (pairId_ != 0) return true;
  // Runs inside Commit's transaction, so a rollback removes the new row too.
  TStatement insert(db_, "INSERT INTO pairs(source, target) VALUES(?1, ?2)");
  if (insert.Bind(1, source_).Bind(2, target_).Step() != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  pairId_ = sqlite3_last_insert_rowid(db_);
  return true;
}

bool TPairState::Apply(const TChange& change, std::string& error) {
  if (!change.Remove) {
    // A row with the same pair, folder and name is replaced.
    TStatement put(db_,
                   "INSERT OR REPLACE INTO entries(pair, folder, name, kind, size, source_mtime_ns,"
                   " target_mtime_ns, link) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    const TStateEntry& e = change.Entry;
    put.Bind(1, pairId_).Bind(2, change.Folder).Bind(3, change.Name).Bind(4, static_cast<int64_t>(e.Kind));
    put.Bind(5, static_cast<int64_t>(e.Size)).Bind(6, e.SourceTime).Bind(7, e.TargetTime).Bind(8, e.LinkText);
    if (put.Step() == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db_);
    return false;
  }
  // Removes the entry itself, the entries directly inside it and every folder below it.
  // Forget("/", "Docs") removes ("/", "Docs"), folder "/Docs" and the folders from "/Docs/" to
  // "/Docs0".
  const std::string path = JoinRecordPath(change.Folder, change.Name);
  const auto [from, to] = SubfolderRange(path);
  TStatement remove(db_,
                    "DELETE FROM entries WHERE pair = ?1 AND ((folder = ?2 AND name = ?3)"
                    " OR folder = ?4 OR (folder >= ?5 AND folder < ?6))");
  remove.Bind(1, pairId_).Bind(2, change.Folder).Bind(3, change.Name).Bind(4, path).Bind(5, from).Bind(6, to);
  if (remove.Step() == SQLITE_DONE) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

bool TPairState::Commit(std::string& error) {
  std::vector<TChange> changes;
  changes.swap(pending_);
  // The queue is emptied first, so changes are dropped on every path: read-only, no database, or
  // failure.
  if (changes.empty() || readOnly_ || db_ == nullptr) return true;
  // IMMEDIATE takes the write lock at the start, waiting out the busy timeout if needed.
  if (!Exec("BEGIN IMMEDIATE", error)) return false;
  bool ok = EnsurePairId(error);
  for (const TChange& change : changes) {
    // The first failure stops the loop, and `error` keeps its message.
    if (!ok) break;
    ok = Apply(change, error);
  }
  if (ok && Exec("COMMIT", error)) {
    // From here on, HasRecord is true, even when the state was opened as FirstRun.
    opened_ = TOpened::Recorded;
    return true;
  }
  std::string ignored;
  Exec("ROLLBACK", ignored);
  // A pair row inserted in the rolled-back transaction no longer exists, so its id is forgotten; a
  // pair that was already recorded keeps its id.
  if (opened_ != TOpened::Recorded) pairId_ = 0;
  return false;
}

// Each byte other than letters, digits, '-', '_' and '.' becomes '_', including each byte of a
// multi-byte character. "my job" gives "my_job", and the result is cut to 64 bytes.
std::string PairStateFileName(const std::string& jobName, const std::string& key) {
  std::string name;
  for (char c : jobName) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.size() > 64) name.resize(64);
  // FNV-1a: stable across builds and machines, unlike std::hash.
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char suffix[24];
  // The hash is written as 16 zero-padded hex digits, so the suffix is always 20 characters and
  // fits the buffer with its terminating zero.
  std::snprintf(suffix, sizeof suffix, "-%016llx.db", static_cast<unsigned long long>(hash));
  return name + suffix;
}

}  // namespace palvero
