// The shared file-system primitives on real files: the rename that never
// replaces, the same-entry check, the bounded read of a regular file and
// the block-by-block comparison of two open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/FileSystem.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

class FileSystemTest : public test::Sandbox {};

TEST_F(FileSystemTest, RenameNeverReplacesAnotherEntry) {
  const std::string a = WriteFile("a", "first"), b = WriteFile("b", "second");
  EXPECT_EQ(RenameNoReplace(a, b).Code, EEXIST);
  EXPECT_EQ(ReadFile(a), "first");
  EXPECT_EQ(ReadFile(b), "second");
  // A name that is the same entry (here: the same name) is no other entry.
  EXPECT_TRUE(RenameNoReplace(a, a).Ok());
  // A hard link is another entry: renaming onto it would do nothing.
  ASSERT_EQ(::link(b.c_str(), Path("b2").c_str()), 0);
  EXPECT_EQ(RenameNoReplace(b, Path("b2")).Code, EEXIST);
  EXPECT_TRUE(RenameNoReplace(a, Path("c")).Ok());
  EXPECT_EQ(ReadFile(Path("c")), "first");
  EXPECT_EQ(RenameNoReplace(a, Path("d")).Code, ENOENT);
}

TEST_F(FileSystemTest, SameEntryByDeviceAndInode) {
  const std::string file = WriteFile("file", "x"), other = WriteFile("other", "x");
  ASSERT_EQ(::link(file.c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(::symlink("file", Path("soft").c_str()), 0);
  struct Case {
    const char* Name;
    std::string A, B;
    bool FollowLinks, Same;
  };
  const Case cases[] = {
      {"hard link", file, Path("hard"), false, true},    {"equal contents", file, other, false, false},
      {"missing", file, Path("none"), false, false},     {"link itself", file, Path("soft"), false, false},
      {"link followed", file, Path("soft"), true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameEntry(c.A, c.B, c.FollowLinks), c.Same) << c.Name;
}

TEST_F(FileSystemTest, ReadsRegularFilesUpToTheLimitOnly) {
  const std::string file = WriteFile("log", "12345");
  EXPECT_EQ(ReadRegularFile(file, 5), "12345");
  EXPECT_FALSE(ReadRegularFile(file, 4).has_value());
  EXPECT_FALSE(ReadRegularFile(Path("none"), 100).has_value());
  EXPECT_FALSE(ReadRegularFile(Path(""), 100).has_value()) << "a folder";
  // A FIFO without a writer would block a plain open.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadRegularFile(Path("fifo"), 100).has_value());
}

TEST_F(FileSystemTest, ComparesTheBlocksThemselves) {
  const std::string big(200000, 'a');
  std::string late = big;
  late[150000] = 'b';  // in the third block
  struct Case {
    const char* Name;
    std::string A, B;
    TCompareOutcome Outcome;
  };
  const Case cases[] = {
      {"equal", big, big, TCompareOutcome::Equal},
      {"both empty", "", "", TCompareOutcome::Equal},
      {"differ late", big, late, TCompareOutcome::Different},
      {"one longer", big, big + "x", TCompareOutcome::DifferentLength},
      {"one empty", "", "x", TCompareOutcome::DifferentLength},
  };
  for (const Case& c : cases) {
    TFd a(::open(WriteFile("a", c.A).c_str(), O_RDONLY | O_CLOEXEC));
    TFd b(::open(WriteFile("b", c.B).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CompareOpenFiles(a.Get(), b.Get()).Outcome, c.Outcome) << c.Name;
  }
  TFd a(::open(WriteFile("a", big).c_str(), O_RDONLY | O_CLOEXEC));
  const TCompareResult stopped = CompareOpenFiles(a.Get(), a.Get(), [] { return true; });
  EXPECT_EQ(stopped.Outcome, TCompareOutcome::Cancelled);
  EXPECT_EQ(stopped.Error.Code, ECANCELED);
}

TEST_F(FileSystemTest, OwnedDescriptorClosesOnceAndReportsTheClose) {
  TFd file(::open(WriteFile("f", "x").c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.Get();
  ASSERT_GE(fd, 0);
  TFd moved = std::move(file);
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(moved.Get(), fd);
  EXPECT_TRUE(moved.Close().Ok());
  EXPECT_FALSE(moved.Valid());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
  EXPECT_TRUE(moved.Close().Ok()) << "nothing left to close";
}

}  // namespace
}  // namespace palvero
