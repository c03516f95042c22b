// Copies of real files: contents, kept times and permissions, the
// intermediate file, cancellation, links, and the CRC-32 comparison.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "platform/FileCopy.h"
#include "platform/FileMeta.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Whole seconds plus nanoseconds, so that any loss of sub-second precision shows; the two times
// differ, so swapping them would show as well.
constexpr std::timespec kModified{1650000000, 123456789};
constexpr std::timespec kAccessed{1650000500, 987654321};

// A seeded generator makes the bytes repeatable, so a failing case can be reproduced; a different
// seed for each case gives different data.
std::string RandomContent(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(generator() & 0xFF);
  return content;
}

class FileCopyTest : public test::Sandbox {
 protected:
  // utimensat takes the access time first and the modification time second.
  fs::path MakeFile(const std::string& relative, const std::string& content, mode_t mode = 0640) {
    fs::path path = WriteFile(relative, content);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    std::timespec times[2] = {kAccessed, kModified};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  // Intermediate files left in a folder.
  static std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      // The pattern matches the names made by IntermediateFileName, so any intermediate file that
      // a copy left behind is found.
      if (name.starts_with("palvo") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
  }

  // lstat is used so that a link is described as itself, never as its target.
  static struct stat Lstat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  static void ExpectTimesKept(const struct stat& info) {
    EXPECT_EQ(info.st_mtim.tv_sec, kModified.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, kModified.tv_nsec);
    EXPECT_EQ(info.st_atim.tv_sec, kAccessed.tv_sec);
    EXPECT_EQ(info.st_atim.tv_nsec, kAccessed.tv_nsec);
  }
};

TEST_F(FileCopyTest, CopiesContentPermissionsAndTimes) {
  struct Case {
    const char* label;
    size_t size;
    bool intermediate;
    bool validate;
    bool targetExists;
  } cases[] = {
      {"empty, intermediate", 0, true, false, false},
      {"empty, direct", 0, false, false, true},
      {"small over existing, intermediate", 1000, true, true, true},
      {"multi-MB, intermediate, validated", 5 * 1024 * 1024 + 123, true, true, false},
      {"multi-MB over existing, direct", 3 * 1024 * 1024 + 7, false, true, true},
  };
  // n both names the files and changes the seed, so cases share no paths or contents.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string content = RandomContent(c.size, 17 + n);
    fs::path from = MakeFile("src/f" + std::to_string(n), content, 0604);
    fs::path to = Path("dst/f" + std::to_string(n));
    ++n;
    if (c.targetExists)
      MakeFile(to.lexically_relative(Root()).string(), "old content that is longer than a few bytes", 0600);
    else
      fs::create_directories(to.parent_path());
    CopyOptions options;
    options.UseIntermediateFile = c.intermediate;
    options.Validate = c.validate;
    CopyResult result = CopyFile(from, to, options);
    ASSERT_TRUE(result.Ok()) << result.Error.Message;
    struct stat info = Lstat(to);  // before reading, which moves the access time
    EXPECT_EQ(ReadFile(to), content);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // 0604 differs from MakeFile's default of 0640 and from the old target's 0600, so the mode
    // must come from the source.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    ExpectTimesKept(info);
    EXPECT_TRUE(Leftovers(to.parent_path()).empty());
  }
}

TEST_F(FileCopyTest, SetIdBitsAreNotCarriedOver) {
  // 06755 has set-user-id and set-group-id on; the copy must keep only 0755.
  fs::path from = MakeFile("setid", "x", 06755);
  CopyResult result = CopyFile(from, Path("copy"));
  ASSERT_TRUE(result.Ok()) << result.Error.Message;
  EXPECT_EQ(Lstat(Path("copy")).st_mode & 07777, 0755u);
}

TEST_F(FileCopyTest, CrossFileSystemCopyFallsBackToReadWrite) {
  // copy_file_range refuses copies between file systems of different types;
  // /dev/shm is usually tmpfs while the sandbox is not.
  struct stat shm {
  }, sandbox = Lstat(Root());
  // The same st_dev means the same file system, where there would be no crossing to test.
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == sandbox.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  std::string folder = "/dev/shm/palvero-copy-XXXXXX";
  // mkdtemp replaces the X characters inside the string's own buffer.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::string content = RandomContent(2 * 1024 * 1024 + 5, 3);
  fs::path from = MakeFile("big", content);
  std::string to = folder + "/big";
  CopyResult result = CopyFile(from, to);
  // Stat, read and cleanup come before the ASSERT, which would return early and leave the folder
  // behind.
  struct stat info = Lstat(to);
  std::string copied = ReadFile(to);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(result.Ok()) << result.Error.Message;
  EXPECT_EQ(copied, content);
  ExpectTimesKept(info);
}

TEST_F(FileCopyTest, ReportsProgressPerChunkAndThrottlesBeforeEach) {
  // The size is not a multiple of the 64 KiB chunk, so the last chunk is short (100 bytes if every
  // earlier chunk is full).
  const size_t size = 1024 * 1024 + 100;
  fs::path from = MakeFile("progress", RandomContent(size, 5));
  std::vector<uint64_t> before, after;
  CopyOptions options;
  options.ChunkSize = 64 * 1024;
  options.BeforeChunk = [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, size);
    before.push_back(done);
    return CopyStep::Continue;
  };
  options.Progress = [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, size);
    after.push_back(done);
    return CopyStep::Continue;
  };
  ASSERT_TRUE(CopyFile(from, Path("progress.copy"), options).Ok());
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after.back(), size);
  for (size_t i = 1; i < after.size(); ++i) EXPECT_GT(after[i], after[i - 1]);
  // The hook runs before every chunk with the bytes done so far; the copy
  // stops at the size the source had, without a read that finds the end.
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(before[0], 0u);
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(before[i], after[i - 1]);
}

TEST_F(FileCopyTest, CancelledCopyLeavesNoPartialFile) {
  struct Case {
    const char* label;
    bool intermediate;
    bool cancelBeforeFirstChunk;
  } cases[] = {
      {"intermediate, cancelled in progress", true, false},
      {"intermediate, cancelled by the throttle hook", true, true},
      {"direct, cancelled in progress", false, false},
  };
  // 4 MiB in 256 KiB chunks is 16 chunks, so cancelling after the third leaves the copy half done.
  std::string content = RandomContent(4 * 1024 * 1024, 9);
  fs::path from = MakeFile("src/big", content);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path to = MakeFile("dst" + std::to_string(n++) + "/big", "previous version");
    int chunks = 0;
    CopyOptions options;
    options.UseIntermediateFile = c.intermediate;
    options.ChunkSize = 256 * 1024;
    options.BeforeChunk = [&](uint64_t, uint64_t) {
      return c.cancelBeforeFirstChunk ? CopyStep::Cancel : CopyStep::Continue;
    };
    options.Progress = [&](uint64_t, uint64_t) {
      // The counter lives outside the options, so each case starts from zero.
      return ++chunks == 3 ? CopyStep::Cancel : CopyStep::Continue;
    };
    CopyResult result = CopyFile(from, to, options);
    EXPECT_EQ(result.Outcome, CopyOutcome::Cancelled);
    // A cancelled copy reports ECANCELED as its error code, not just a Cancelled outcome.
    EXPECT_EQ(result.Error.Code, ECANCELED);
    // With an intermediate file the target is only replaced at the end; a direct copy has already
    // overwritten it and removes the file.
    if (c.intermediate) {
      EXPECT_EQ(ReadFile(to), "previous version") << "the target must stay as it was";
    } else {
      EXPECT_FALSE(fs::exists(to)) << "a cancelled direct copy removes what it wrote";
    }
    EXPECT_TRUE(Leftovers(to.parent_path()).empty());
  }
}

TEST_F(FileCopyTest, IntermediateNameClashPicksAnotherNumber) {
  fs::path from = MakeFile("src/file", "new content");
  fs::create_directories(Path("dst"));
  // Takes 999 of the 1000 possible names and leaves only number 421 free.
  for (int i = 0; i < 1000; ++i)
    if (i != 421) WriteFile("dst/" + IntermediateFileName(i), "foreign " + std::to_string(i));
  fs::path to = MakeFile("dst/file", "old content");

  CopyResult result = CopyFile(from, to);
  ASSERT_TRUE(result.Ok()) << result.Error.Message;
  EXPECT_EQ(ReadFile(to), "new content");
  // The copy took the free name, renamed it over the target and left nothing under it.
  EXPECT_FALSE(fs::exists(Path("dst/palvo421.tmp")));
  for (int i = 0; i < 1000; ++i) {
    if (i == 421) continue;
    ASSERT_EQ(ReadFile(Path("dst/" + IntermediateFileName(i))), "foreign " + std::to_string(i));
  }

  // With every name taken the copy fails and touches nothing.
  WriteFile("dst/palvo421.tmp", "foreign 421");
  fs::path other = MakeFile("src/other", "other content");
  result = CopyFile(other, to);
  EXPECT_EQ(result.Outcome, CopyOutcome::Failed);
  EXPECT_EQ(result.Error.Code, EEXIST);
  EXPECT_EQ(ReadFile(to), "new content");
  EXPECT_EQ(ReadFile(Path("dst/palvo421.tmp")), "foreign 421");
}

// The engine checks a copy (validation, security, a revision of the old
// file) before it replaces the target, so it asks for the complete copy to
// be left under its intermediate name: the target untouched, the copy
// complete with its times, and nothing left when the copy fails.
TEST_F(FileCopyTest, KeptIntermediateIsCompleteAndTheTargetUntouched) {
  MakeFile("keep/file.src", "new contents");
  ASSERT_EQ(::symlink("../link text", Path("keep/link.src").c_str()), 0);
  std::timespec times[2] = {kAccessed, kModified};
  // AT_SYMLINK_NOFOLLOW sets the link's own times, so the kept link copy can show whether they
  // were carried over.
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("keep/link.src").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  for (const char* kind : {"file", "link"}) {
    SCOPED_TRACE(kind);
    const fs::path to = MakeFile(std::string("keep/") + kind, "old contents");
    CopyOptions options;
    options.KeepIntermediate = true;
    CopyResult result = CopyFile(Path(std::string("keep/") + kind + ".src"), to, options);
    ASSERT_TRUE(result.Ok()) << result.Error.Message;
    EXPECT_EQ(ReadFile(to), "old contents");
    // Exactly one intermediate file must be kept, and it must be the one named in the result.
    ASSERT_EQ(Leftovers(Path("keep")).size(), 1u);
    const fs::path kept = Path("keep") / Leftovers(Path("keep"))[0];
    EXPECT_EQ(fs::path(result.Intermediate), kept);
    const struct stat info = Lstat(kept);
    EXPECT_EQ(info.st_mtim.tv_sec, kModified.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, kModified.tv_nsec);
    // The time given is reported, so that nobody needs to read it back.
    ASSERT_TRUE(result.Modification.has_value());
    EXPECT_EQ(result.Modification->tv_sec, kModified.tv_sec);
    EXPECT_EQ(result.Modification->tv_nsec, kModified.tv_nsec);
    if (std::string(kind) == "file") {
      EXPECT_EQ(ReadFile(kept), "new contents");
    } else {
      std::string text;
      ASSERT_TRUE(ReadSymlink(kept, text).Ok());
      EXPECT_EQ(text, "../link text");
    }
    // Removed so that the next kind finds only its own kept copy.
    fs::remove(kept);
  }
  CopyOptions options;
  options.KeepIntermediate = true;
  // A copy that fails before the file exists reports no intermediate name and leaves nothing
  // behind.
  CopyResult missing = CopyFile(Path("keep/none"), Path("keep/file"), options);
  EXPECT_EQ(missing.Error.Code, ENOENT);
  EXPECT_TRUE(missing.Intermediate.empty());
  EXPECT_TRUE(Leftovers(Path("keep")).empty());
}

// A kept copy goes in under a new name as well as over an entry that took
// the name meanwhile, a file or a link; nothing is left beside it.
TEST_F(FileCopyTest, KeptIntermediateIsPutInPlaceOverAnEntryOrUnderANewName) {
  MakeFile("put/file.src", "new contents");
  ASSERT_EQ(::symlink("../link text", Path("put/link.src").c_str()), 0);
  for (const char* kind : {"file", "link"}) {
    for (const bool taken : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (taken ? " over an entry" : " under a new name"));
      const fs::path to = Path(std::string("put/") + kind);
      // The taken case puts a file at the target after the copy was made, standing for an entry
      // that appeared meanwhile.
      if (taken) MakeFile(std::string("put/") + kind, "old contents");
      CopyOptions options;
      options.KeepIntermediate = true;
      const CopyResult result = CopyFile(Path(std::string("put/") + kind + ".src"), to, options);
      ASSERT_TRUE(result.Ok()) << result.Error.Message;
      ASSERT_TRUE(PutInPlace(result.Intermediate, to, false).Ok());
      if (std::string(kind) == "file") {
        EXPECT_EQ(ReadFile(to), "new contents");
      } else {
        std::string text;
        ASSERT_TRUE(ReadSymlink(to, text).Ok());
        EXPECT_EQ(text, "../link text");
      }
      EXPECT_TRUE(Leftovers(Path("put")).empty());
      // Removed so that the next untaken case starts with no entry at the target.
      fs::remove(to);
    }
  }
  // A missing intermediate file reports ENOENT from its own result.
  EXPECT_EQ(PutInPlace(Path("put/none").string(), Path("put/file").string(), false).Code, ENOENT);
}

TEST_F(FileCopyTest, IntermediateFileNameFormat) {
  // Three digits padded with zeros, so numbers 0 to 999 give the 1000 names that the name-clash
  // test fills.
  EXPECT_EQ(IntermediateFileName(0), "palvo000.tmp");
  EXPECT_EQ(IntermediateFileName(7), "palvo007.tmp");
  EXPECT_EQ(IntermediateFileName(42), "palvo042.tmp");
  EXPECT_EQ(IntermediateFileName(305), "palvo305.tmp");
  EXPECT_EQ(IntermediateFileName(999), "palvo999.tmp");
}

TEST_F(FileCopyTest, MissingSourceKeepsAnUntouchedTarget) {
  for (bool intermediate : {true, false}) {
    fs::path to = MakeFile(intermediate ? "a/target" : "b/target", "keep me");
    CopyOptions options;
    options.UseIntermediateFile = intermediate;
    CopyResult result = CopyFile(Path("no-such-file"), to, options);
    EXPECT_EQ(result.Outcome, CopyOutcome::Failed);
    EXPECT_EQ(result.Error.Code, ENOENT);
    // The target keeps its old contents in both modes, because the failure comes before anything
    // is written.
    EXPECT_EQ(ReadFile(to), "keep me");
  }
}

TEST_F(FileCopyTest, LinkAtTargetIsReplacedNeverWrittenThrough) {
  for (bool intermediate : {true, false}) {
    SCOPED_TRACE(intermediate ? "intermediate" : "direct");
    std::string folder = intermediate ? "i" : "d";
    fs::path victim = MakeFile(folder + "/victim", "must survive");
    fs::path to = Path(folder + "/target");
    // The relative link resolves to victim in the same folder, so writing through it would
    // overwrite the victim.
    ASSERT_EQ(::symlink("victim", to.c_str()), 0);
    fs::path from = MakeFile(folder + "-src", "copied data");
    CopyOptions options;
    options.UseIntermediateFile = intermediate;
    ASSERT_TRUE(CopyFile(from, to, options).Ok());
    // The link itself is replaced by a regular file.
    EXPECT_TRUE(S_ISREG(Lstat(to).st_mode));
    EXPECT_EQ(ReadFile(to), "copied data");
    EXPECT_EQ(ReadFile(victim), "must survive");
  }
}

TEST_F(FileCopyTest, SymlinkIsCopiedAsLink) {
  fs::create_directories(Path("links"));
  ASSERT_EQ(::symlink("../some where/target", Path("links/source").c_str()), 0);
  std::timespec times[2] = {kAccessed, kModified};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("links/source").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  // The regular file at the target is replaced by the copied link.
  MakeFile("links/target", "a file to be replaced by the link");

  CopyResult result = CopyFile(Path("links/source"), Path("links/target"));
  ASSERT_TRUE(result.Ok()) << result.Error.Message;
  struct stat info = Lstat(Path("links/target"));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::string text;
  ASSERT_TRUE(ReadSymlink(Path("links/target"), text).Ok());
  EXPECT_EQ(text, "../some where/target");
  EXPECT_EQ(info.st_mtim.tv_sec, kModified.tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, kModified.tv_nsec);
  EXPECT_TRUE(Leftovers(Path("links")).empty());

  // A folder in the way is not replaced, and nothing is left behind.
  WriteFile("links/folder/child", "c");
  // A link is never put over a folder, even one that is not empty.
  FsResult refused = CopySymlink(Path("links/source"), Path("links/folder"));
  EXPECT_FALSE(refused.Ok());
  EXPECT_TRUE(fs::is_directory(Path("links/folder")));
  EXPECT_TRUE(Leftovers(Path("links")).empty());
}

TEST_F(FileCopyTest, SpecialFilesAreNeverWaitedOnReadOrWritten) {
  // A FIFO without a writer would block any open for reading; one without
  // a reader makes a non-blocking open for writing fail.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  // The source's type is checked without opening it, so the copy fails with EOPNOTSUPP at once.
  CopyResult fromFifo = CopyFile(Path("pipe"), Path("copy"));
  EXPECT_EQ(fromFifo.Outcome, CopyOutcome::Failed);
  EXPECT_EQ(fromFifo.Error.Code, EOPNOTSUPP);
  EXPECT_FALSE(fs::exists(Path("copy")));

  fs::path from = MakeFile("data", "payload");
  CopyOptions direct;
  direct.UseIntermediateFile = false;
  // A direct copy onto a FIFO would write into the pipe, so it fails instead.
  CopyResult toFifo = CopyFile(from, Path("pipe"), direct);
  EXPECT_EQ(toFifo.Outcome, CopyOutcome::Failed);
  EXPECT_TRUE(S_ISFIFO(Lstat(Path("pipe")).st_mode)) << "a failed copy must not remove what it did not write";

  fs::create_directories(Path("folder"));
  // A folder as source gives EISDIR rather than an attempt to read it.
  EXPECT_EQ(CopyFile(Path("folder"), Path("folder-copy")).Error.Code, EISDIR);
}

TEST_F(FileCopyTest, StopDuringValidationCancelsAndKeepsTarget) {
  fs::path from = MakeFile("v/src", RandomContent(300000, 1));
  fs::path to = MakeFile("v/dst", "old");
  CopyOptions options;
  options.Validate = true;
  int asked = 0;
  // The stop check says yes on its second call, which this test expects to fall in validation,
  // after the data has been copied.
  options.ShouldStop = [&] { return ++asked == 2; };
  CopyResult result = CopyFile(from, to, options);
  EXPECT_EQ(result.Outcome, CopyOutcome::Cancelled);
  // Stopping during validation counts as cancelling: the old target stays and the intermediate
  // file is removed.
  EXPECT_EQ(ReadFile(to), "old");
  EXPECT_TRUE(Leftovers(Path("v")).empty());
}

TEST_F(FileCopyTest, MovePathRenamesAndCrossesFileSystems) {
  fs::path from = MakeFile("m/a", "moved");
  ASSERT_TRUE(MovePath(from, Path("m/b")).Ok());
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadFile(Path("m/b")), "moved");
  // A missing source reports ENOENT from the move's result.
  EXPECT_EQ(MovePath(Path("m/none"), Path("m/c")).Code, ENOENT);

  struct stat shm {
  }, sandbox = Lstat(Root());
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == sandbox.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  std::string folder = "/dev/shm/palvero-move-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  fs::path source = MakeFile("m/far", "travels", 0600);
  // A rename cannot cross file systems, so this move has to copy and then remove the source,
  // keeping mode and times.
  FsResult moved = MovePath(source, folder + "/far");
  struct stat info = Lstat(folder + "/far");
  std::string content = ReadFile(folder + "/far");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(moved.Ok()) << moved.Message;
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(content, "travels");
  // The mode 0600 must arrive unchanged after the crossing.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ExpectTimesKept(info);
}

}  // namespace
}  // namespace palvero
