// The classic attributes on Linux: the user.DOSATTRIB value forms, the
// mapping from mode and name, and reading and changing attributes of real
// files in a sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/FileAttributes.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using namespace std::string_literals;

// ---- Samba's binary value, built by hand -------------------------------------------

std::string Le16(uint16_t v) {
  // Writes the low byte first, so 0x1234 becomes the two bytes 0x34 then 0x12, the little-endian
  // order the binary value expects.
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Joins two Le16 halves with the low half first, so 0x11 gives the bytes 11 00 00 00.
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(static_cast<uint16_t>(v >> 16));
}
// Eight bytes built the same way from two Le32 halves, low word first.
std::string Le64(uint64_t v) {
  return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32));
}

// hex text + NUL, padding to 2, version, level, padding to 4, record.
std::string Blob(const std::string& hex, uint16_t version, const std::string& record) {
  // With hex "0x24" the text and its NUL take 5 bytes, padding makes 6, the two 16-bit words make
  // 10 and padding makes 12 before the record; an empty hex gives 1, 2, 6 and then 8.
  std::string blob = hex + '\0';
  if (blob.size() % 2) blob += '\0';
  // The same number goes into both 16-bit words, so these tests never give the level a value of
  // its own.
  blob += Le16(version) + Le16(version);
  while (blob.size() % 4) blob += '\0';
  return blob + record;
}

// A value no other field uses, so a test can find it in the last eight bytes and see that it came
// through unchanged.
constexpr uint64_t kCreateTime = 0x01D9A1B2C3D4E5F6ULL;

// The version 5 record is four bytes of valid flags, four of attributes and eight of creation
// time, 16 bytes after the header.
std::string Version5(const std::string& hex, uint32_t validFlags, uint32_t attrib) {
  return Blob(hex, 5, Le32(validFlags) + Le32(attrib) + Le64(kCreateTime));
}

TEST(DosAttrib, ParsesTextAndBinaryForms) {
  struct Case {
    const char* title;
    std::string value;
    // Empty means the parser must refuse the value rather than guess.
    std::optional<uint32_t> attributes;
  };
  // The text form needs a 0x or 0X prefix, hex digits and a value that fits in 32 bits. A binary
  // form is read by its version, and the text is used when the version is unknown or the record is
  // short. In version 4 and 5 the attribute only counts when the low bit of the valid flags is
  // set: 0x11 passes and 0x10 does not.
  const Case cases[] = {
      {"text", "0x20", 0x20},
      {"text with NUL", "0x24\0"s, 0x24},
      {"upper-case X", "0X4", 0x4},
      {"no 0x", "20", std::nullopt},
      {"no digits", "0x", std::nullopt},
      {"not hex", "0xzz", std::nullopt},
      {"empty", "", std::nullopt},
      {"too large", "0x100000000", std::nullopt},
      {"version 1", Blob("0x21", 1, Le32(0x21) + Le32(0) + Le64(0) + Le64(0) + Le64(0) + Le64(0)), 0x21},
      {"version 3 as the kernel server writes it",
       Blob("0x24", 3, Le32(1) + Le32(0x24) + Le32(0) + Le64(0) + Le64(0) + Le64(kCreateTime) + Le64(0)),
       0x24},
      {"version 4, empty hex", Blob("", 4, Le32(0x11) + Le32(0x4) + Le64(0) + Le64(kCreateTime)), 0x4},
      {"version 5", Version5("", 0x11, 0x20), 0x20},
      {"version 5 without a valid attribute", Version5("", 0x10, 0x20), std::nullopt},
      {"unknown version falls back to the text", Blob("0x2", 9, Le32(0) + Le32(7)), 0x2},
      {"truncated record falls back to the text", Blob("0x22", 5, Le32(1)), 0x22},
      {"truncated record without text", Blob("", 5, Le32(1)), std::nullopt},
  };
  // The title goes into the failure message, because one loop checks every case.
  for (const Case& c : cases) EXPECT_EQ(ParseDosAttrib(c.value), c.attributes) << c.title;
}

TEST(DosAttrib, UpdateKeepsTheBinaryLayout) {
  // The hex text changes length ("0x24" to "0x4"), so the record moves;
  // its other fields (the creation time) must come through unchanged.
  const std::string old = Version5("0x24", 0x10, 0x24);
  const std::string updated = UpdateDosAttrib(old, 0x4);
  // The update writes the new hex text, sets the low valid-flag bit (0x10 becomes 0x11) and places
  // the record at the padded offset that the shorter text now gives.
  EXPECT_EQ(updated, Version5("0x4", 0x11, 0x4));
  EXPECT_EQ(ParseDosAttrib(updated), 0x4u);
  // The creation time is the record's last eight bytes, so it shows whether the moved record kept
  // its tail.
  EXPECT_EQ(updated.substr(updated.size() - 8), Le64(kCreateTime));

  // A value with no hex text keeps none; only the attribute field in the record changes.
  const std::string newer = Version5("", 0x11, 0x20);
  EXPECT_EQ(UpdateDosAttrib(newer, 0x24), Version5("", 0x11, 0x24));
}

TEST(DosAttrib, UpdateOfAnythingElseWritesTheTextForm) {
  // Lower-case hex with no leading zeros and a trailing NUL.
  EXPECT_EQ(FormatDosAttrib(0x24), "0x24\0"s);
  EXPECT_EQ(UpdateDosAttrib("0x20", 0x4), "0x4\0"s);
  // Anything that is not a known binary layout is replaced entirely, not merged, so the old text
  // is lost.
  EXPECT_EQ(UpdateDosAttrib("garbage", 0x0), "0x0\0"s);
  EXPECT_EQ(UpdateDosAttrib("", 0x20), "0x20\0"s);
}

// ---- Mapping from mode and name --------------------------------------------------------

TEST(FileAttributeMapping, FromModeAndName) {
  struct Case {
    const char* name;
    mode_t mode;
    std::optional<uint32_t> dos;
    uint32_t attributes;
  };
  const Case cases[] = {
      {"a.txt", S_IFREG | 0644, std::nullopt, kAttrNormal},
      {"a.txt", S_IFREG | 0444, std::nullopt, kAttrReadOnly},
      {"a.txt", S_IFREG | 0466, std::nullopt, kAttrReadOnly},  // only the owner's permission counts
      {".profile", S_IFREG | 0644, std::nullopt, kAttrHidden},
      {"sub", S_IFDIR | 0755, std::nullopt, kAttrDirectory},
      {".git", S_IFDIR | 0555, std::nullopt, kAttrDirectory | kAttrHidden | kAttrReadOnly},
      {"link", S_IFLNK | 0777, std::nullopt, kAttrSymlink},
      {"link", S_IFLNK | 0777, 0x24u, kAttrSymlink | kAttrSystem | kAttrArchive},
      // Only system and archive come from the stored value; read-only and
      // hidden always follow the permission and the name.
      {"x", S_IFREG | 0644, 0x27u, kAttrSystem | kAttrArchive},
      {"x", S_IFREG | 0644, 0x0u, kAttrNormal},
      {"..", S_IFDIR | 0755, std::nullopt, kAttrDirectory},
  };
  for (const Case& c : cases) EXPECT_EQ(AttributesFromMode(c.name, c.mode, c.dos), c.attributes) << c.name;
}

// ---- Real files ----------------------------------------------------------------------------

class FileAttributesTest : public test::Sandbox {
 protected:
  // The result of chmod is not checked; a failure only shows later, when a mode or attribute check
  // fails.
  std::string File(const std::string& name, mode_t mode = 0644) {
    const std::string path = WriteFile(name, "data").string();
    chmod(path.c_str(), mode);
    return path;
  }
  // Uses lstat, so a link gives its own mode; the 07777 mask keeps the permission and set-id bits
  // and drops the file type.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // A failed read is recorded as a test failure but still returns 0, so the test goes on.
  static uint32_t Attributes(const std::string& path) {
    uint32_t attributes = 0;
    EXPECT_TRUE(GetFileAttributes(path, attributes));
    return attributes;
  }
  static std::string RawValue(const std::string& path) {
    char buffer[256];
    const ssize_t size = lgetxattr(path.c_str(), kDosAttribName, buffer, sizeof buffer);
    return size < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(size));
  }
  static void SetRaw(const std::string& path, const std::string& value) {
    ASSERT_EQ(lsetxattr(path.c_str(), kDosAttribName, value.data(), value.size(), 0), 0) << strerror(errno);
  }
  // Skips the test when the sandbox's file system takes no user xattrs.
  bool XattrsRefused() {
    // Only EOPNOTSUPP counts as a refusal; any other failure of the probe lets the test run and
    // fail where it happens.
    const std::string probe = File("xattr-probe");
    const bool refused =
        lsetxattr(probe.c_str(), "user.palvero-probe", "1", 1, 0) != 0 && errno == EOPNOTSUPP;
    std::filesystem::remove(probe);
    return refused;
  }
};

// GTEST_SKIP returns from the function it is in, so this macro only works when used directly in a
// test body.
#define SKIP_WITHOUT_XATTRS() \
  if (XattrsRefused()) GTEST_SKIP() << "the temporary file system refuses user extended attributes"

TEST_F(FileAttributesTest, ReadOnlyFromTheOwnersWritePermission) {
  const std::string path = File("a.txt", 0444);
  EXPECT_EQ(Attributes(path), kAttrReadOnly);

  // Clearing read-only gives back only the owner's write bit: 0444 becomes 0644, not 0666.
  ASSERT_TRUE(SetReadOnly(path, false));
  EXPECT_EQ(Mode(path), 0644u);  // the owner gets write permission back
  EXPECT_EQ(Attributes(path), kAttrNormal);

  chmod(path.c_str(), 0666);
  // Setting read-only takes away every write bit: 0666 becomes 0444.
  ASSERT_TRUE(SetReadOnly(path, true));
  EXPECT_EQ(Mode(path), 0444u);  // every write permission is gone
  EXPECT_EQ(Attributes(path), kAttrReadOnly);
}

TEST_F(FileAttributesTest, HiddenDirectoryAndLinks) {
  EXPECT_EQ(Attributes(File(".hidden")), kAttrHidden);
  std::filesystem::create_directory(Path(".config"));
  // The trailing slash must not stop the name's leading dot from counting as hidden.
  EXPECT_EQ(Attributes(Path(".config").string() + "/"), kAttrDirectory | kAttrHidden);

  // A link is described as itself, never as its (read-only, hidden) target.
  const std::string target = File(".target", 0444);
  const std::string link = Path("link").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Attributes(link), kAttrSymlink);
  const FsResult result = SetReadOnly(link, false);
  // Changing a link's mode would reach its target, so the call refuses with EOPNOTSUPP and the
  // target keeps 0444.
  EXPECT_EQ(result.Code, EOPNOTSUPP);
  EXPECT_EQ(Mode(target), 0444u);

  uint32_t attributes = 0;
  // The errno of the failed lookup comes back in the result's Code.
  EXPECT_EQ(GetFileAttributes(Path("missing").string(), attributes).Code, ENOENT);
}

TEST_F(FileAttributesTest, SystemAndArchiveFromTheStoredValue) {
  SKIP_WITHOUT_XATTRS();
  const std::string path = File("s.sys");
  // Stored without a trailing NUL; the text parser takes it all the same.
  SetRaw(path, "0x24");
  EXPECT_EQ(Attributes(path), kAttrSystem | kAttrArchive);

  // The descriptor and directory-relative readers see the same.
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The descriptor has no name, so the name (for hidden) and the mode (for read-only and type) are
  // passed separately.
  EXPECT_EQ(ComputeAttributesFd("s.sys", S_IFREG | 0644, fd), kAttrSystem | kAttrArchive);
  close(fd);
  const int dirFd = open(Root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  EXPECT_EQ(ComputeAttributesAt(dirFd, "s.sys", S_IFREG | 0644), kAttrSystem | kAttrArchive);
  // A name that cannot be read gives normal attributes rather than an error.
  EXPECT_EQ(ComputeAttributesAt(dirFd, "missing", S_IFREG | 0644), kAttrNormal);
  close(dirFd);

  SetRaw(path, Version5("", 0x11, 0x20));
  EXPECT_EQ(Attributes(path), kAttrArchive);
  // A value that cannot be parsed adds no stored bits and is not an error.
  SetRaw(path, "nonsense");
  EXPECT_EQ(Attributes(path), kAttrNormal);
}

TEST_F(FileAttributesTest, SettingSystemAndArchiveWritesTheTextForm) {
  SKIP_WITHOUT_XATTRS();
  const std::string path = File("f");
  // The second argument picks which bits to change and the third gives their new values.
  ASSERT_TRUE(SetDosAttributes(path, kAttrSystem, kAttrSystem));
  EXPECT_EQ(RawValue(path), "0x4\0"s);
  ASSERT_TRUE(SetDosAttributes(path, kAttrArchive | kAttrReadOnly, kAttrArchive | kAttrReadOnly));
  // Read-only belongs to the mode, so only archive and system reach the value, and the mode stays
  // 0644.
  EXPECT_EQ(RawValue(path), "0x24\0"s);  // read-only is not kept in the value
  EXPECT_EQ(Mode(path), 0644u);
  // System is in the mask with a value of 0, so it is cleared; archive is outside the mask and
  // stays.
  ASSERT_TRUE(SetDosAttributes(path, kAttrSystem, 0));
  EXPECT_EQ(Attributes(path), kAttrArchive);

  // Bits that others stored (hidden here) stay in the value.
  SetRaw(path, "0x22");
  // Only archive's 0x20 is cleared from 0x22, which leaves 0x2, a bit that the mapping itself
  // ignores.
  ASSERT_TRUE(SetDosAttributes(path, kAttrArchive, 0));
  EXPECT_EQ(RawValue(path), "0x2\0"s);

  // A binary value keeps its layout and its creation time.
  SetRaw(path, Version5("", 0x11, 0x20));
  ASSERT_TRUE(SetDosAttributes(path, kAttrSystem, kAttrSystem));
  EXPECT_EQ(RawValue(path), Version5("", 0x11, 0x24));

  const std::string folder = Path("dir").string();
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(SetDosAttributes(folder, kAttrArchive, kAttrArchive));
  // The folder's value holds one more bit than the 0x20 that archive gives a plain file.
  EXPECT_EQ(RawValue(folder), "0x30\0"s);
  EXPECT_EQ(Attributes(folder), kAttrDirectory | kAttrArchive);
}

// Runs `body` in a child process without root's privileges (the kernel lets
// root write attributes of any file, which would hide permission faults)
// and returns its exit code.
int RunUnprivileged(const std::string& root, const std::string& path, const std::function<int()>& body) {
  // Only root changes anything here: the folder becomes searchable and the file goes to uid and
  // gid 65534, so the child owns it. Other users are already without root's privileges.
  if (geteuid() == 0) {
    chmod(root.c_str(), 0755);
    if (chown(path.c_str(), 65534, 65534) != 0) return 100;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process can no longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(101);
    // _exit skips the exit handlers and flushes that the child shares with the test process.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 100, 101 and 102 stand for the setup failures and a child killed by a signal, outside the 0 to
  // 89 that the body gives.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

TEST_F(FileAttributesTest, StoredBitsCanBeSetOnAReadOnlyFile) {
  SKIP_WITHOUT_XATTRS();
  const std::string path = File("ro", 0444);
  const int code = RunUnprivileged(Root().string(), path, [&] {
    const FsResult result = SetDosAttributes(path, kAttrArchive, kAttrArchive);
    // The code stays between 10 and 89, so it cannot clash with success or the setup codes; EPERM
    // (1) comes back as 11.
    return result ? 0 : 10 + result.Code % 80;
  });
  EXPECT_EQ(code, 0);
  // The owner's write is expected to succeed even though the file had no write permission.
  EXPECT_EQ(RawValue(path), "0x20\0"s);
  // Whatever the call does to write on a file with no write bit must be undone, leaving the mode
  // as it was.
  EXPECT_EQ(Mode(path), 0444u);  // still read-only afterwards
}

TEST_F(FileAttributesTest, ApplyAttributesWritesTheValueOnlyWhenNeeded) {
  SKIP_WITHOUT_XATTRS();
  const std::string path = File("plain");
  // Read-only is applied through the mode, and hidden comes only from the name, so it is not
  // stored.
  ASSERT_TRUE(ApplyAttributes(path, kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(Mode(path), 0444u);
  // A value is written only when system or archive has to change, and neither was set here.
  EXPECT_EQ(RawValue(path), "<none>");  // system and archive were off already

  ASSERT_TRUE(ApplyAttributes(path, kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(Attributes(path), kAttrReadOnly | kAttrArchive);
  // Zero clears read-only (the mode goes back to 0644) and clears archive in the stored value.
  ASSERT_TRUE(ApplyAttributes(path, 0));
  EXPECT_EQ(Attributes(path), kAttrNormal);
  EXPECT_EQ(Mode(path), 0644u);
}

TEST_F(FileAttributesTest, RefusedAttributesAreReportedNotFatal) {
  SKIP_WITHOUT_XATTRS();
  // Linux takes no user attributes on symbolic links.
  const std::string link = Path("link").string();
  ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
  const FsResult result = SetDosAttributes(link, kAttrSystem, kAttrSystem);
  // The result reads as false when it fails, and the Code carries the error.
  EXPECT_FALSE(result);
  EXPECT_NE(result.Code, 0);
  EXPECT_FALSE(ApplyAttributes(link, kAttrArchive));
  EXPECT_EQ(SetDosAttributes(Path("missing").string(), kAttrSystem, kAttrSystem).Code, ENOENT);
}

}  // namespace
}  // namespace palvero
