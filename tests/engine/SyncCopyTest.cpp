// Copying and comparing through the run's engine object: contents,
// permissions and times kept, links copied as links, progress figures,
// cancel on stop, validation mismatches, intermediate-file clashes, and no
// partial file after any failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SyncImplFixture.h"
#include "engine/RunControl.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using namespace test;

// This is the prefix of an error line when a call fails with code 2. The action text follows
// directly after the trailing space.
const std::string kNoEntry = "(Code: 2, Message: No such file or directory) ";

// Byte i is seed + (i*7 % 251), because % binds before +. For example, i=0 gives the seed, i=1
// gives seed+7, and i=36 gives seed+1. The pattern repeats every 251 bytes, so a shifted or
// misplaced chunk shows up as a content mismatch.
std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7 % 251);
  return data;
}

// This finds intermediate files by their "palvo" prefix (for example palvo517.tmp), looking only
// in the folder itself and not below it.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("palvo", 0) == 0) names.push_back(name);
  }
  return names;
}

// ---- Every combination of intermediate file and validation ----------------------------

class SyncCopyFlagsTest : public SyncImplFixture,
                          public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  // Each of the four parameter pairs sets the transfer flags before the test body, so every test
  // below runs direct, intermediate, validated and both.
  void SetUp() override {
    SyncImplFixture::SetUp();
    const auto [intermediate, validate] = GetParam();
    // A flag bit is added only when its parameter is true. (false, false) leaves Flags at 0.
    Transfer().Flags =
        (intermediate ? FlagBit(tfUseIntermediateFile) : 0) | (validate ? FlagBit(tfValidateFile) : 0);
  }
};

// The size is 3 MiB + 17, so the copy ends with a partial piece after three full mebibytes.
TEST_P(SyncCopyFlagsTest, KeepsContentsPermissionsAndNanosecondTimes) {
  const std::string data = Pattern(3 * 1024 * 1024 + 17, 'a');
  WriteFile("src/big.bin", data);
  fs::permissions(P("src/big.bin"), fs::perms(0640));
  // The second pair is the modification time that is checked below, nanoseconds included.
  SetTimes(P("src/big.bin"), {1600000000, 111111111}, {1650000000, 123456789});
  // The existing target makes this an update of a file rather than an add.
  WriteFile("dst/big.bin", "previous");

  EXPECT_TRUE(Sync().CopyFile(P("src/big.bin"), P("dst/big.bin"), false, "Update target file: big"));
  EXPECT_TRUE(ReadFile(Path("dst/big.bin")) == data);
  EXPECT_EQ(PermissionsOf(P("dst/big.bin")), 0640u);
  EXPECT_EQ(ModificationTimeOf(P("dst/big.bin")).tv_sec, 1650000000);
  EXPECT_EQ(ModificationTimeOf(P("dst/big.bin")).tv_nsec, 123456789);
  EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
  // The progress fields return to zero once the copy is done.
  EXPECT_EQ(stat_.FileSize, 0);
  EXPECT_EQ(stat_.BytesUpdated, 0);
  EXPECT_TRUE(Errors().empty());
}

// The hook stops the run at the first progress report that shows added bytes, so the copy is cut
// off part-way.
TEST_P(SyncCopyFlagsTest, CancelOnStopLeavesNoPartialFile) {
  WriteFile("src/big.bin", Pattern(3 * 1024 * 1024, 'b'));
  Run().OnProgress = [this] {
    if (stat_.BytesAdded > 0) Run().RequestStop();
  };
  clock_.Step = 1000;  // every check point reports
  // true marks an add. The progress test shows that adds count in BytesAdded and updates in
  // BytesUpdated.
  EXPECT_FALSE(Sync().CopyFile(P("src/big.bin"), P("dst-new.bin"), true, "Add file to target: big"));
  EXPECT_FALSE(fs::exists(Path("dst-new.bin")));
  EXPECT_TRUE(TemporaryFiles(Root()).empty());
  EXPECT_EQ(stat_.StopReason, srCanceled);
  // The cancelled copy is reported once, and not retried.
  ASSERT_EQ(Errors().size(), 1u);
  // Code 125 is the cancel error. It appears exactly once because a stopped copy is not attempted
  // again.
  EXPECT_EQ(Errors()[0], "(Code: 125, Message: Operation canceled) Add file to target: big");
}

// The failure happens when the source is opened, before the target is touched. The error names the
// source path.
TEST_P(SyncCopyFlagsTest, SourceThatCannotBeReadLeavesTheTargetUntouchedAndIsNamed) {
  WriteFile("dst/a.txt", "previous");
  EXPECT_FALSE(Sync().CopyFile(P("src/missing.txt"), P("dst/a.txt"), false, "Update target file: a"));
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "previous");
  EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
  EXPECT_EQ(Errors(), std::vector<std::string>{kNoEntry + "Open file: " + P("src/missing.txt")});
}

// The stop happens during an update, so the target's old contents must remain.
TEST_P(SyncCopyFlagsTest, CancelledUpdateKeepsTheOldTarget) {
  WriteFile("src/big.bin", Pattern(2 * 1024 * 1024, 'd'));
  WriteFile("dst/big.bin", "old contents");
  Run().OnProgress = [this] {
    if (stat_.BytesUpdated > 0) Run().RequestStop();
  };
  clock_.Step = 1000;  // every check point reports
  EXPECT_FALSE(Sync().CopyFile(P("src/big.bin"), P("dst/big.bin"), false, "Update target file: big"));
  EXPECT_TRUE(ReadFile(Path("dst/big.bin")) == "old contents");
  EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
}

// The target shares its data with elsewhere.txt. After the update the two names hold different
// contents, so the new data went to a new file under the target name.
TEST_P(SyncCopyFlagsTest, UpdateNeverWritesThroughAHardLinkOfTheTarget) {
  WriteFile("src/a.txt", "new");
  WriteFile("dst/a.txt", "old");
  fs::create_hard_link(Path("dst/a.txt"), Path("elsewhere.txt"));
  EXPECT_TRUE(Sync().CopyFile(P("src/a.txt"), P("dst/a.txt"), false, "Update target file: a"));
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "new");
  EXPECT_EQ(ReadFile(Path("elsewhere.txt")), "old");
}

// The link is copied with its relative text "real.txt" unresolved. The old link in dst, which
// points at elsewhere.txt, is replaced without anything being written through it.
TEST_P(SyncCopyFlagsTest, LinksAreCopiedAsLinksAndNeverFollowed) {
  WriteFile("src/real.txt", "real");
  fs::create_symlink("real.txt", Path("src/link"));
  WriteFile("elsewhere.txt", "must stay");
  fs::create_directory(Path("dst"));
  fs::create_symlink(Path("elsewhere.txt"), Path("dst/link"));  // an old link in the way
  EXPECT_TRUE(Sync().CopyFile(P("src/link"), P("dst/link"), false, "Update target file: link"));
  ASSERT_TRUE(fs::is_symlink(Path("dst/link")));
  EXPECT_EQ(fs::read_symlink(Path("dst/link")), fs::path("real.txt"));
  EXPECT_EQ(ReadFile(Path("elsewhere.txt")), "must stay");
  EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
  EXPECT_TRUE(Errors().empty());
}

// A folder occupies the target name, so the add fails, and the folder and its contents stay as
// they were.
TEST_P(SyncCopyFlagsTest, FolderInTheWayFailsAndStays) {
  WriteFile("src/a.txt", "a");
  WriteFile("dst/a.txt/inner.txt", "inner");
  EXPECT_FALSE(Sync().CopyFile(P("src/a.txt"), P("dst/a.txt"), true, "Add file to target: a"));
  EXPECT_EQ(ReadFile(Path("dst/a.txt/inner.txt")), "inner");
  EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
  EXPECT_FALSE(Errors().empty());
}

// The generated names read, for example, "Direct", "DirectValidated", "Intermediate" and
// "IntermediateValidated".
INSTANTIATE_TEST_SUITE_P(Flags, SyncCopyFlagsTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Intermediate" : "Direct") +
                                  (std::get<1>(info.param) ? "Validated" : "");
                         });

// ---- Progress, cancel and validation in detail ---------------------------------------

using SyncCopyTest = SyncImplFixture;

// With every check point reporting, one tuple is recorded per mebibyte copied.
TEST_F(SyncCopyTest, ProgressGoesIntoTheFieldsOfAddOrUpdate) {
  WriteFile("src/big.bin", Pattern(3 * 1024 * 1024, 'c'));
  std::vector<std::tuple<int64_t, int64_t, int64_t>> seen;
  Run().OnProgress = [&] {
    if (stat_.FileSize > 0) seen.emplace_back(stat_.FileSize, stat_.BytesAdded, stat_.BytesUpdated);
  };
  clock_.Step = 1000;  // every check point reports
  ASSERT_TRUE(Sync().CopyFile(P("src/big.bin"), P("added.bin"), true, "Add file to target: big"));
  const int64_t mib = 1024 * 1024;
  const std::vector<std::tuple<int64_t, int64_t, int64_t>> added = {
      {3 * mib, mib, 0}, {3 * mib, 2 * mib, 0}, {3 * mib, 3 * mib, 0}};
  EXPECT_EQ(seen, added);

  seen.clear();
  ASSERT_TRUE(Sync().CopyFile(P("src/big.bin"), P("added.bin"), false, "Update target file: big"));
  ASSERT_FALSE(seen.empty());
  // An update counts in the third field. Its final report shows the whole 3 MiB there and nothing
  // added.
  EXPECT_EQ(seen.back(), std::make_tuple(3 * mib, int64_t{0}, 3 * mib));
  // All three fields are cleared once the copy finishes.
  EXPECT_EQ(stat_.FileSize + stat_.BytesAdded + stat_.BytesUpdated, 0);
}

// The copy is damaged on its way (its first byte flipped once its last
// chunk is written), so reading it back finds a difference; with or without
// the intermediate-file setting, as both write through one.
class SyncValidationTest : public SyncImplFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Validation is always on here. The parameter only decides whether the intermediate-file flag is
  // set as well.
  void SetUp() override {
    SyncImplFixture::SetUp();
    Transfer().Flags = FlagBit(tfValidateFile) | (GetParam() ? FlagBit(tfUseIntermediateFile) : 0);
    WriteFile("src/a.bin", Pattern(100000, 'k'));
  }
  // Damages at most `times` copies, and only when a report shows the whole file written, that is,
  // BytesAdded equal to FileSize.
  void DamageCopies(int times) {
    Run().OnProgress = [this, times] {
      if (damaged_ >= times || stat_.FileSize == 0 || stat_.BytesAdded != stat_.FileSize) return;
      for (const std::string& name : TemporaryFiles(Root())) {
        // The file is opened for update so that writing at the start replaces a byte in place
        // instead of truncating the file.
        std::FILE* file = std::fopen(P(name).c_str(), "r+b");
        // A fatal assertion inside the hook only leaves the hook, so the loop stops for this call
        // and the test continues.
        ASSERT_NE(file, nullptr);
        // This overwrites byte 0, which Pattern set to 'k', with '!'.
        std::fputc('!', file);
        std::fclose(file);
        ++damaged_;
      }
    };
    clock_.Step = 1000;  // every check point reports
  }
  // This is the error text expected when the read-back finds a difference.
  std::string Failed() const { return "Validation failed: " + P("dst.bin") + " <=> " + P("src/a.bin"); }
  int damaged_ = 0;
};

// One damaged copy means one mismatch. The copy is removed and the run counts one error.
TEST_P(SyncValidationTest, MismatchIsAnErrorThatDiscardsTheCopy) {
  DamageCopies(1);
  EXPECT_FALSE(Sync().CopyFile(P("src/a.bin"), P("dst.bin"), true, "Add file to target: a"));
  EXPECT_EQ(damaged_, 1);
  EXPECT_FALSE(fs::exists(Path("dst.bin")));
  EXPECT_TRUE(TemporaryFiles(Root()).empty());
  EXPECT_EQ(Errors(), std::vector<std::string>{Failed()});
  EXPECT_EQ(stat_.Errors, 1);
}

// Make rebuilds the engine with one retry and no wait. Because damaged_ has already reached 1, the
// second attempt goes undamaged and succeeds, while the first mismatch stays logged.
TEST_P(SyncValidationTest, MismatchIsRetriedLikeAnyFailure) {
  TRunSettings settings;
  settings.RetryOnErrors = 1;
  settings.WaitBeforeRetry = 0;
  Make(settings);
  DamageCopies(1);
  EXPECT_TRUE(Sync().CopyFile(P("src/a.bin"), P("dst.bin"), true, "Add file to target: a"));
  EXPECT_TRUE(ReadFile(Path("dst.bin")) == Pattern(100000, 'k'));
  EXPECT_EQ(Errors(), std::vector<std::string>{Failed()});
}

INSTANTIATE_TEST_SUITE_P(Intermediate, SyncValidationTest, ::testing::Bool());

// A writer changes the source while it is copied: the copy may mix old
// and new bytes, so it is discarded and the attempt fails naming the source.
TEST_F(SyncCopyTest, SourceChangedDuringTheCopyIsNotRecordedAsCopied) {
  struct Case {
    const char* Name;
    int Retries;
    bool Copied;
  } cases[] = {{"no retry", 0, false}, {"one retry", 1, true}};
  // One retry lets the second attempt copy the shortened source. With none, the old target must
  // stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunSettings settings;
    settings.RetryOnErrors = c.Retries;
    settings.WaitBeforeRetry = 0;
    Make(settings);
    // Clearing the messages makes the second case start with no error lines left over from the
    // first.
    stat_.Messages.Clear();
    WriteFile("src/big.bin", Pattern(3 * 1024 * 1024, 'g'));
    WriteFile("dst/big.bin", "old contents");
    bool shrunk = false;
    // At the first update progress, the source is cut to 1 MiB + 5 bytes while the copy is
    // running.
    Run().OnProgress = [&] {
      if (shrunk || stat_.BytesUpdated == 0) return;
      shrunk = true;
      fs::resize_file(Path("src/big.bin"), 1024 * 1024 + 5);
    };
    clock_.Step = 1000;  // every check point reports
    EXPECT_EQ(Sync().CopyFile(P("src/big.bin"), P("dst/big.bin"), false, "Update target file: big"),
              c.Copied);
    EXPECT_TRUE(shrunk);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Source file changed during copy: " + P("src/big.bin")});
    const std::string left = ReadFile(Path("dst/big.bin"));
    // A retried copy holds the shortened source, which is the first 1 MiB + 5 bytes of the
    // original pattern.
    if (c.Copied)
      EXPECT_TRUE(left == Pattern(3 * 1024 * 1024, 'g').substr(0, 1024 * 1024 + 5));
    else
      EXPECT_EQ(left, "old contents");
    EXPECT_TRUE(TemporaryFiles(Path("dst")).empty());
  }
}

// With only number 517 free, the copy must find that name, use it, and leave no file under it
// afterwards.
TEST_F(SyncCopyTest, IntermediateNameClashTakesAFreeNumberAndSparesOtherFiles) {
  Transfer().Flags = FlagBit(tfUseIntermediateFile);
  WriteFile("src/a.txt", "payload");
  fs::create_directory(Path("dst"));
  // Every intermediate name but one is taken (by another run, say).
  for (int i = 0; i < 1000; ++i) {
    if (i == 517) continue;
    char name[32];
    // The %.3d precision pads the number to three digits, so 7 becomes "palvo007.tmp".
    std::snprintf(name, sizeof name, "palvo%.3d.tmp", i);
    WriteFile(std::string("dst/") + name, "foreign");
  }
  EXPECT_TRUE(Sync().CopyFile(P("src/a.txt"), P("dst/a.txt"), true, "Add file to target: a"));
  EXPECT_EQ(ReadFile(Path("dst/a.txt")), "payload");
  EXPECT_FALSE(fs::exists(Path("dst/palvo517.tmp")));
  EXPECT_EQ(ReadFile(Path("dst/palvo000.tmp")), "foreign");
  EXPECT_EQ(ReadFile(Path("dst/palvo999.tmp")), "foreign");
  // 1000 names minus the one left free leaves 999 foreign files, all still in place.
  EXPECT_EQ(TemporaryFiles(Path("dst")).size(), 999u);
}

TEST_F(SyncCopyTest, CopyAfterItsFolderWasRenamedOrRemovedGoesWhereThePathPointsNow) {
  // Copies into one folder share an open handle of it; an operation of the
  // run that moves or removes a folder must not leave later copies going
  // into the folder that left the path.
  const std::vector<std::pair<const char*, std::function<bool(TSyncImpl&, const std::string&)>>> cases = {
      {"renamed", [](TSyncImpl& s, const std::string& x) { return s.RenameItem(x, "moved", "Rename: x"); }},
      {"removed",
       [](TSyncImpl& s, const std::string& x) {
         return s.DeleteFile(x + "/a.txt", "Delete: a") && s.RemoveDirectory(x, "Remove: x");
       }},
  };
  WriteFile("src/a.txt", "first");
  WriteFile("src/b.txt", "second");
  for (const auto& [name, change] : cases) {
    // Each case starts from a fresh target tree.
    fs::remove_all(Path("dst"));
    fs::create_directories(Path("dst/x"));
    EXPECT_TRUE(Sync().CopyFile(P("src/a.txt"), P("dst/x/a.txt"), true, "Add file to target: a")) << name;
    // The folder is renamed or removed, then the path is filled by a new folder, before the second
    // copy into it.
    ASSERT_TRUE(change(Sync(), P("dst/x"))) << name;
    ASSERT_TRUE(Sync().CreateDirectory(P("dst/x"), "Create target folder: x")) << name;
    EXPECT_TRUE(Sync().CopyFile(P("src/b.txt"), P("dst/x/b.txt"), true, "Add file to target: b")) << name;
    EXPECT_EQ(ReadFile(Path("dst/x/b.txt")), "second") << name;
    // For the rename case, this shows that the second copy did not follow the old folder to its
    // new name.
    EXPECT_FALSE(fs::exists(Path("dst/moved/b.txt"))) << name;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncCopyTest, CopyAfterItsSourceFolderLeftItsPlaceReadsWhatThePathNamesNow) {
  // Copies out of one folder share an open handle of it too. After the run
  // moves or removes that folder, or another program removes it, a file of
  // the same name is read from the folder now at the path, never from the
  // one that left it.
  const std::vector<std::pair<const char*, std::function<bool(TSyncImpl&, const std::string&)>>> cases = {
      {"renamed by the run",
       [](TSyncImpl& s, const std::string& x) { return s.RenameItem(x, "moved", "Rename: x"); }},
      {"removed by the run",
       [](TSyncImpl& s, const std::string& x) {
         // Both files are deleted first, so the folder holds nothing when it is removed.
         return s.DeleteFile(x + "/a.txt", "Delete: a") && s.DeleteFile(x + "/b.txt", "Delete: b") &&
                s.RemoveDirectory(x, "Remove: x");
       }},
      {"removed by another program", [](TSyncImpl&, const std::string& x) { return fs::remove_all(x) > 0; }},
  };
  for (const auto& [name, change] : cases) {
    fs::remove_all(Path("src"));
    fs::remove_all(Path("dst"));
    WriteFile("src/x/a.txt", "first");
    WriteFile("src/x/b.txt", "old");
    fs::create_directories(Path("dst"));
    EXPECT_TRUE(Sync().CopyFile(P("src/x/a.txt"), P("dst/a.txt"), true, "Add file to target: a")) << name;
    ASSERT_TRUE(change(Sync(), P("src/x"))) << name;
    // b.txt is written into the folder that now stands at the path, with contents that differ from
    // the copy that left.
    WriteFile("src/x/b.txt", "new");
    EXPECT_TRUE(Sync().CopyFile(P("src/x/b.txt"), P("dst/b.txt"), true, "Add file to target: b")) << name;
    EXPECT_EQ(ReadFile(Path("dst/b.txt")), "new") << name;
  }
  EXPECT_TRUE(Errors().empty());
}

// ---- CRC comparison --------------------------------------------------------------------

using SyncCompareTest = SyncImplFixture;

// The file is three 64 KiB blocks plus 100 bytes. Flipping only the last byte puts the difference
// in the final, partial block.
TEST_F(SyncCompareTest, ComparesBlockByBlock) {
  const std::string data = Pattern(3 * 65536 + 100, 'e');
  std::string lastByteDiffers = data;
  lastByteDiffers.back() ^= 1;
  WriteFile("a.bin", data);
  WriteFile("same.bin", data);
  WriteFile("other.bin", lastByteDiffers);
  WriteFile("empty1", "");
  WriteFile("empty2", "");
  WriteFile("short.bin", data.substr(0, data.size() - 1));
  struct Case {
    const char* b;
    bool ok, equal;
  } cases[] = {{"same.bin", true, true}, {"other.bin", true, false}, {"short.bin", false, false}};
  for (const Case& c : cases) {
    const TContentCompare result = Sync().CompareContents(P("a.bin"), P(c.b), "Compare file: a");
    EXPECT_EQ(result.Ok, c.ok) << c.b;
    if (c.ok) {
      EXPECT_EQ(result.Equal, c.equal) << c.b;
    }
  }
  const TContentCompare empties = Sync().CompareContents(P("empty1"), P("empty2"), "Compare file: e");
  EXPECT_TRUE(empties.Ok && empties.Equal);
  // The statistics keep the action text of the last comparison.
  EXPECT_EQ(stat_.Action, "Compare file: e");
  // Different lengths fail without an error line: there is no system error.
  EXPECT_TRUE(Errors().empty());
}

// Links are equal only when their stored texts are equal. A link against a regular file compares
// fine but is unequal.
TEST_F(SyncCompareTest, LinksCompareByTextAndMissingFilesAreReported) {
  fs::create_symlink("x", Path("l1"));
  fs::create_symlink("x", Path("l2"));
  fs::create_symlink("y", Path("l3"));
  WriteFile("x", "x");
  EXPECT_TRUE(Sync().CompareContents(P("l1"), P("l2"), "c").Equal);
  const TContentCompare differs = Sync().CompareContents(P("l1"), P("l3"), "c");
  EXPECT_TRUE(differs.Ok);
  EXPECT_FALSE(differs.Equal);
  const TContentCompare mixed = Sync().CompareContents(P("l1"), P("x"), "c");
  EXPECT_TRUE(mixed.Ok);
  EXPECT_FALSE(mixed.Equal);

  EXPECT_FALSE(Sync().CompareContents(P("x"), P("missing"), "Compare file: x").Ok);
  // Only the missing file produces an error line, which names the opening of that file.
  EXPECT_EQ(Errors(), std::vector<std::string>{kNoEntry + "Open file: " + P("missing")});
}

// The stop is requested before the comparison starts. It must fail without writing an error line.
TEST_F(SyncCompareTest, StopEndsTheComparisonAsAFailure) {
  WriteFile("a.bin", Pattern(65536 * 4, 'f'));
  WriteFile("b.bin", Pattern(65536 * 4, 'f'));
  Run().RequestStop();
  EXPECT_FALSE(Sync().CompareContents(P("a.bin"), P("b.bin"), "Compare file: a").Ok);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SyncCompareTest, FifoIsNeverOpenedForReading) {
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  // Opening a FIFO without a writer would block forever; it must fail at once.
  EXPECT_FALSE(Sync().OpenForRead(P("pipe")).Valid());
  EXPECT_EQ(Errors(),
            std::vector<std::string>{"(Code: 95, Message: Operation not supported) Open file: " + P("pipe")});
}

}  // namespace
}  // namespace palvero
