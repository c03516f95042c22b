// The run's single-entry file operations: error line formats, success and
// failure of each operation, attributes, times, access control, the trash,
// retries as the job's error handling says, and simulation touching nothing.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "SyncImplFixture.h"
#include "platform/FsResult.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Expected prefix of every ENOENT line: the numeric code and the system message in one pair of
// brackets, then one space. Each case appends its action text to it, giving lines like "(Code: 2,
// Message: No such file or directory) Delete target file: m".
const std::string kNoEntry = "(Code: 2, Message: No such file or directory) ";

// ---- Error reporting ---------------------------------------------------------------

using SyncReportTest = SyncImplFixture;

// Every Report* call returns whether the operation succeeded. A line is added and an error counted
// only for a failure that has something to report. Of the seven calls here, four produce a line,
// so stat_.Errors ends at 4 and the list has no gaps for the silent or successful calls.
TEST_F(SyncReportTest, FormatsAndCountsEachKindOfError) {
  // ReportLastError takes no code of its own; it reads errno, so the test sets errno by hand.
  // ENOENT becomes the "Code: 2" part.
  errno = ENOENT;
  EXPECT_FALSE(Sync().ReportLastError(false, "Delete target file: /x"));
  errno = 0;
  EXPECT_FALSE(Sync().ReportLastError(false, "silent"));  // no system error: no line
  errno = ENOENT;
  // True marks a success: the call returns true and writes nothing, even though errno still holds
  // ENOENT.
  EXPECT_TRUE(Sync().ReportLastError(true, "succeeded"));
  EXPECT_TRUE(Sync().ReportErrorCode(0, "nothing"));
  // A code given to ReportErrorCode is printed as "(Code: 5)" with no message text.
  // ReportLastError and ReportResult also add the system message, as the last expected line shows
  // for code 21.
  EXPECT_FALSE(Sync().ReportErrorCode(5, "Delete target file (move to recycle bin): /y"));
  // An exception's text takes the place of the whole code part: "(boom) Copy: /z".
  EXPECT_FALSE(Sync().ReportException("boom", "Copy: /z"));
  EXPECT_FALSE(Sync().ReportResult(FsResult::FromCode(EISDIR), "Move file: a => b"));

  // The lines in the order they were reported; the silent and successful calls leave nothing
  // between them.
  const std::vector<std::string> expected = {
      kNoEntry + "Delete target file: /x", "(Code: 5) Delete target file (move to recycle bin): /y",
      "(boom) Copy: /z", "(Code: 21, Message: Is a directory) Move file: a => b"};
  EXPECT_EQ(Errors(), expected);
  EXPECT_EQ(stat_.Errors, 4);
  // The log holds the same text prefixed with "Error: "; the first and the last lines are checked.
  EXPECT_TRUE(LogHas("Error: " + expected[0]));
  EXPECT_TRUE(LogHas("Error: " + expected[3]));
}

// Worked cases: "Disk full. . \t" loses the trailing tab, blanks and dots and becomes "Disk full".
// The CR LF inside "Line one\r\nLine two." becomes two blanks and the final dot goes. A tab
// becomes one blank. A text of dots alone trims to "".
TEST(SyncErrorTextTest, TrimsTrailingNoiseAndInnerControlCharacters) {
  struct Case {
    std::string raw, trimmed;
  } cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"Disk full. . \t", "Disk full"},
      {"Line one\r\nLine two.", "Line one  Line two"},
      {"Tab\there", "Tab here"},
      {"...", ""},
      {"Plain", "Plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimErrorText(c.raw), c.trimmed) << c.raw;
  // The bare system message, without a final period, is the same text kNoEntry embeds.
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

// ---- Failures of every operation: one line in the exact format --------------------------

struct FailureCase {
  // Suffix of the instance's test name, taken by the name generator at the end of the
  // instantiation.
  const char* name;
  // Performs one operation that must fail and returns its success flag.
  std::function<bool(test::SyncImplFixture&)> run;
  // Builds the one expected line. It takes the fixture because most lines embed sandbox paths from
  // P.
  std::function<std::string(test::SyncImplFixture&)> line;
};

// Every parameter gets a fresh fixture, so each case starts with no messages and a zero error
// count.
class SyncFailureTest : public SyncImplFixture, public ::testing::WithParamInterface<FailureCase> {};

// Every case starts from the same tree: a plain file, a non-empty folder "full" and an empty
// folder "dir". A case can then fail on a missing entry, on the wrong kind of entry, or on a
// folder that still has contents.
TEST_P(SyncFailureTest, FailsWithOneErrorLine) {
  WriteFile("file.txt", "data");
  WriteFile("full/inside.txt", "x");
  fs::create_directory(Path("dir"));
  EXPECT_FALSE(GetParam().run(*this));
  // Exactly one line, with an error count of one, shows that each failing operation reports itself
  // once under the settings SetUp leaves.
  ASSERT_EQ(Errors().size(), 1u) << ::testing::PrintToString(Errors());
  EXPECT_EQ(Errors()[0], GetParam().line(*this));
  EXPECT_EQ(stat_.Errors, 1);
}

using F = test::SyncImplFixture;
INSTANTIATE_TEST_SUITE_P(
    Operations, SyncFailureTest,
    ::testing::Values(
        FailureCase{"DeleteFile",
                    [](F& f) { return f.Sync().DeleteFile(f.P("missing"), "Delete target file: m"); },
                    [](F&) { return kNoEntry + "Delete target file: m"; }},
        FailureCase{"DeleteFolderAsFile", [](F& f) { return f.Sync().DeleteFile(f.P("dir"), "Delete: d"); },
                    [](F&) { return std::string("(Code: 21, Message: Is a directory) Delete: d"); }},
        FailureCase{"CreateDirectory",
                    [](F& f) { return f.Sync().CreateDirectory(f.P("no/child"), "Create target folder: c"); },
                    [](F&) { return kNoEntry + "Create target folder: c"; }},
        FailureCase{"RemoveDirectory",
                    [](F& f) { return f.Sync().RemoveDirectory(f.P("full"), "Remove: r"); },
                    [](F&) { return std::string("(Code: 39, Message: Directory not empty) Remove: r"); }},
        FailureCase{"RenameItem", [](F& f) { return f.Sync().RenameItem(f.P("missing"), "M", "Rename: n"); },
                    [](F&) { return kNoEntry + "Rename: n"; }},
        FailureCase{"MoveFile", [](F& f) { return f.Sync().MoveFile(f.P("missing"), f.P("to")); },
                    [](F& f) { return kNoEntry + "Move file: " + f.P("missing") + " => " + f.P("to"); }},
        FailureCase{"MoveFileOntoFolder", [](F& f) { return f.Sync().MoveFile(f.P("file.txt"), f.P("dir")); },
                    [](F& f) {
                      // A file is never moved over a folder: the move stops with EISDIR and the
                      // folder stays.
                      return "(Code: 21, Message: Is a directory) Move file: " + f.P("file.txt") + " => " +
                             f.P("dir");
                    }},
        FailureCase{"SetAttributes", [](F& f) { return f.Sync().SetAttributes(f.P("missing"), faReadOnly); },
                    [](F& f) { return kNoEntry + "Set file attributes: " + f.P("missing"); }},
        FailureCase{"ClearAttributes",
                    [](F& f) { return f.Sync().ClearAttributes(f.P("missing"), faReadOnly); },
                    [](F& f) { return kNoEntry + "Remove file attributes: " + f.P("missing"); }},
        FailureCase{
            "SetModificationTime",
            [](F& f) { return f.Sync().SetModificationTime(f.P("missing"), "Touch target file: t", 1); },
            [](F&) { return kNoEntry + "Touch target file: t"; }},
        FailureCase{"CopyModificationTime",
                    [](F& f) {
                      // Here the action text comes from a callback, not a string. The line built
                      // from it matches SetModificationTime's format.
                      return f.Sync().CopyModificationTime(f.P("missing"), 1,
                                                           [] { return "Touch target file: t"; });
                    },
                    [](F&) { return kNoEntry + "Touch target file: t"; }},
        FailureCase{
            "TouchAccessTime",
            [](F& f) { return f.Sync().TouchAccessTime(f.P("missing"), "Touch last access time: a"); },
            [](F&) { return kNoEntry + "Touch last access time: a"; }},
        FailureCase{"CopyFolderTimesGet",
                    [](F& f) { return f.Sync().CopyFolderTimes(f.P("missing"), f.P("dir"), false); },
                    [](F& f) { return kNoEntry + "Get modification time: " + f.P("missing"); }},
        FailureCase{"CopyFolderTimesSet",
                    [](F& f) { return f.Sync().CopyFolderTimes(f.P("dir"), f.P("missing"), false); },
                    [](F& f) { return kNoEntry + "Set modification time: " + f.P("missing"); }},
        FailureCase{"CopySecurityGet", [](F& f) { return f.Sync().CopySecurity(f.P("missing"), f.P("dir")); },
                    [](F& f) { return "(Code: 2) Get security attributes: " + f.P("missing"); }},
        FailureCase{"CopySecuritySet", [](F& f) { return f.Sync().CopySecurity(f.P("dir"), f.P("missing")); },
                    [](F& f) { return "(Code: 2) Set security attributes: " + f.P("missing"); }},
        FailureCase{"OpenForRead", [](F& f) { return f.Sync().OpenForRead(f.P("missing")).Valid(); },
                    [](F& f) { return kNoEntry + "Open file: " + f.P("missing"); }},
        FailureCase{"OpenFolderForRead", [](F& f) { return f.Sync().OpenForRead(f.P("dir")).Valid(); },
                    [](F& f) { return "(Code: 21, Message: Is a directory) Open file: " + f.P("dir"); }},
        FailureCase{"CopyFile",
                    [](F& f) {
                      // The copy fails while opening its source. Its line therefore names the open
                      // action and the source path, not the action text passed in.
                      return f.Sync().CopyFile(f.P("missing"), f.P("copy"), true, "Add file to target: c");
                    },
                    // The missing source is named, not the target.
                    [](F& f) { return kNoEntry + "Open file: " + f.P("missing"); }},
        FailureCase{"ScanDirectory",
                    [](F& f) {
                      // ScanDirectory needs a list to fill; after the failure its contents are not
                      // looked at.
                      TFileInfoList list;
                      return f.Sync().ScanDirectory(list, f.P("missing"), true, smFolder,
                                                    "Scan source folder: s");
                    },
                    [](F&) { return kNoEntry + "Scan source folder: s"; }},
        FailureCase{"MoveToRecycleBin",
                    [](F& f) {
                      // A failed move to the trash is reported in the code-only form, "(Code: 2)",
                      // without a message text.
                      return f.Sync().MoveToRecycleBin(f.P("missing"),
                                                       "Delete target file (move to recycle bin): b");
                    },
                    [](F&) { return std::string("(Code: 2) Delete target file (move to recycle bin): b"); }},
        FailureCase{
            "ForceFoldersThroughFile",
            [](F& f) { return f.Sync().ForceFolders(f.P("file.txt/sub/deeper"), "Create folder: %s"); },
            [](F& f) { return "(Code: 17, Message: File exists) Create folder: " + f.P("file.txt"); }},
        FailureCase{"ForceFoldersWithoutTop",
                    [](F& f) { return f.Sync().ForceFolders("palvero-no-such-top", "Create folder: %s"); },
                    [](F&) { return std::string("Drive or path not exists: palvero-no-such-top"); }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- Successes ---------------------------------------------------------------------------------

using SyncOperationTest = SyncImplFixture;

// DirectoryExists follows links, so link-to-d counts as a folder. FileExists is true for every
// entry except a real folder, which includes both links, the dangling one too. An entry that is
// missing is neither.
TEST_F(SyncOperationTest, ExistenceChecksTellFoldersFilesAndLinksApart) {
  WriteFile("f.txt", "x");
  fs::create_directory(Path("d"));
  fs::create_directory_symlink(Path("d"), Path("link-to-d"));
  fs::create_symlink(Path("gone"), Path("dangling"));
  struct Case {
    const char* name;
    bool directory, file;
  } cases[] = {{"f.txt", false, true},
               {"d", true, false},
               {"link-to-d", true, true},
               {"dangling", false, true},
               {"missing", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Sync().DirectoryExists(P(c.name)), c.directory) << c.name;
    EXPECT_EQ(Sync().FileExists(P(c.name)), c.file) << c.name;
  }
  // An empty path is neither a folder nor a file.
  EXPECT_FALSE(Sync().DirectoryExists(""));
  EXPECT_FALSE(Sync().FileExists(""));
}

TEST_F(SyncOperationTest, DeleteRenameAndFolders) {
  WriteFile("a/Readme.TXT", "one");
  // RenameItem takes only the new name; the item stays in its folder, here changing only the
  // letter case.
  EXPECT_TRUE(Sync().RenameItem(P("a/Readme.TXT"), "README.txt", "Rename target file: a"));
  EXPECT_EQ(ReadFile(Path("a/README.txt")), "one");
  EXPECT_FALSE(fs::exists(Path("a/Readme.TXT")));

  EXPECT_TRUE(Sync().CreateDirectory(P("a/new"), "Create target folder: n"));
  EXPECT_TRUE(fs::is_directory(Path("a/new")));
  EXPECT_TRUE(Sync().RemoveDirectory(P("a/new"), "Remove target folder: n"));
  EXPECT_FALSE(fs::exists(Path("a/new")));

  EXPECT_TRUE(Sync().DeleteFile(P("a/README.txt"), "Delete target file: r"));
  EXPECT_FALSE(fs::exists(Path("a/README.txt")));

  // A link is deleted as a link; what it points to stays.
  WriteFile("a/target.txt", "kept");
  fs::create_symlink(Path("a/target.txt"), Path("a/link"));
  // The link is removed itself; is_symlink checks without following, so a false result means the
  // link is gone.
  EXPECT_TRUE(Sync().DeleteFile(P("a/link"), "Delete target file: l"));
  EXPECT_FALSE(fs::is_symlink(Path("a/link")));
  EXPECT_EQ(ReadFile(Path("a/target.txt")), "kept");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncOperationTest, RenameForLetterCaseNeverReplacesAnotherFile) {
  // On a case-sensitive file system both names are separate files: a rename
  // that replaced one would lose it.
  WriteFile("README.txt", "upper");
  WriteFile("readme.txt", "lower");
  // The rename refuses to replace an existing entry (EEXIST, code 17), so both files keep their
  // contents.
  EXPECT_FALSE(Sync().RenameItem(P("readme.txt"), "README.txt", "Rename target file: r"));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "(Code: 17, Message: File exists) Rename target file: r");
  EXPECT_EQ(ReadFile(Path("README.txt")), "upper");
  EXPECT_EQ(ReadFile(Path("readme.txt")), "lower");
}

TEST_F(SyncOperationTest, MoveReplacesAFileInOneStep) {
  WriteFile("from.txt", "new");
  WriteFile("sub/to.txt", "old");
  // The existing target is replaced in place. MoveFile takes no action text: it builds "Move file:
  // a => b" itself, as the failure table shows.
  EXPECT_TRUE(Sync().MoveFile(P("from.txt"), P("sub/to.txt")));
  EXPECT_EQ(ReadFile(Path("sub/to.txt")), "new");
  EXPECT_FALSE(fs::exists(Path("from.txt")));
  EXPECT_TRUE(Errors().empty());
}

// ForceFolders creates each missing level below an existing top. A trailing slash is accepted, and
// a path that already exists succeeds with no line.
TEST_F(SyncOperationTest, ForceFoldersCreatesEveryMissingLevel) {
  fs::create_directory(Path("top"));
  EXPECT_TRUE(Sync().ForceFolders(P("top/a/b/c/"), "Create folder: %s"));
  EXPECT_TRUE(fs::is_directory(Path("top/a/b/c")));
  EXPECT_TRUE(Sync().ForceFolders(P("top/a/b/c"), "Create folder: %s"));  // exists: nothing to do
  EXPECT_TRUE(Errors().empty());
  // An empty path fails with "Drive or path not exists: " followed by the empty path, as a plain
  // line with no code part.
  EXPECT_FALSE(Sync().ForceFolders("", "Create folder: %s"));
  EXPECT_EQ(Errors(), std::vector<std::string>{"Drive or path not exists: "});
}

TEST_F(SyncOperationTest, AttributesMapOntoOwnerWritePermission) {
  WriteFile("f.txt", "x");
  fs::permissions(P("f.txt"), fs::perms(0664));
  // Read-only removes every write bit: 0664 becomes 0444.
  EXPECT_TRUE(Sync().SetAttributes(P("f.txt"), faReadOnly));
  EXPECT_EQ(PermissionsOf(P("f.txt")), 0444u);
  EXPECT_TRUE(Sync().SetAttributes(P("f.txt"), faReadOnly));  // already read-only
  // Clearing read-only adds back only the owner's write bit, so the file ends at 0644 rather than
  // its earlier 0664. Including faHidden in the mask causes no error.
  EXPECT_TRUE(Sync().ClearAttributes(P("f.txt"), faReadOnly | faHidden));
  EXPECT_EQ(PermissionsOf(P("f.txt")), 0644u);

  // Hidden lives in the name: clearing it on a dot file is no error.
  WriteFile(".hidden", "x");
  fs::permissions(P(".hidden"), fs::perms(0444));
  EXPECT_TRUE(Sync().ClearAttributes(P(".hidden"), faReadOnly | faHidden));
  EXPECT_EQ(PermissionsOf(P(".hidden")), 0644u);

  // A link has no permissions of its own: marking it read-only changes nothing.
  fs::create_symlink(Path("f.txt"), Path("link"));
  // The call on the link succeeds, and the target keeps the 0644 it got from the clear above.
  EXPECT_TRUE(Sync().SetAttributes(P("link"), faReadOnly));
  EXPECT_EQ(PermissionsOf(P("f.txt")), 0644u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncOperationTest, ModificationTimeIsSetAndCopiedOnlyWhenLaterByMoreThanTwoSeconds) {
  WriteFile("f.txt", "x");
  // The set time keeps its nanoseconds exactly after passing through FileTimeFromUnix and back, as
  // the two checks below show.
  const std::timespec set{1700000000, 123456700};
  EXPECT_TRUE(Sync().SetModificationTime(P("f.txt"), "Touch target file: f", FileTimeFromUnix(set)));
  EXPECT_EQ(ModificationTimeOf(P("f.txt")).tv_sec, set.tv_sec);
  EXPECT_EQ(ModificationTimeOf(P("f.txt")).tv_nsec, set.tv_nsec);

  struct Case {
    int64_t fileLaterBy;  // seconds the file is later than the given time
    bool changed;
  } cases[] = {{3, true}, {2, false}, {1, false}, {0, false}, {-5, false}};
  for (const Case& c : cases) {
    const std::timespec fileTime{1700000000, 0};
    SetTimes(P("f.txt"), fileTime, fileTime);
    const TFileTime given = FileTimeFromUnix({fileTime.tv_sec - c.fileLaterBy, 0});
    EXPECT_TRUE(Sync().CopyModificationTime(P("f.txt"), given, [] { return "Touch target file: f"; }));
    // Both sides go through FileTimeFromUnix, so any rounding in the conversion applies equally.
    EXPECT_EQ(FileTimeFromUnix(ModificationTimeOf(P("f.txt"))),
              c.changed ? given : FileTimeFromUnix(fileTime))
        << c.fileLaterBy;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncOperationTest, TouchAccessTimeSetsNow) {
  WriteFile("f.txt", "x");
  SetTimes(P("f.txt"), {1000000000, 0}, {1000000000, 0});
  // Only the access time moves; the modification time stays at the value set above.
  EXPECT_TRUE(Sync().TouchAccessTime(P("f.txt"), "Touch last access time: f"));
  // The bound only shows the access time has moved well past the 1000000000 set above.
  EXPECT_GT(AccessTimeOf(P("f.txt")).tv_sec, 1600000000);
  EXPECT_EQ(ModificationTimeOf(P("f.txt")).tv_sec, 1000000000);
}

TEST_F(SyncOperationTest, FolderTimesCopyModificationAndSkipCreation) {
  fs::create_directory(Path("from"));
  fs::create_directory(Path("to"));
  SetTimes(P("from"), {1500000000, 0}, {1500000000, 987654321});
  // The target's own time is kept, so the call with true can be shown to leave the modification
  // time alone.
  const std::timespec toTime = ModificationTimeOf(P("to"));
  // Linux cannot set a creation time: nothing happens, and that is fine.
  EXPECT_TRUE(Sync().CopyFolderTimes(P("from"), P("to"), true));
  // The source's 987654321 nanoseconds are not there, so the call with true copied no modification
  // time.
  EXPECT_EQ(ModificationTimeOf(P("to")).tv_nsec, toTime.tv_nsec);
  // With false, the modification time is copied with its nanoseconds.
  EXPECT_TRUE(Sync().CopyFolderTimes(P("from"), P("to"), false));
  EXPECT_EQ(ModificationTimeOf(P("to")).tv_sec, 1500000000);
  EXPECT_EQ(ModificationTimeOf(P("to")).tv_nsec, 987654321);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncOperationTest, CopySecurityTransfersPermissionsAndAccessList) {
  WriteFile("from.txt", "x");
  WriteFile("to.txt", "y");
  fs::permissions(P("from.txt"), fs::perms(0640));
  // The target starts with different bits, so the copy is visible.
  fs::permissions(P("to.txt"), fs::perms(0606));
  // The access list grants one named user read access and carries a mask entry alongside the
  // owner, group and other entries.
  acl_t acl = acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::---");
  ASSERT_NE(acl, nullptr);
  // On a file system without access lists acl_set_file fails. The access-list check is then
  // skipped while the permission bits are still checked.
  const bool aclSupported = acl_set_file(P("from.txt").c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);

  EXPECT_TRUE(Sync().CopySecurity(P("from.txt"), P("to.txt")));
  EXPECT_EQ(PermissionsOf(P("to.txt")), 0640u);
  if (aclSupported) {
    acl_t copied = acl_get_file(P("to.txt").c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(copied, nullptr);
    char* text = acl_to_any_text(copied, nullptr, ',', 0);
    // acl_to_any_text with no options writes the long form, so the named entry reads
    // "user:12345:r--".
    EXPECT_NE(std::string(text).find("user:12345:r--"), std::string::npos) << text;
    acl_free(text);
    acl_free(copied);
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncOperationTest, RecycleBinMovesIntoTheUsersTrash) {
  // The trash follows the freedesktop layout under XDG_DATA_HOME: the file goes to Trash/files,
  // with a .trashinfo file in Trash/info.
  const std::string dataHome = P("xdg");
  const char* old = std::getenv("XDG_DATA_HOME");
  // The old value is copied before setenv, because the pointer getenv returned may not survive a
  // later change to the environment.
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  WriteFile("data/report.txt", "contents");
  const bool moved =
      Sync().MoveToRecycleBin(P("data/report.txt"), "Delete target file (move to recycle bin): r");
  // The environment is restored right after the call, before any check, so later tests see the
  // value that was there before.
  if (old != nullptr)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  EXPECT_TRUE(moved);
  EXPECT_FALSE(fs::exists(Path("data/report.txt")));
  EXPECT_EQ(ReadFile(Path("xdg/Trash/files/report.txt")), "contents");
  // The info file records the file's original absolute path on its Path= line.
  EXPECT_NE(ReadFile(Path("xdg/Trash/info/report.txt.trashinfo")).find("Path=" + P("data/report.txt")),
            std::string::npos);
  EXPECT_TRUE(Errors().empty());
}

// ---- Retries ------------------------------------------------------------------------------

using SyncRetryTest = SyncImplFixture;

TEST_F(SyncRetryTest, FailingOperationIsTriedAgainAfterTheWaitAndEachFailureCounts) {
  TRunSettings settings;
  // Worked: RetryOnErrors 2 means three attempts, so three identical lines and three errors.
  // WaitBeforeRetry 5 adds two waits of 5000 ms each on the fake clock.
  settings.RetryOnErrors = 2;
  settings.WaitBeforeRetry = 5;
  Make(settings);
  EXPECT_FALSE(Sync().DeleteFile(P("missing"), "Delete target file: m"));
  EXPECT_EQ(Errors(), std::vector<std::string>(3, kNoEntry + "Delete target file: m"));
  EXPECT_EQ(stat_.Errors, 3);
  // Step is left at 0 here, so reading the tick count does not move the clock; only the two waits
  // account for the 10000.
  EXPECT_GE(clock_.TickMs(), 10000);  // two waits of five seconds
}

TEST_F(SyncRetryTest, RetryThatSucceedsEndsTheLoop) {
  TRunSettings settings;
  settings.RetryOnErrors = 3;
  settings.WaitBeforeRetry = 1;
  Make(settings);
  // The source appears while the run waits before its first retry.
  Run().OnProgress = [this] {
    if (!fs::exists(Path("late.txt"))) WriteFile("late.txt", "arrived");
  };
  EXPECT_TRUE(Sync().CopyFile(P("late.txt"), P("copy.txt"), true, "Add file to target: late"));
  EXPECT_EQ(ReadFile(Path("copy.txt")), "arrived");
  // Only the first, failed attempt leaves a line; the successful retry ends the loop without
  // another one.
  EXPECT_EQ(Errors(), std::vector<std::string>{kNoEntry + "Open file: " + P("late.txt")});
}

TEST_F(SyncRetryTest, ErrorLimitAbortsTheRun) {
  TRunSettings settings;
  settings.RetryOnErrors = 5;
  settings.WaitBeforeRetry = 0;
  // With MaxErrorCount 2, the second error aborts the run even though five retries are allowed.
  settings.MaxErrorCount = 2;
  Make(settings);
  EXPECT_FALSE(Sync().DeleteFile(P("missing"), "Delete target file: m"));
  EXPECT_EQ(stat_.Errors, 2);
  EXPECT_EQ(stat_.StopReason, srAbort);
  // Once stopped, operations make no attempt.
  WriteFile("present.txt", "x");
  // After the abort, DeleteFile returns false without trying, and the existing file stays.
  EXPECT_FALSE(Sync().DeleteFile(P("present.txt"), "Delete target file: p"));
  EXPECT_TRUE(fs::exists(Path("present.txt")));
}

// ---- Simulation --------------------------------------------------------------------------------

using SyncSimulationTest = SyncImplFixture;

TEST_F(SyncSimulationTest, ChangingOperationsSucceedWithoutTouchingTheDisk) {
  WriteFile("src/a.txt", "source");
  WriteFile("dst/a.txt", "target");
  WriteFile("dst/full/x.txt", "x");
  fs::create_directory(Path("dst/empty"));
  fs::create_symlink(Path("src/a.txt"), Path("src/link"));
  const std::string dataHome = P("xdg");
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  // The copy and deletion options are switched on, so that the simulation is checked with them on
  // too.
  Transfer().Flags = FlagBit(tfUseIntermediateFile) | FlagBit(tfValidateFile);
  Deletion().Folder = P("deleted");
  Deletion().Revisioning = true;
  Deletion().MaxNumber = 1;
  TRunSettings settings;
  settings.Simulation = true;
  Make(settings);
  // The snapshot holds the mode, size, inode, change and modification times and contents of every
  // entry. Any write, rename, permission change or touch would make the comparison below fail.
  const auto before = test::DiskSnapshot(Root());

  TSyncImpl& s = Sync();
  EXPECT_TRUE(s.CopyFile(P("src/a.txt"), P("dst/a.txt"), false, "Update target file: a"));
  EXPECT_TRUE(s.CopyFile(P("src/link"), P("dst/link"), true, "Add file to target: l"));
  EXPECT_TRUE(s.MoveFile(P("src/a.txt"), P("dst/moved.txt")));
  EXPECT_TRUE(s.DeleteFile(P("dst/a.txt"), "Delete target file: a"));
  EXPECT_TRUE(s.DeleteFile(P("dst/missing"), "Delete target file: m"));  // no attempt at all
  EXPECT_TRUE(s.RenameItem(P("dst/a.txt"), "A.txt", "Rename target file: a"));
  EXPECT_TRUE(s.MoveToRecycleBin(P("dst/a.txt"), "Delete target file (move to recycle bin): a"));
  EXPECT_TRUE(s.ForceFolders(P("dst/new/deeper"), "Create folder: %s"));
  EXPECT_TRUE(s.CreateDirectory(P("dst/new2"), "Create target folder: n"));
  EXPECT_TRUE(s.RemoveDirectory(P("dst/empty"), "Remove target folder: e"));
  // Removing a folder that still has contents also succeeds in a simulation.
  EXPECT_TRUE(s.RemoveDirectory(P("dst/full"), "Remove target folder: f"));
  EXPECT_TRUE(s.SetAttributes(P("dst/a.txt"), faReadOnly));
  EXPECT_TRUE(s.ClearAttributes(P("dst/a.txt"), faReadOnly));
  EXPECT_TRUE(s.SetModificationTime(P("dst/a.txt"), "Touch target file: a", 1));
  EXPECT_TRUE(s.CopyModificationTime(P("dst/a.txt"), 1, [] { return "Touch target file: a"; }));
  EXPECT_TRUE(s.TouchAccessTime(P("dst/a.txt"), "Touch last access time: a"));
  EXPECT_TRUE(s.CopyFolderTimes(P("src"), P("dst"), false));
  EXPECT_TRUE(s.CopySecurity(P("src/a.txt"), P("dst/a.txt")));
  EXPECT_TRUE(s.MakeRevision(P("dst/a.txt"), "/a.txt", "Revision target file: a"));
  // The variable set above for MoveToRecycleBin is removed again before the checks.
  unsetenv("XDG_DATA_HOME");

  // EntryState has operator== but no printer, so the whole maps are compared as one boolean.
  EXPECT_TRUE(before == test::DiskSnapshot(Root()));
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  // The log still tells what the run would have done.
  EXPECT_TRUE(LogHas("Revision target file: a"));
}

TEST_F(SyncSimulationTest, ReadingOperationsRunForReal) {
  WriteFile("d/one.txt", "same");
  WriteFile("d/two.txt", "same");
  TRunSettings settings;
  settings.Simulation = true;
  Make(settings);
  TFileInfoList list;
  // The scan reads the disk for real and lists both files.
  EXPECT_TRUE(Sync().ScanDirectory(list, P("d"), true, smFolder, "Scan source folder: d"));
  EXPECT_EQ(list.Count(), 2);
  // Ok means the comparison ran; Equal means both files have the same contents.
  const TContentCompare compared = Sync().CompareContents(P("d/one.txt"), P("d/two.txt"), "Compare: d");
  EXPECT_TRUE(compared.Ok);
  EXPECT_TRUE(compared.Equal);
  EXPECT_TRUE(Sync().OpenForRead(P("d/one.txt")).Valid());
  // A real read failure is reported in a simulation too.
  EXPECT_FALSE(Sync().OpenForRead(P("d/missing")).Valid());
  // The one line comes from the missing file; the scan, compare and open before it reported
  // nothing.
  EXPECT_EQ(Errors().size(), 1u);
}

}  // namespace
}  // namespace palvero
