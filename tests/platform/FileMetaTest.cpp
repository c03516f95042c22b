// Times, permissions, ACLs and single-entry operations on real files.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AccessControl.h"
#include "platform/FileMeta.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Adds to the sandbox fixture a stat reader that never follows a final symlink, so the tests can
// check a link and the file it points to separately.
class FileMetaTest : public test::Sandbox {
 protected:
  // On failure it records a non-fatal failure and returns a zeroed struct, so the comparisons that
  // follow fail instead of the test stopping.
  static struct stat Lstat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
  }
};

// Each of a regular file, a folder and a symlink must keep both times exactly, nanoseconds
// included.
TEST_F(FileMetaTest, TimesKeepNanosecondsOnFilesFoldersAndLinks) {
  fs::path file = WriteFile("t/file", "x");
  fs::create_directories(Path("t/folder"));
  ASSERT_EQ(::symlink("file", Path("t/link").c_str()), 0);
  // Nanosecond values use every digit, so a time rounded to microseconds would show, for example
  // 111111111 read back as 111111000.
  const std::timespec modification{1500000000, 111111111};
  const std::timespec access{1500000009, 999999999};
  for (const char* name : {"t/file", "t/folder", "t/link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SetFileTimes(Path(name), &modification, &access).Ok());
    FileTimes read;
    ASSERT_TRUE(GetFileTimes(Path(name), read).Ok());
    EXPECT_EQ(read.Modification.tv_sec, modification.tv_sec);
    EXPECT_EQ(read.Modification.tv_nsec, modification.tv_nsec);
    EXPECT_EQ(read.Access.tv_sec, access.tv_sec);
    EXPECT_EQ(read.Access.tv_nsec, access.tv_nsec);
  }
  // Setting the link's times must not have reached its target again.
  const std::timespec other{1400000000, 5};
  // Only the link's own modification time changes: the target keeps 1500000000 from the loop, and
  // the link keeps the access nanoseconds set there.
  ASSERT_TRUE(SetModificationTime(Path("t/link"), other).Ok());
  EXPECT_EQ(Lstat(file).st_mtim.tv_sec, modification.tv_sec);
  EXPECT_EQ(Lstat(Path("t/link")).st_mtim.tv_sec, other.tv_sec);
  EXPECT_EQ(Lstat(Path("t/link")).st_atim.tv_nsec, access.tv_nsec) << "a null time is left alone";
}

TEST_F(FileMetaTest, TouchAccessTimeLeavesModificationTime) {
  fs::path file = WriteFile("touch", "x");
  const std::timespec old{1300000000, 42};
  ASSERT_TRUE(SetFileTimes(file, &old, &old).Ok());
  // Taken in whole seconds before the touch, so the new access time is at least this value even
  // when timestamps are coarse.
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(TouchAccessTime(file).Ok());
  struct stat info = Lstat(file);
  EXPECT_GE(info.st_atim.tv_sec, before);
  EXPECT_EQ(info.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, old.tv_nsec);
}

TEST_F(FileMetaTest, CopyFileTimesCopiesBoth) {
  fs::path from = WriteFile("from", "a");
  fs::path to = WriteFile("to", "b");
  const std::timespec modification{1234567890, 123}, access{1234567999, 456};
  ASSERT_TRUE(SetFileTimes(from, &modification, &access).Ok());
  ASSERT_TRUE(CopyFileTimes(from, to).Ok());
  struct stat info = Lstat(to);
  EXPECT_EQ(info.st_mtim.tv_sec, modification.tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, modification.tv_nsec);
  EXPECT_EQ(info.st_atim.tv_nsec, access.tv_nsec);
  // A missing source is reported through the result code rather than by changing the destination.
  EXPECT_EQ(CopyFileTimes(Path("none"), to).Code, ENOENT);
}

TEST_F(FileMetaTest, PermissionsOfEntriesButNeverThroughLinks) {
  fs::path file = WriteFile("perm", "x");
  // 01777 carries the sticky bit, so bits above 0777 must survive the round trip too.
  for (mode_t mode : {0400u, 0640u, 0755u, 01777u}) {
    ASSERT_TRUE(SetPermissions(file, mode).Ok());
    mode_t read = 0;
    ASSERT_TRUE(GetPermissions(file, read).Ok());
    EXPECT_EQ(read, mode);
  }
  ASSERT_TRUE(SetPermissions(file, 0600).Ok());
  ASSERT_EQ(::symlink("perm", Path("perm-link").c_str()), 0);
  // A symlink is refused with EOPNOTSUPP rather than having its target's mode changed.
  FsResult refused = SetPermissions(Path("perm-link"), 0777);
  EXPECT_EQ(refused.Code, EOPNOTSUPP);
  EXPECT_EQ(Lstat(file).st_mode & 07777, 0600u) << "the link's target must be untouched";
}

// Sets an ACL from its text form on a path; false when the file system
// refuses ACLs.
bool SetAclText(const fs::path& path, acl_type_t type, const char* text) {
  acl_t acl = ::acl_from_text(text);
  EXPECT_NE(acl, nullptr) << text;
  int result = ::acl_set_file(path.c_str(), type, acl);
  // Read at once, before acl_free, which could overwrite errno.
  int code = errno;
  ::acl_free(acl);
  if (result != 0) {
    // Any refusal other than missing ACL support fails the test, but the function still returns
    // false.
    EXPECT_TRUE(code == ENOTSUP || code == EOPNOTSUPP) << code;
  }
  return result == 0;
}

// Whether two paths carry the same ACL of a type.
bool SameAcl(const fs::path& a, const fs::path& b, acl_type_t type) {
  acl_t first = ::acl_get_file(a.c_str(), type);
  acl_t second = ::acl_get_file(b.c_str(), type);
  // A path whose ACL cannot be read never counts as equal, so two failed reads do not pass as the
  // same ACL.
  bool same = first != nullptr && second != nullptr && ::acl_cmp(first, second) == 0;
  ::acl_free(first);
  ::acl_free(second);
  return same;
}

int AclEntries(const fs::path& path, acl_type_t type) {
  acl_t acl = ::acl_get_file(path.c_str(), type);
  // -1 marks a failed read, kept apart from 0, which an empty default ACL yields.
  int count = acl != nullptr ? ::acl_entries(acl) : -1;
  ::acl_free(acl);
  return count;
}

TEST_F(FileMetaTest, CopiesAccessAndDefaultAcls) {
  fs::path from = WriteFile("acl/from", "x");
  fs::path to = WriteFile("acl/to", "y");
  // Named users and groups make this an extended ACL with a mask entry.
  if (!SetAclText(from, ACL_TYPE_ACCESS, "u::rw-,u:12345:r--,g::r--,g:23456:rw-,m::rw-,o::---"))
    GTEST_SKIP() << "the temporary file system refuses ACLs";
  ::chmod(to.c_str(), 0777);
  // After chmod 0777 the destination holds only the minimal ACL derived from its mode, so the two
  // must differ before the copy.
  ASSERT_FALSE(SameAcl(from, to, ACL_TYPE_ACCESS));
  ASSERT_TRUE(CopyAccessControl(from, to).Ok());
  EXPECT_TRUE(SameAcl(from, to, ACL_TYPE_ACCESS));
  // With an extended ACL the group bits mirror the mask: u::rw-, m::rw- and o::--- give 0660.
  EXPECT_EQ(Lstat(to).st_mode & 0777, 0660u) << "the group bits show the mask";

  // Folders: the default ACL travels too; a source without one clears it.
  fs::create_directories(Path("acl/dir-from"));
  fs::create_directories(Path("acl/dir-to"));
  fs::create_directories(Path("acl/dir-plain"));
  // A default ACL exists only on folders, and new entries created inside inherit it.
  ASSERT_TRUE(SetAclText(Path("acl/dir-from"), ACL_TYPE_DEFAULT, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::---"));
  ASSERT_TRUE(CopyAccessControl(Path("acl/dir-from"), Path("acl/dir-to")).Ok());
  EXPECT_TRUE(SameAcl(Path("acl/dir-from"), Path("acl/dir-to"), ACL_TYPE_DEFAULT));
  EXPECT_GT(AclEntries(Path("acl/dir-to"), ACL_TYPE_DEFAULT), 0);
  // Copying from a folder without a default ACL must remove the one copied in before, leaving zero
  // entries.
  ASSERT_TRUE(CopyAccessControl(Path("acl/dir-plain"), Path("acl/dir-to")).Ok());
  EXPECT_EQ(AclEntries(Path("acl/dir-to"), ACL_TYPE_DEFAULT), 0);
}

// With no extended ACL on either side, the mode bits alone move over, turning 0777 into 0640.
TEST_F(FileMetaTest, PlainPermissionBitsAreCopiedAsWell) {
  fs::path from = WriteFile("bits/from", "x");
  fs::path to = WriteFile("bits/to", "y");
  ::chmod(from.c_str(), 0640);
  ::chmod(to.c_str(), 0777);
  ASSERT_TRUE(CopyAccessControl(from, to).Ok());
  EXPECT_EQ(Lstat(to).st_mode & 07777, 0640u);
  EXPECT_EQ(CopyAccessControl(Path("bits/none"), to).Code, ENOENT);
}

TEST_F(FileMetaTest, LinksHaveNoAclToCopy) {
  fs::path target = WriteFile("l/target", "x");
  ::chmod(target.c_str(), 0600);
  fs::path from = WriteFile("l/from", "y");
  ::chmod(from.c_str(), 0777);
  ASSERT_EQ(::symlink("target", Path("l/link").c_str()), 0);
  // The copy onto a link is expected to succeed while leaving the target's 0600 as it was.
  ASSERT_TRUE(CopyAccessControl(from, Path("l/link")).Ok());
  EXPECT_EQ(Lstat(target).st_mode & 07777, 0600u) << "nothing may reach the link's target";
}

TEST_F(FileMetaTest, EntryOperationsReportTheSystemError) {
  ASSERT_TRUE(CreateDirectory(Path("ops")).Ok());
  EXPECT_TRUE(fs::is_directory(Path("ops")));
  EXPECT_EQ(CreateDirectory(Path("ops")).Code, EEXIST);
  EXPECT_EQ(CreateDirectory(Path("missing/parent/child")).Code, ENOENT);

  WriteFile("ops/file", "x");
  // A folder that still holds a file cannot be removed, and a folder is not removed as a file.
  EXPECT_EQ(RemoveDirectory(Path("ops")).Code, ENOTEMPTY);
  EXPECT_EQ(RemoveFile(Path("ops")).Code, EISDIR);
  // A rename that changes only letter case must work as a rename between two distinct names.
  ASSERT_TRUE(RenamePath(Path("ops/file"), Path("ops/File")).Ok());
  EXPECT_EQ(ReadFile(Path("ops/File")), "x");
  EXPECT_FALSE(fs::exists(Path("ops/file")));
  WriteFile("ops/other", "replaced");
  // Renaming onto an existing name replaces its contents here.
  ASSERT_TRUE(RenamePath(Path("ops/other"), Path("ops/File")).Ok());
  EXPECT_EQ(ReadFile(Path("ops/File")), "replaced");

  ASSERT_EQ(::symlink("File", Path("ops/link").c_str()), 0);
  ASSERT_TRUE(RemoveFile(Path("ops/link")).Ok());
  EXPECT_TRUE(fs::exists(Path("ops/File"))) << "removing a link leaves its target";
  ASSERT_TRUE(RemoveFile(Path("ops/File")).Ok());
  ASSERT_TRUE(RemoveDirectory(Path("ops")).Ok());
  EXPECT_FALSE(fs::exists(Path("ops")));
  EXPECT_EQ(RemoveFile(Path("ops")).Code, ENOENT);
}

TEST_F(FileMetaTest, ReadSymlinkReturnsTheWholeText) {
  // The target is 1004 bytes long, against five bytes for the short link, so the whole text must
  // come back at both lengths.
  std::string longText(1000, 'a');
  longText += "/end";
  ASSERT_EQ(::symlink(longText.c_str(), Path("long").c_str()), 0);
  ASSERT_EQ(::symlink("short", Path("short").c_str()), 0);
  std::string text;
  ASSERT_TRUE(ReadSymlink(Path("long"), text).Ok());
  EXPECT_EQ(text, longText);
  ASSERT_TRUE(ReadSymlink(Path("short"), text).Ok());
  EXPECT_EQ(text, "short");
  // A regular file is not a link, so reading it as one fails with EINVAL.
  EXPECT_EQ(ReadSymlink(WriteFile("plain", "x"), text).Code, EINVAL);
}

}  // namespace
}  // namespace palvero
