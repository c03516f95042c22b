// The two-way state store on real database files in a sandbox.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/PairState.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// A file entry of the given size, with no link text. Both times come from `time`, the second one
// later by one.
TStateEntry File(uint64_t size, int64_t time) {
  return {TStateKind::File, size, time, time + 1, ""};
}

class PairStateTest : public test::Sandbox {
 protected:
  // The state folder does not exist beforehand: opening for writing creates it.
  std::string Db() const { return Path("state/job.db").string(); }
  std::unique_ptr<TPairState> Open(const std::string& source = "/a", const std::string& target = "/b",
                                   bool readOnly = false) const {
    return TPairState::Open(Db(), source, target, readOnly);
  }
  static void Commit(TPairState& state) {
    std::string error;
    ASSERT_TRUE(state.Commit(error)) << error;
  }
  // Returns only the permission bits, so they compare directly with octal literals.
  mode_t Mode(const fs::path& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
};

TEST_F(PairStateTest, RecordsSurviveReopeningAndArePerPair) {
  {
    auto state = Open();
    // If the check fails, the store's problem text is printed too.
    EXPECT_EQ(state->Opened(), TPairState::TOpened::FirstRun) << state->Problem();
    state->Put("/", "a.txt", File(5, 100));
    state->Put("/", "Docs", {TStateKind::Folder, 0, 7, 8, ""});
    state->Put("/Docs", "b.txt", File(6, 200));
    state->Put("/Docs/sub", "c.lnk", {TStateKind::Link, 3, 9, 9, "../x"});
    Commit(*state);
  }
  // The folder the store created is owner-only (0700), and so is the database file (0600).
  EXPECT_EQ(Mode(Path("state")), 0700u);
  EXPECT_EQ(Mode(Db()), 0600u);

  auto state = Open();
  EXPECT_TRUE(state->HasRecord());
  const TStateEntries root = state->Folder("/");
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.at("a.txt"), File(5, 100));
  EXPECT_EQ(root.at("Docs").Kind, TStateKind::Folder);
  // Below keys its entries by their path relative to the folder, such as "sub/c.lnk".
  const TStateEntries below = state->Below("/Docs");
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below.at("b.txt"), File(6, 200));
  EXPECT_EQ(below.at("sub/c.lnk").LinkText, "../x");
  // Below the root are a.txt, Docs, Docs/b.txt and Docs/sub/c.lnk.
  EXPECT_EQ(state->Below("/").size(), 4u);
  EXPECT_EQ(state->CountFiles(), 3);

  // The same job with another pair of folders starts afresh.
  auto other = Open("/a", "/elsewhere");
  EXPECT_EQ(other->Opened(), TPairState::TOpened::FirstRun);
  EXPECT_TRUE(other->Folder("/").empty());
  EXPECT_EQ(other->CountFiles(), 0);
}

TEST_F(PairStateTest, ForgettingAFolderForgetsItsSubtreeOnly) {
  auto state = Open();
  // "Doc" and "Docs-old" share leading characters with "Docs". Forgetting Docs must not reach them
  // through a plain text prefix match.
  state->Put("/", "Doc", {TStateKind::Folder, 0, 1, 1, ""});
  state->Put("/", "Docs", {TStateKind::Folder, 0, 1, 1, ""});
  state->Put("/Doc", "keep.txt", File(1, 1));
  state->Put("/Docs", "a.txt", File(1, 1));
  state->Put("/Docs/deep", "b.txt", File(1, 1));
  state->Put("/Docs-old", "keep.txt", File(1, 1));
  Commit(*state);
  state->Forget("/", "Docs");
  Commit(*state);
  const TStateEntries all = Open()->Below("/");
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(all.count("Doc") && all.count("Doc/keep.txt") && all.count("Docs-old/keep.txt"));
}

// Only what was committed counts: a run killed before its folder's commit
// leaves nothing of that folder.
TEST_F(PairStateTest, ChangesNotCommittedAreNotRecorded) {
  {
    auto state = Open();
    state->Put("/", "a.txt", File(1, 1));
    Commit(*state);
    // These changes are never committed, so they are dropped when the state goes out of scope.
    state->Put("/", "b.txt", File(2, 2));
    state->Forget("/", "a.txt");
  }
  const TStateEntries root = Open()->Folder("/");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_TRUE(root.count("a.txt"));
}

TEST_F(PairStateTest, ReadOnlyStateNeitherCreatesNorWrites) {
  {
    // Read-only opening of a missing database creates nothing. The commit still reports success,
    // because Commit asserts it.
    auto state = Open("/a", "/b", true);
    EXPECT_EQ(state->Opened(), TPairState::TOpened::FirstRun);
    state->Put("/", "a.txt", File(1, 1));
    Commit(*state);
  }
  EXPECT_FALSE(fs::exists(Db()));
  {
    auto state = Open();
    state->Put("/", "a.txt", File(1, 1));
    Commit(*state);
  }
  auto state = Open("/a", "/b", true);
  EXPECT_TRUE(state->HasRecord());
  // A Forget on a read-only store does not reach the file: the record still has its entry after
  // reopening.
  state->Forget("/", "a.txt");
  Commit(*state);
  EXPECT_EQ(Open()->Folder("/").size(), 1u);
}

// A damaged file or another program's database is no record: the pair runs
// as the first time, and the file is set aside so the next run records.
TEST_F(PairStateTest, UnusableDatabaseIsSetAsideAndReplaced) {
  const std::function<void()> makers[] = {
      [this] { WriteFile("state/job.db", std::string(8192, 'x')); },
      [this] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(t TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
      },
  };
  for (const auto& make : makers) {
    // A clean folder for each case, so the file set aside in the first case cannot affect the
    // second.
    fs::remove_all(Path("state"));
    fs::create_directories(Path("state"));
    make();
    const std::uintmax_t size = fs::file_size(Db());
    {
      auto state = Open();
      EXPECT_EQ(state->Opened(), TPairState::TOpened::Unreadable);
      EXPECT_NE(state->Problem().find("job.db.unreadable"), std::string::npos) << state->Problem();
      EXPECT_FALSE(state->HasRecord());
      state->Put("/", "a.txt", File(1, 1));
      Commit(*state);
    }
    // The set-aside file keeps the original size, which shows it is the old file moved aside.
    EXPECT_EQ(fs::file_size(Db() + ".unreadable"), size);
    EXPECT_TRUE(Open()->HasRecord());
  }
}

TEST_F(PairStateTest, FileNamesAreSafeAndTellJobsApart) {
  // The job name holds a slash, "..", and a space.
  const std::string a = PairStateFileName("My Job/../x", "/jobs/My Job");
  EXPECT_EQ(a.find('/'), std::string::npos);
  // Spaces and slashes become underscores, then a "-" follows. The part after it changes with the
  // job file's path, as the next check shows, while the same inputs always give the same name.
  EXPECT_EQ(a.rfind("My_Job_.._x-", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 3), ".db");
  EXPECT_NE(a, PairStateFileName("My Job/../x", "/other/My Job"));
  EXPECT_EQ(a, PairStateFileName("My Job/../x", "/jobs/My Job"));
}

}  // namespace
}  // namespace palvero
