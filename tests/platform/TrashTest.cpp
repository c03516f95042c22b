// Moving real files to a trash folder inside the sandbox: the layout file
// managers read, the .trashinfo text, and names that clash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/Trash.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
using test::ScopedEnv;

// Each test runs with XDG_DATA_HOME pointing into the sandbox, so the home trash is the sandbox's
// data/Trash and the user's own trash is never touched.
class TrashTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The variable is set only after Sandbox::SetUp has run, and TearDown restores it before
    // Sandbox::TearDown, in the reverse order.
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("data").c_str());
    trash_ = Path("data/Trash");
  }
  void TearDown() override {
    dataHome_.reset();
    Sandbox::TearDown();
  }

  // Takes the name as stored under files/, so "a.2.txt" reads info/a.2.txt.trashinfo.
  std::string Info(const std::string& name) { return ReadFile(trash_ / "info" / (name + ".trashinfo")); }

  std::unique_ptr<ScopedEnv> dataHome_;
  fs::path trash_;
};

TEST_F(TrashTest, HomeTrashReceivesFileAndInfo) {
  test::ScopedTimeZone zone("UTC-05:30");  // local time 5:30 ahead of UTC
  // The name mixes a non-ASCII letter, spaces and a percent sign, so the Path line must encode
  // each: ï as %C3%AF, a space as %20 and % as %25.
  fs::path file = WriteFile("docs/naïve report 100%.txt", "content");
  std::time_t before = std::time(nullptr);
  std::string trashed;
  FsResult result = MoveToTrash(file, &trashed);
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(result.Ok()) << result.Message;

  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(trashed, (trash_ / "files" / "naïve report 100%.txt").string());
  EXPECT_EQ(ReadFile(trashed), "content");
  struct stat info {};
  ASSERT_EQ(::stat(trash_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "a new trash is private";

  std::string text = Info("naïve report 100%.txt");
  std::string expectedPath = Path("docs").string() + "/na%C3%AFve%20report%20100%25.txt";
  const std::string head = "[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The date is YYYY-MM-DDTHH:MM:SS, which is 19 characters, plus the closing newline, so exactly
  // 20 bytes follow the head and no zone suffix may appear.
  ASSERT_EQ(text.size(), head.size() + 20) << text;
  EXPECT_EQ(text.back(), '\n');
  // The date is local time: it must read back as a moment of the deletion.
  std::tm parsed{};
  ASSERT_NE(::strptime(text.c_str() + head.size(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr);
  // With tm_isdst at -1, mktime works out daylight saving itself, so the parsed local time maps
  // back to epoch seconds under the zone set above. The before and after readings then bracket the
  // deletion.
  parsed.tm_isdst = -1;
  std::time_t stamped = std::mktime(&parsed);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST_F(TrashTest, ClashingNamesGetNumbers) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  } cases[] = {
      {"a.txt", {"a.txt", "a.2.txt", "a.3.txt"}},
      {"folder", {"folder", "folder.2", "folder.3"}},
      {".hidden", {".hidden", ".hidden.2", ".hidden.3"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar.2.gz", "archive.tar.3.gz"}},
  };
  // Each round writes a file of the same name in its own folder, so the trash sees that name again
  // and again.
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // The number goes before the last extension, so archive.tar.gz becomes archive.tar.2.gz. A
      // leading dot, as in .hidden, is not an extension, so the number is appended instead.
      fs::path file =
          WriteFile("round" + std::to_string(i) + "/" + c.name, c.name + " #" + std::to_string(i));
      std::string trashed;
      ASSERT_TRUE(MoveToTrash(file, &trashed).Ok()) << c.name;
      EXPECT_EQ(fs::path(trashed).filename(), c.expected[i]);
      EXPECT_EQ(ReadFile(trashed), c.name + " #" + std::to_string(i))
          << "an earlier trashed file was overwritten";
      // The info under the numbered name still records the original path, with its unnumbered
      // name.
      EXPECT_NE(Info(c.expected[i]).find("Path=" + file.string() + "\n"), std::string::npos) << c.expected[i];
    }
  }
}

TEST_F(TrashTest, EntryWithoutInfoIsNeverOverwritten) {
  // Another tool left files/b.txt without its .trashinfo.
  WriteFile("data/Trash/files/b.txt", "stale");
  fs::create_directories(trash_ / "info");
  std::string trashed;
  // A name counts as taken when files/ holds it, even with no info, so the move goes to b.2.txt.
  ASSERT_TRUE(MoveToTrash(WriteFile("b.txt", "fresh"), &trashed).Ok());
  EXPECT_EQ(fs::path(trashed).filename(), "b.2.txt");
  EXPECT_EQ(ReadFile(trash_ / "files/b.txt"), "stale");
  EXPECT_FALSE(fs::exists(trash_ / "info/b.txt.trashinfo")) << "the claim on the taken name is given back";
  EXPECT_TRUE(fs::exists(trash_ / "info/b.2.txt.trashinfo"));
}

TEST_F(TrashTest, FoldersAndLinksMoveAsTheyAre) {
  WriteFile("tree/sub/deep.txt", "deep");
  // The link target "tree" is relative, so it resolves beside the link inside the sandbox.
  ASSERT_EQ(::symlink("tree", Path("tree-link").c_str()), 0);
  std::string trashedLink, trashedTree;
  ASSERT_TRUE(MoveToTrash(Path("tree-link"), &trashedLink).Ok());
  EXPECT_TRUE(fs::is_symlink(trashedLink)) << "the link itself is trashed, not its target";
  EXPECT_TRUE(fs::exists(Path("tree/sub/deep.txt")));
  // Even with a trailing slash, the folder itself is moved and keeps the name "tree".
  ASSERT_TRUE(MoveToTrash(Path("tree").string() + "/", &trashedTree).Ok());
  EXPECT_EQ(fs::path(trashedTree).filename(), "tree");
  EXPECT_EQ(ReadFile(fs::path(trashedTree) / "sub/deep.txt"), "deep");
}

TEST_F(TrashTest, LongNamesAreShortenedToFitBesideTheirInfo) {
  // 250 bytes of two-byte characters: no length limit applies to the
  // original, but the .trashinfo name must stay within 255 bytes.
  std::string name;
  // é is two bytes in UTF-8, so 123 of them make 246 bytes, and ".txt" brings the total to 250.
  for (int i = 0; i < 123; ++i) name += "é";
  name += ".txt";
  ASSERT_EQ(name.size(), 250u);
  for (int round = 0; round < 2; ++round) {
    std::string trashed;
    FsResult result = MoveToTrash(WriteFile("long" + std::to_string(round) + "/" + name, "x"), &trashed);
    ASSERT_TRUE(result.Ok()) << result.Message;
    std::string stored = fs::path(trashed).filename().string();
    // ".trashinfo" adds 10 bytes, so the stored name must be at most 245 bytes.
    EXPECT_LE(stored.size() + 10, 255u);
    EXPECT_TRUE(stored.ends_with(round == 0 ? ".txt" : ".2.txt")) << stored;
    EXPECT_TRUE(stored.starts_with("éé")) << stored;
    // With the 4- or 6-byte suffix removed, only é characters remain, so an odd byte count means
    // the shortening split one of them.
    size_t stem = stored.size() - (round == 0 ? 4 : 6);
    EXPECT_EQ(stem % 2, 0u) << "a character was cut in half: " << stored;
    EXPECT_TRUE(fs::exists(trash_ / "info" / (stored + ".trashinfo")));
  }
}

TEST_F(TrashTest, LongPathsHaveNoLimit) {
  std::string relative;
  // Eight folders of 40 letters, each with its slash, add 328 bytes, so the path passes 300 bytes
  // wherever the sandbox lies.
  for (int i = 0; i < 8; ++i) relative += std::string(40, static_cast<char>('a' + i)) + "/";
  fs::path file = WriteFile(relative + "file.txt", "far down");
  ASSERT_GT(file.string().size(), 300u);
  std::string trashed;
  ASSERT_TRUE(MoveToTrash(file, &trashed).Ok());
  EXPECT_EQ(ReadFile(trashed), "far down");
  EXPECT_NE(Info("file.txt").find("Path=" + file.string() + "\n"), std::string::npos);
}

TEST_F(TrashTest, OtherFileSystemUsesTheTrashAtItsMountTop) {
  struct stat shm {
  }, sandbox{};
  ASSERT_EQ(::stat(Root().c_str(), &sandbox), 0);
  // The test needs /dev/shm on a device other than the sandbox's, and writable; without that it is
  // skipped.
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == sandbox.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  std::string top;
  ASSERT_TRUE(FindMountTop("/dev/shm", top).Ok());
  // Whether this per-user top trash existed before decides how much the cleanup removes.
  const fs::path topTrash = fs::path(top) / (".Trash-" + std::to_string(::getuid()));
  const bool existed = fs::exists(topTrash);
  std::string folder = "/dev/shm/palvero-trash-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the derived file name is unique within a top trash
  // that other runs may share.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string name = fs::path(folder).filename().string() + ".txt";
  const std::string file = folder + "/" + name;
  std::ofstream(file) << "elsewhere";
  std::string trashed;
  FsResult result = MoveToTrash(file, &trashed);
  // The info is read now because the cleanup below deletes it.
  std::string info = ReadFile(topTrash / "info" / (name + ".trashinfo"));
  // Clean up what this test put outside the sandbox before checking.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  // A trash that already existed may hold other entries, so only this test's two entries are
  // removed. A trash created here is removed whole.
  if (existed) {
    fs::remove(topTrash / "files" / name, ignored);
    fs::remove(topTrash / "info" / (name + ".trashinfo"), ignored);
  } else {
    fs::remove_all(topTrash, ignored);
  }
  ASSERT_TRUE(result.Ok()) << result.Message;
  EXPECT_EQ(trashed, (topTrash / "files" / name).string());
  EXPECT_NE(info.find("Path=" + file + "\n"), std::string::npos) << info;
  EXPECT_FALSE(fs::exists(trash_ / "files" / name)) << "the home trash is on another device";
}

TEST_F(TrashTest, MissingPathFailsWithoutCreatingInfo) {
  EXPECT_EQ(MoveToTrash(Path("nothing-here")).Code, ENOENT);
  // A failed move leaves no info folder behind, so the trash is not even set up.
  EXPECT_FALSE(fs::exists(trash_ / "info")) << "no trash is set up for nothing";
}

TEST_F(TrashTest, HomeTrashLocationFollowsTheEnvironment) {
  // Under SetUp's XDG_DATA_HOME the trash is data/Trash, with no .local/share in between.
  EXPECT_EQ(HomeTrashDirectory(), Path("data/Trash").string());
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/dir");
    ScopedEnv home("HOME", Path("home-dir").c_str());
    EXPECT_EQ(HomeTrashDirectory(), Path("home-dir/.local/share/Trash").string())
        << "a relative XDG_DATA_HOME is ignored";
  }
  ScopedEnv unset("XDG_DATA_HOME", nullptr);
  // A trailing slash on HOME must not show up as a doubled slash in the result.
  ScopedEnv home("HOME", (Path("home-dir").string() + "/").c_str());
  EXPECT_EQ(HomeTrashDirectory(), Path("home-dir/.local/share/Trash").string());
}

TEST_F(TrashTest, MountTopIsTheHighestFolderOnTheSameDevice) {
  WriteFile("deep/er/file", "x");
  std::string top;
  ASSERT_TRUE(FindMountTop(Path("deep/er"), top).Ok());
  struct stat topInfo {
  }, sandboxInfo{}, aboveInfo{};
  ASSERT_EQ(::stat(top.c_str(), &topInfo), 0);
  ASSERT_EQ(::stat(Root().c_str(), &sandboxInfo), 0);
  EXPECT_EQ(topInfo.st_dev, sandboxInfo.st_dev);
  // The sandbox lies beneath the top. For the root the prefix is "/" alone, since top + "/" would
  // give "//".
  EXPECT_TRUE(Root().string().starts_with(top == "/" ? "/" : top + "/")) << top;
  // Unless the top is the root, its parent lies on another device, which shows that no higher
  // folder shares the top's device.
  if (top != "/") {
    ASSERT_EQ(::stat(fs::path(top).parent_path().c_str(), &aboveInfo), 0);
    EXPECT_NE(aboveInfo.st_dev, topInfo.st_dev);
  }
  EXPECT_EQ(FindMountTop(Path("nowhere"), top).Code, ENOENT);
}

TEST_F(TrashTest, TopTrashFolderIsPrivateAndNeverALink) {
  const std::string uid = std::to_string(::getuid());
  fs::create_directories(Path("mount"));
  std::string trash;
  ASSERT_TRUE(PrepareTopTrash(Path("mount"), trash).Ok());
  EXPECT_EQ(trash, Path("mount/.Trash-" + uid).string());
  struct stat info {};
  // lstat is used so that a link would show as a link, not as the folder it points to.
  ASSERT_EQ(::lstat(trash.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::string trashed;
  ASSERT_TRUE(MoveIntoTrash(WriteFile("mount/dir/f.txt", "f"), trash, &trashed).Ok());
  EXPECT_EQ(trashed, trash + "/files/f.txt");
  EXPECT_TRUE(fs::exists(trash + "/info/f.txt.trashinfo"));

  // A link planted as .Trash-$uid would send files elsewhere: refused.
  fs::create_directories(Path("mount2"));
  fs::create_directories(Path("elsewhere"));
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("mount2/.Trash-" + uid).c_str()), 0);
  EXPECT_FALSE(PrepareTopTrash(Path("mount2"), trash).Ok());

  // An administrator's shared sticky .Trash is used with a folder per user;
  // one without the sticky bit is not.
  fs::create_directories(Path("mount3/.Trash"));
  ::chmod(Path("mount3/.Trash").c_str(), 01777);
  ASSERT_TRUE(PrepareTopTrash(Path("mount3"), trash).Ok());
  EXPECT_EQ(trash, Path("mount3/.Trash/" + uid).string());
  fs::create_directories(Path("mount4/.Trash"));
  ::chmod(Path("mount4/.Trash").c_str(), 0777);
  ASSERT_TRUE(PrepareTopTrash(Path("mount4"), trash).Ok());
  EXPECT_EQ(trash, Path("mount4/.Trash-" + uid).string());
}

TEST_F(TrashTest, EncodesEverythingButUnreservedCharactersAndSlashes) {
  // Letters, digits, -, _, ., ~ and slashes pass through unchanged.
  EXPECT_EQ(EncodeTrashPath("/home/u/A-z_0.9~/x"), "/home/u/A-z_0.9~/x");
  // Each reserved character becomes % followed by two uppercase hex digits.
  EXPECT_EQ(EncodeTrashPath("/a b/%/#?&=+:;"), "/a%20b/%25/%23%3F%26%3D%2B%3A%3B");
  // Multibyte characters are encoded byte by byte, and control characters such as a newline are
  // encoded too.
  EXPECT_EQ(EncodeTrashPath("/\xC3\xA9\n"), "/%C3%A9%0A");
}

}  // namespace
}  // namespace palvero
