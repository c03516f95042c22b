// What a folder pair must never do to a user's data, on real trees: empty
// a full side because the other root is empty (an unmounted drive), work on
// folders that overlap, pair "Notes" with "notes" on a file system that
// keeps both, take its own intermediate files for user files, or lose a
// file's permission bits, extended attributes or holes.
#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "platform/FileCopy.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::Snapshot;
using test::TSyncHarness;

constexpr int64_t T0 = 1600000000;  // older
constexpr int64_t T1 = 1700000000;  // newer

class DataSafetyTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    harness_ = std::make_unique<TSyncHarness>(Path("log/run.log"));
    harness_->SetMode(smOneway, kAllSyncDetails);
  }
  std::string P(const std::string& relative) const { return Path(relative).string(); }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& line : harness_->LogLines())
      if (line.rfind("Error: ", 0) == 0) errors.push_back(line.substr(7));
    return errors;
  }

  std::unique_ptr<TSyncHarness> harness_;
};

// ---- An empty root never empties the other side -----------------------------------

TEST_F(DataSafetyTest, EmptyRootBesideAFullOneDeletesNothing) {
  struct Case {
    const char* Name;
    int Mode;
    bool SourceRootMissing;  // created for the run, and empty
  } cases[] = {
      {"mirror from an unmounted source", smOneway, false},
      {"restore from an unmounted source", smRestore, false},
      {"mirror into a target whose source root was just made", smOneway, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Path("src"));
    fs::remove_all(Path("tgt"));
    MakeFile(Path("tgt/a.txt"), "only copy", T0);
    MakeFile(Path("tgt/sub/b.txt"), "only copy too", T0);
    if (!c.SourceRootMissing) fs::create_directories(Path("src"));
    harness_ = std::make_unique<TSyncHarness>(Path(std::string("log/") + c.Name + ".log"));
    harness_->SetMode(c.Mode, kAllSyncDetails);
    const test::TTree before = Snapshot(Path("tgt"));
    harness_->Run(Path(c.SourceRootMissing ? "src/inner" : "src"), Path("tgt"));
    EXPECT_EQ(Snapshot(Path("tgt")), before);
    if (c.SourceRootMissing) {
      // Modes that do not create the source root refuse it as missing.
      EXPECT_EQ(Errors(), std::vector<std::string>{"Source root folder not exists: " + P("src/inner")});
      continue;
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{"Source folder is empty: nothing deleted: " + P("src")});
    EXPECT_EQ(harness_->Stat.Errors, 1);
    EXPECT_EQ(harness_->Stat.Files[skDeleted] + harness_->Stat.Folders[skDeleted], 0);
    EXPECT_EQ(harness_->Stat.Files[skPending] + harness_->Stat.Folders[skPending], 0);
  }
}

TEST_F(DataSafetyTest, RootWithAnyEntryStillMirrorsDeletions) {
  // One hidden file is enough to tell a real folder from an empty mount point.
  MakeFile(Path("src/.keep"), "", T0);
  MakeFile(Path("tgt/old.txt"), "stale", T0);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_FALSE(fs::exists(Path("tgt/old.txt")));
  EXPECT_TRUE(fs::exists(Path("tgt/.keep")));
  EXPECT_EQ(harness_->Stat.Errors, 0);
}

// ---- Overlapping folders are refused -------------------------------------------------------

TEST_F(DataSafetyTest, OverlappingFoldersAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* Name;
    const char* Source;
    const char* Target;
    const char* DeletionFolder;  // "" for none
    const char* Named[2];        // the folders the error names
  } cases[] = {
      {"same folder", "data", "data", "", {"data", "data"}},
      {"target inside the source", "data", "data/backup", "", {"data", "data/backup"}},
      {"source inside the target", "data/docs", "data", "", {"data/docs", "data"}},
      {"same folder through a link", "data", "alias", "", {"data", "alias"}},
      {"deletion folder inside the target", "data", "backup", "backup/deleted", {"backup/deleted", "backup"}},
      {"deletion folder is the source", "data", "backup", "data", {"data", "data"}},
      {"deletion folder around the target", "data", "store/backup", "store", {"store", "store/backup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Path("tree"));
    MakeFile(Path("tree/data/a.txt"), "a", T1);
    MakeFile(Path("tree/data/docs/d.txt"), "d", T1);
    MakeFile(Path("tree/backup/old.txt"), "old", T0);
    MakeFile(Path("tree/store/backup/x.txt"), "x", T0);
    fs::create_directory_symlink("data", Path("tree/alias"));
    const test::TTree before = Snapshot(Path("tree"));

    harness_ = std::make_unique<TSyncHarness>(Path(std::string("log/") + c.Name + ".log"));
    harness_->SetMode(smOneway, kAllSyncDetails);
    if (*c.DeletionFolder != '\0') {
      auto& deletion = harness_->Group<TDeletionOption>();
      deletion.Folder = P(std::string("tree/") + c.DeletionFolder);
      deletion.MoveDeletionFiles = true;
      deletion.MovePlace = mpDeletionFolder;
      deletion.DaysBeforePurge = 1;
    }
    harness_->Run(Path(std::string("tree/") + c.Source), Path(std::string("tree/") + c.Target));
    EXPECT_EQ(Snapshot(Path("tree")), before);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Folders overlap: " + P(std::string("tree/") + c.Named[0]) +
                                                 " and " + P(std::string("tree/") + c.Named[1])});
  }
}

TEST_F(DataSafetyTest, DeletionFolderBesideThePairIsUsed) {
  MakeFile(Path("src/a.txt"), "a", T1);
  MakeFile(Path("tgt/stale.txt"), "stale", T0);
  auto& deletion = harness_->Group<TDeletionOption>();
  deletion.Folder = P("tgt-deleted");
  deletion.MoveDeletionFiles = true;
  deletion.MovePlace = mpDeletionFolder;
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  EXPECT_EQ(ReadFile(Path("tgt-deleted/stale.txt")), "stale");
  EXPECT_EQ(ReadFile(Path("tgt/a.txt")), "a");
}

// ---- Letter case -------------------------------------------------------------------------------

TEST_F(DataSafetyTest, NamesDifferingInCaseAreTwoFilesOnACaseSensitiveFileSystem) {
  MakeFile(Path("src/Notes"), "source Notes", T1);
  MakeFile(Path("tgt/notes"), "target notes", T0);
  harness_->SetMode(smOneway, sdAddSingle | sdUpdateMatched);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(ReadFile(Path("tgt/Notes")), "source Notes");
  EXPECT_EQ(ReadFile(Path("tgt/notes")), "target notes");
  EXPECT_EQ(harness_->Stat.Files[skAdded], 1);
  EXPECT_EQ(harness_->Stat.Errors, 0);
}

// ---- The engine's own intermediate files ------------------------------------------------------

TEST_F(DataSafetyTest, IntermediateFilesAreNeitherCopiedNorMirroredAndOldOnesGo) {
  MakeFile(Path("src/a.txt"), "a", T1);
  MakeFile(Path("src/palvo001.tmp"), "a source run's half copy", T0);
  MakeFile(Path("tgt/palvo002.tmp"), "a crashed run's half copy", T0);
  // Younger than the run: another run may be writing it right now.
  const int64_t future = static_cast<int64_t>(::time(nullptr)) + 3600;
  MakeFile(Path("tgt/palvo003.tmp"), "being written", future);
  MakeFile(Path("tgt/palvo4.tmp"), "a user's file", T0);
  // A root typed with a trailing slash is the same folder.
  harness_->Run(Path("src"), Path("tgt/"));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  EXPECT_EQ(ReadFile(Path("tgt/a.txt")), "a");
  EXPECT_FALSE(fs::exists(Path("tgt/palvo001.tmp")));
  EXPECT_FALSE(fs::exists(Path("tgt/palvo002.tmp")));
  EXPECT_TRUE(fs::exists(Path("tgt/palvo003.tmp")));
  EXPECT_TRUE(fs::exists(Path("src/palvo001.tmp")));
  // Only the exact pattern is ours; this one is mirrored away like any file.
  EXPECT_FALSE(fs::exists(Path("tgt/palvo4.tmp")));
}

// ---- What the source protects ----------------------------------------------------------------

TEST_F(DataSafetyTest, CopyKeepsFolderModesUserAttributesAndHoles) {
  MakeFile(Path("src/private/secret.txt"), "secret", T1);
  fs::permissions(Path("src/private"), fs::perms(0700));
  fs::permissions(Path("src/private/secret.txt"), fs::perms(0600));
  MakeFile(Path("src/tagged.txt"), "tagged", T1);
  const std::string tag = "blue";
  const bool userAttributes =
      ::setxattr(P("src/tagged.txt").c_str(), "user.tag", tag.data(), tag.size(), 0) == 0;
  // 8 MiB with 4 KiB of data at its start and its end.
  {
    std::FILE* file = std::fopen(P("src/sparse.img").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string block(4096, 'x');
    std::fwrite(block.data(), 1, block.size(), file);
    std::fseek(file, 8 * 1024 * 1024 - 4096, SEEK_SET);
    std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
  }
  struct stat sparse;
  ASSERT_EQ(::stat(P("src/sparse.img").c_str(), &sparse), 0);

  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  struct stat info;
  ASSERT_EQ(::stat(P("tgt/private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(P("tgt/private/secret.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (userAttributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(P("tgt/tagged.txt").c_str(), "user.tag", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), tag);
  }
  ASSERT_EQ(::stat(P("tgt/sparse.img").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, sparse.st_size);
  // Allowed: a block more per extent than the source has.
  EXPECT_LE(info.st_blocks, sparse.st_blocks + 2 * 8);
  EXPECT_EQ(ReadFile(Path("tgt/sparse.img")), ReadFile(Path("src/sparse.img")));
}

TEST_F(DataSafetyTest, SecurityTransferPutsTheAclAndOwnerOnTheFileBeforeItAppears) {
  MakeFile(Path("src/shared.txt"), "shared", T1);
  acl_t acl = acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::---");
  ASSERT_NE(acl, nullptr);
  const bool aclSet = acl_set_file(P("src/shared.txt").c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  if (!aclSet) GTEST_SKIP() << "this file system keeps no ACLs";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(P("src/shared.txt").c_str(), 12345, 12346), 0);
  }
  harness_->Group<TTransferOption>().Flags = FlagBit(tfFileSecurityAttributes);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  acl_t copied = acl_get_file(P("tgt/shared.txt").c_str(), ACL_TYPE_ACCESS);
  ASSERT_NE(copied, nullptr);
  char* text = acl_to_any_text(copied, nullptr, ',', 0);
  EXPECT_NE(std::string(text).find("user:12345:r--"), std::string::npos) << text;
  acl_free(text);
  acl_free(copied);
  struct stat info;
  ASSERT_EQ(::stat(P("tgt/shared.txt").c_str(), &info), 0);
  if (root) {
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 12346u);
  }
}

// ---- Names in the log --------------------------------------------------------------------------

TEST_F(DataSafetyTest, NameWithALineBreakCannotForgeALogLine) {
  MakeFile(Path("src/evil\nError: forged.txt"), "x", T1);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_TRUE(fs::exists(Path("tgt/evil\nError: forged.txt")));
  const std::vector<std::string> lines = harness_->LogLines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Add file to target: " + P("tgt") + "/evil\\nError: forged.txt"),
      1);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// ---- Mounted file systems: trash folders, a full disk -----------------------------------------

// A small tmpfs mounted for one test; the test is skipped where mounting is
// not allowed.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const fs::path& where, const std::string& options) : where_(where) {
    fs::create_directories(where);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST_F(DataSafetyTest, TrashFoldersAtAFileSystemTopAreNotUserData) {
  ScopedTmpfs mount(Path("src"), "size=1m");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  MakeFile(Path("src/a.txt"), "a", T1);
  MakeFile(Path("src/.Trash-0/files/deleted.txt"), "deleted", T0);
  MakeFile(Path("src/.Trash/files/old.txt"), "deleted", T0);
  // Below the top they are ordinary names.
  MakeFile(Path("src/sub/.Trash-0/kept.txt"), "kept", T0);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  EXPECT_TRUE(fs::exists(Path("tgt/a.txt")));
  EXPECT_TRUE(fs::exists(Path("tgt/sub/.Trash-0/kept.txt")));
  EXPECT_FALSE(fs::exists(Path("tgt/.Trash-0")));
  EXPECT_FALSE(fs::exists(Path("tgt/.Trash")));
}

TEST_F(DataSafetyTest, FullDiskDuringAnUpdateKeepsTheOldFile) {
  ScopedTmpfs mount(Path("tgt"), "size=256k");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  MakeFile(Path("tgt/big.bin"), std::string(100 * 1024, 'o'), T0);
  MakeFile(Path("src/big.bin"), std::string(200 * 1024, 'n'), T1);
  harness_->Run(Path("src"), Path("tgt"));
  EXPECT_EQ(ReadFile(Path("tgt/big.bin")), std::string(100 * 1024, 'o'));
  EXPECT_EQ(harness_->Stat.Errors, 1);
  EXPECT_EQ(harness_->Stat.Files[skUpdated], 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("tgt"))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
}

// Many files added into a target that fills up on the way, their copies
// made ahead of the run thread: every file that got its name is whole, each
// one that did not is an error of the run, and no intermediate file stays.
TEST_F(DataSafetyTest, FullDiskWhileCopyingAheadLeavesOnlyWholeFiles) {
  ScopedTmpfs mount(Path("tgt"), "size=256k");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i)
    MakeFile(Path("src/f" + std::to_string(i)), std::string(16 * 1024, static_cast<char>('a' + i % 26)), T1);
  harness_->Run(Path("src"), Path("tgt"));
  int whole = 0;
  for (const auto& entry : fs::directory_iterator(Path("tgt"))) {
    const std::string name = entry.path().filename();
    EXPECT_FALSE(IsIntermediateFileName(name)) << name;
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(Path("src") / name)) << name;
    ++whole;
  }
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, kFiles);
  EXPECT_EQ(harness_->Stat.Files[skAdded], whole);
  EXPECT_EQ(harness_->Stat.Errors, kFiles - whole);
  EXPECT_EQ(static_cast<int>(Errors().size()), kFiles - whole);
}

}  // namespace
}  // namespace palvero
