// Revisions kept before updates (in the file's own folder and in the
// deletion folder with both structures), deletion-folder paths, and the
// purge of the deletion folder by whole days since the last access.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SyncImplFixture.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using namespace test;

// ---- Deletion paths ----------------------------------------------------------------------

using DeletionPathTest = SyncImplFixture;

TEST_F(DeletionPathTest, FollowsTheStructure) {
  Deletion().Folder = "/backup/deleted";
  Deletion().Structure = dsRelativePath;
  EXPECT_EQ(Sync().DeletionPath("/data/pair/Docs/a.txt", "/Docs/a.txt"), "/backup/deleted/Docs/a.txt");
  // With dsRelativePath the deletion path is the folder plus the relative path "/Docs/a.txt"; with
  // dsPreservePath the folder gets the whole source path, so "/data/pair/Docs/a.txt" lands at
  // "/backup/deleted/data/pair/Docs/a.txt".
  Deletion().Structure = dsPreservePath;
  EXPECT_EQ(Sync().DeletionPath("/data/pair/Docs/a.txt", "/Docs/a.txt"),
            "/backup/deleted/data/pair/Docs/a.txt");
}

// ---- Revisions ------------------------------------------------------------------------------

struct RevisionCase {
  // Becomes the test's name through the instantiation's lambda, so it must be unique and hold only
  // letters, digits or underscores, as gtest requires.
  const char* name;
  TRevisionPlace place;
  TDeletionStructure structure;
  // Limit on kept revisions; the cases that give 0 expect no existing revision to be dropped.
  int maxNumber;
  std::vector<int> existing;            // revision numbers present before, content "old<n>"
  std::map<int, std::string> expected;  // revision number -> content afterwards
};

// Each parameter is one RevisionCase; Base() is shared by the setup and the checks, so both look
// for revisions in the same place.
class RevisionTest : public SyncImplFixture, public ::testing::WithParamInterface<RevisionCase> {
 protected:
  // The revision base for the destination "pair/Docs/a.doc" of relative path "/Docs/a.doc".
  std::string Base() const {
    const RevisionCase& c = GetParam();
    // rpOwnFolder keeps revisions beside the file itself, in pair/Docs.
    if (c.place == rpOwnFolder) return P("pair/Docs/a.doc");
    if (c.structure == dsRelativePath) return P("deleted/Docs/a.doc");
    // Under dsPreservePath the file's whole path is appended to the deletion folder, as
    // DeletionPath does for that structure.
    return P("deleted") + P("pair/Docs/a.doc");
  }
};

TEST_P(RevisionTest, ShiftsTrimsAndTakesTheCurrentFile) {
  const RevisionCase& c = GetParam();
  Deletion().Revisioning = true;
  Deletion().RevisionPlace = c.place;
  Deletion().Structure = c.structure;
  Deletion().Folder = P("deleted");
  Deletion().MaxNumber = c.maxNumber;
  WriteFile("pair/Docs/a.doc", "current");
  // The revision folder is made first; in the deletion-folder cases it does not exist yet when the
  // old revisions are written.
  fs::create_directories(fs::path(Base()).parent_path());
  for (int n : c.existing) {
    const std::string path = TSyncImpl::RevisionName(Base(), n);
    // WriteFile takes a root-relative path, so the absolute revision name is made relative to
    // Root().
    WriteFile(fs::path(path).lexically_relative(Root()).string(), "old" + std::to_string(n));
    fs::permissions(path, fs::perms(0444));  // read-only revisions move as well
  }

  ASSERT_TRUE(Sync().MakeRevision(P("pair/Docs/a.doc"), "/Docs/a.doc", "Revision target file: a.doc"));
  // The file keeps its name until the update renames the new contents over it.
  EXPECT_EQ(ReadFile(Path("pair/Docs/a.doc")), "current");
  std::map<int, std::string> found;
  // Only names that parse to a revision number above 0 are gathered; "a.doc" itself parses to 0,
  // so found holds revisions alone.
  for (const auto& entry : fs::directory_iterator(fs::path(Base()).parent_path())) {
    const int number = TSyncImpl::RevisionNumber(entry.path().filename().string());
    if (number > 0) found[number] = ReadFile(entry.path());
  }
  EXPECT_EQ(found, c.expected);
  EXPECT_TRUE(LogHas("Revision target file: a.doc"));
  // The new revision 1 must carry an access time above this bound, since the purge later measures
  // age by the last access.
  EXPECT_GT(AccessTimeOf(TSyncImpl::RevisionName(Base(), 1)).tv_sec, 1600000000);
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

// Traces: with max 3 and revisions 1, 2, 3, old1 moves to 2, old2 moves to 3, the old 3 is dropped
// and the current file becomes 1; with 1 and 3 present only 1 shifts into the free 2 and 3 is left
// as it was; a lone 2 stays because 1 is free; with max 1 both old revisions go and only the
// current file remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, RevisionTest,
    ::testing::Values(
        RevisionCase{"MaxThreeWithThreePresent",
                     rpOwnFolder,
                     dsRelativePath,
                     3,
                     {1, 2, 3},
                     {{1, "current"}, {2, "old1"}, {3, "old2"}}},
        RevisionCase{"GapIsFilledFromBelow",
                     rpOwnFolder,
                     dsRelativePath,
                     0,
                     {1, 3},
                     {{1, "current"}, {2, "old1"}, {3, "old3"}}},
        RevisionCase{"FirstRevision", rpOwnFolder, dsRelativePath, 0, {}, {{1, "current"}}},
        RevisionCase{"HigherNumberStays", rpOwnFolder, dsRelativePath, 0, {2}, {{1, "current"}, {2, "old2"}}},
        RevisionCase{"MaxOneKeepsOnlyTheNewest", rpOwnFolder, dsRelativePath, 1, {1, 2}, {{1, "current"}}},
        RevisionCase{"DeletionFolderRelative",
                     rpDeletionFolder,
                     dsRelativePath,
                     3,
                     {1, 2, 3},
                     {{1, "current"}, {2, "old1"}, {3, "old2"}}},
        RevisionCase{"DeletionFolderPreserved",
                     rpDeletionFolder,
                     dsPreservePath,
                     0,
                     {1, 3},
                     {{1, "current"}, {2, "old1"}, {3, "old3"}}}),
    [](const ::testing::TestParamInfo<RevisionCase>& info) { return std::string(info.param.name); });

using RevisionOptionsTest = SyncImplFixture;

// Revisioning is left off here; MakeRevision still reports success but neither touches the file
// nor writes its log line.
TEST_F(RevisionOptionsTest, NothingHappensWithoutRevisioning) {
  WriteFile("pair/a.doc", "current");
  EXPECT_TRUE(Sync().MakeRevision(P("pair/a.doc"), "/a.doc", "Revision target file: a.doc"));
  EXPECT_EQ(ReadFile(Path("pair/a.doc")), "current");
  EXPECT_FALSE(LogHas("Revision target file: a.doc"));
}

// No folder below "deleted" exists; deleted/x/y is created and the first revision takes the suffix
// ".pvbak1", placed by the relative path.
TEST_F(RevisionOptionsTest, MissingDeletionFolderIsCreatedLevelByLevel) {
  Deletion().Revisioning = true;
  Deletion().RevisionPlace = rpDeletionFolder;
  Deletion().Folder = P("deleted");
  WriteFile("pair/x/y/a.doc", "current");
  ASSERT_TRUE(Sync().MakeRevision(P("pair/x/y/a.doc"), "/x/y/a.doc", "Revision target file: a.doc"));
  EXPECT_EQ(ReadFile(Path("deleted/x/y/a.doc.pvbak1")), "current");
}

// An empty Folder makes DeletionPath return an empty string; MakeRevision then fails with exactly
// one error naming that empty path, and the file stays in place.
TEST_F(RevisionOptionsTest, MissingDeletionFolderSettingFailsVisiblyAndKeepsTheFile) {
  Deletion().Revisioning = true;
  Deletion().RevisionPlace = rpDeletionFolder;
  Deletion().Folder = "";
  EXPECT_EQ(Sync().DeletionPath("/data/a.doc", "/a.doc"), "");
  WriteFile("pair/a.doc", "current");
  EXPECT_FALSE(Sync().MakeRevision(P("pair/a.doc"), "/a.doc", "Revision target file: a.doc"));
  EXPECT_EQ(ReadFile(Path("pair/a.doc")), "current");
  EXPECT_EQ(Errors(), std::vector<std::string>{"Drive or path not exists: "});
}

// A plain file stands where the deletion folder should be, so the folder cannot be reached;
// exactly one error is recorded and the file is kept.
TEST_F(RevisionOptionsTest, UnreachableDeletionFolderFailsAndKeepsTheFile) {
  Deletion().Revisioning = true;
  Deletion().RevisionPlace = rpDeletionFolder;
  WriteFile("blocker", "a file where a folder should be");
  Deletion().Folder = P("blocker");
  WriteFile("pair/a.doc", "current");
  EXPECT_FALSE(Sync().MakeRevision(P("pair/a.doc"), "/a.doc", "Revision target file: a.doc"));
  EXPECT_EQ(ReadFile(Path("pair/a.doc")), "current");
  EXPECT_EQ(Errors().size(), 1u);
}

// ---- Purge ------------------------------------------------------------------------------------

class PurgeTest : public SyncImplFixture {
 protected:
  // Every purge test starts with moves into the deletion folder enabled and a 7-day limit; single
  // tests switch these off to check when a purge runs.
  void SetUp() override {
    SyncImplFixture::SetUp();
    Deletion().Folder = P("deleted");
    Deletion().MoveDeletionFiles = true;
    Deletion().MovePlace = mpDeletionFolder;
    Deletion().DaysBeforePurge = 7;
  }

  // A file in the deletion folder last accessed at the given local time.
  void Deleted(const std::string& relative, TDateTime accessed) {
    // The file's content is its own relative name; access and write times get the same value, so
    // the age does not depend on which one is read.
    WriteFile("deleted/" + relative, relative);
    SetTimes(P("deleted/" + relative), LocalToFileTime(accessed), LocalToFileTime(accessed));
  }

  // A fixed time zone keeps local times and day boundaries, and so the day counts below, the same
  // on any host.
  test::ScopedTimeZone zone_{"Europe/Berlin"};
};

// Ages count calendar days between local dates, not 24-hour spans: seven.txt at Feb 27 23:59 is 6
// days 14 hours before Mar 5 14:07 yet counts as 7 and is purged; six.txt at Feb 28 00:01 counts
// as 6 and stays. In leap year 2024, Jan 1 to Mar 5 is 31 + 29 + 4 = 64 days.
TEST_F(PurgeTest, DeletesFilesByWholeDaysAndRemovesOnlyEmptiedFolders) {
  // The fake clock says 2024-03-05 14:07:09 local time.
  Deleted("old.txt", EncodeDateTime(2024, 2, 20, 12, 0, 0));          // 14 days
  Deleted("seven.txt", EncodeDateTime(2024, 2, 27, 23, 59, 0));       // 7 calendar days, less than 7 x 24 h
  Deleted("six.txt", EncodeDateTime(2024, 2, 28, 0, 1, 0));           // 6 days
  Deleted("gone/deep/old.txt", EncodeDateTime(2024, 1, 1, 8, 0, 0));  // 64 days
  // kept holds one old and one young file; only the old one goes, so the folder is not emptied,
  // stays and gets no "Purge folder" line.
  Deleted("kept/old.txt", EncodeDateTime(2024, 1, 1, 8, 0, 0));
  Deleted("kept/young.txt", EncodeDateTime(2024, 3, 5, 9, 0, 0));
  // A folder holding no files at all is removed as well.
  fs::create_directory(Path("deleted/empty"));
  // A read-only file is purged all the same.
  fs::permissions(P("deleted/old.txt"), fs::perms(0444));

  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_FALSE(fs::exists(Path("deleted/old.txt")));
  EXPECT_FALSE(fs::exists(Path("deleted/seven.txt")));
  EXPECT_TRUE(fs::exists(Path("deleted/six.txt")));
  EXPECT_FALSE(fs::exists(Path("deleted/gone")));
  EXPECT_FALSE(fs::exists(Path("deleted/kept/old.txt")));
  EXPECT_TRUE(fs::exists(Path("deleted/kept/young.txt")));
  EXPECT_FALSE(fs::exists(Path("deleted/empty")));
  EXPECT_TRUE(fs::is_directory(Path("deleted")));  // the deletion folder itself stays

  EXPECT_TRUE(LogHas("Scan deletion folder: " + P("deleted")));
  EXPECT_TRUE(LogHas("Purge file (14 days old): " + P("deleted/old.txt")));
  EXPECT_TRUE(LogHas("Purge file (7 days old): " + P("deleted/seven.txt")));
  EXPECT_TRUE(LogHas("Purge file (64 days old): " + P("deleted/gone/deep/old.txt")));
  // Folders are removed from the deepest up once emptied: gone/deep first, then gone.
  EXPECT_TRUE(LogHas("Purge folder: " + P("deleted/gone/deep")));
  EXPECT_TRUE(LogHas("Purge folder: " + P("deleted/gone")));
  EXPECT_FALSE(LogHas("Purge folder: " + P("deleted/kept")));
  EXPECT_FALSE(LogHas("Purge folder: " + P("deleted")));
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  // A purge is no part of the run's statistics.
  for (int kind = 0; kind < skKindCount; ++kind) {
    EXPECT_EQ(stat_.Files[kind], 0);
    EXPECT_EQ(stat_.Folders[kind], 0);
  }
}

TEST_F(PurgeTest, RunsOnlyWhenActive) {
  Deleted("old.txt", EncodeDateTime(2023, 1, 1, 0, 0, 0));
  // DaysBeforePurge 0 switches the purge off; it still reports success and leaves the 2023 file.
  Deletion().DaysBeforePurge = 0;
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_TRUE(fs::exists(Path("deleted/old.txt")));
  // Without the deletion folder in use there is nothing of ours to purge.
  Deletion().DaysBeforePurge = 7;
  Deletion().MoveDeletionFiles = false;
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_TRUE(fs::exists(Path("deleted/old.txt")));
  Deletion().Revisioning = true;  // revisions in the deletion folder make it active again
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_FALSE(fs::exists(Path("deleted/old.txt")));
}

// SetUp creates no "deleted" folder, so this purge finds nothing to scan and still succeeds
// without errors.
TEST_F(PurgeTest, MissingDeletionFolderIsNothingToDo) {
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PurgeTest, SimulationDeletesNothingButLogsWhatItWouldDo) {
  Deleted("sub/old.txt", EncodeDateTime(2024, 1, 1, 0, 0, 0));
  TRunSettings settings;
  settings.Simulation = true;
  // Make rebuilds the engine with simulation on; the file is kept, yet its log line still gives
  // the 64 days from Jan 1 to Mar 5.
  Make(settings);
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_TRUE(fs::exists(Path("deleted/sub/old.txt")));
  EXPECT_TRUE(LogHas("Purge file (64 days old): " + P("deleted/sub/old.txt")));
}

TEST_F(PurgeTest, FolderHoldingAnUnsupportedEntryStays) {
  Deleted("sub/old.txt", EncodeDateTime(2024, 1, 1, 0, 0, 0));
  // The named pipe is no entry the purge deletes, so sub never empties and stays, without any
  // error.
  ASSERT_EQ(::mkfifo(P("deleted/sub/pipe").c_str(), 0600), 0);
  EXPECT_TRUE(Sync().PurgeDeletionFolder());
  EXPECT_FALSE(fs::exists(Path("deleted/sub/old.txt")));
  EXPECT_TRUE(fs::is_directory(Path("deleted/sub")));
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace palvero
