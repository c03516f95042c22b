// Listing of real directories: kinds, sizes, times with nanoseconds, link
// text, and that nothing is followed or opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/DirectoryListing.h"
#include "platform/FileAttributes.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// Adds two helpers to the sandbox fixture: a listing keyed by entry name, and a way to set one
// path's times without following a link.
class DirectoryListingTest : public test::Sandbox {
 protected:
  // Lists through ListDirectory and keys the entries by name; a name listed twice would collapse
  // into one map slot, so comparing the map's size with the vector's catches it.
  std::map<std::string, DirEntry> ListByName(const std::string& path) {
    std::vector<DirEntry> entries;
    FsResult result = ListDirectory(path, entries);
    EXPECT_TRUE(result.Ok()) << result.Message;
    std::map<std::string, DirEntry> byName;
    for (DirEntry& entry : entries) byName[entry.Name] = entry;
    EXPECT_EQ(byName.size(), entries.size()) << "a name was listed twice";
    return byName;
  }

  static void SetTimes(const std::filesystem::path& path, std::timespec modification, std::timespec access) {
    // utimensat takes the access time first and the modification time second, the reverse of this
    // helper's parameters; AT_SYMLINK_NOFOLLOW sets a link's own times, which the dangling-link
    // check depends on.
    std::timespec times[2] = {access, modification};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(DirectoryListingTest, ListsEveryKindWithoutFollowingOrOpening) {
  auto file = WriteFile("tree/data.bin", "12345");
  ::chmod(file.c_str(), 0640);
  // Nonzero nanoseconds in both times show that the listing keeps sub-second precision rather than
  // whole seconds only.
  SetTimes(file, {1700000000, 123456789}, {1700000100, 987654321});
  WriteFile("tree/folder/inner.txt", "not listed: only one level");
  // The target text is relative to the link's folder, so this link points at the real "folder"
  // beside it.
  ASSERT_EQ(::symlink("folder", Path("tree/to-folder").c_str()), 0);
  // The target does not exist and holds a space, so the link text must be read as written, never
  // resolved.
  ASSERT_EQ(::symlink("missing/target text", Path("tree/dangling").c_str()), 0);
  SetTimes(Path("tree/dangling"), {1600000000, 5}, {1600000000, 6});
  // A FIFO without a writer: opening it for reading would block the test.
  ASSERT_EQ(::mkfifo(Path("tree/pipe").c_str(), 0600), 0);

  auto entries = ListByName(Path("tree"));
  // Five entries: data.bin, folder, to-folder, dangling and pipe; inner.txt sits one level down
  // and is not counted.
  ASSERT_EQ(entries.size(), 5u);

  const DirEntry& data = entries.at("data.bin");
  EXPECT_EQ(data.Kind, EntryKind::File);
  EXPECT_EQ(data.Size, 5u);
  EXPECT_EQ(data.Mode & 07777, 0640u);
  EXPECT_EQ(data.ModificationTime.tv_sec, 1700000000);
  EXPECT_EQ(data.ModificationTime.tv_nsec, 123456789);
  EXPECT_EQ(data.AccessTime.tv_sec, 1700000100);
  EXPECT_EQ(data.AccessTime.tv_nsec, 987654321);
  EXPECT_TRUE(data.LinkTarget.empty());

  EXPECT_EQ(entries.at("folder").Kind, EntryKind::Directory);
  EXPECT_NE(entries.at("folder").Attributes & kAttrDirectory, 0u);

  const DirEntry& toFolder = entries.at("to-folder");
  EXPECT_EQ(toFolder.Kind, EntryKind::Symlink) << "a link to a folder must not be followed";
  EXPECT_EQ(toFolder.LinkTarget, "folder");
  EXPECT_NE(toFolder.Attributes & kAttrSymlink, 0u);
  // The directory bit stays clear because the link itself is described, not the folder it points
  // to.
  EXPECT_EQ(toFolder.Attributes & kAttrDirectory, 0u);

  const DirEntry& dangling = entries.at("dangling");
  EXPECT_EQ(dangling.Kind, EntryKind::Symlink);
  EXPECT_EQ(dangling.LinkTarget, "missing/target text");
  // A link's size is the length of its text: "missing/target text" is 19 bytes.
  EXPECT_EQ(dangling.Size, dangling.LinkTarget.size());
  EXPECT_EQ(dangling.ModificationTime.tv_sec, 1600000000) << "the link's own time, not a target's";
  EXPECT_EQ(dangling.ModificationTime.tv_nsec, 5);

  EXPECT_EQ(entries.at("pipe").Kind, EntryKind::Other);
  EXPECT_TRUE(S_ISFIFO(entries.at("pipe").Mode));
}

TEST_F(DirectoryListingTest, EmptyFolderListsNothing) {
  std::filesystem::create_directories(Path("empty"));
  std::vector<DirEntry> entries;
  EXPECT_TRUE(ListDirectory(Path("empty"), entries).Ok());
  EXPECT_TRUE(entries.empty()) << "\".\" and \"..\" are never listed";
}

// Long names fill the kernel's records far past one read of the directory,
// and one reader lists a second folder after the first: every name comes
// exactly once, with its own size, and nothing is carried over.
TEST_F(DirectoryListingTest, LargeFolderIsListedWholeAcrossReads) {
  const std::string padding(180, 'n');
  // Each name is the number i followed by 180 'n's, with i % 7 bytes of content; std::stoul stops
  // at the first 'n', so "13nnn…" gives 13 and an expected size of 6.
  for (int i = 0; i < 600; ++i) WriteFile("large/" + std::to_string(i) + padding, std::string(i % 7, 'x'));
  WriteFile("small/only.txt", "12");
  DirectoryReader reader;
  std::vector<std::string> names;
  DirEntry entry;
  ASSERT_TRUE(reader.Open(Path("large")).Ok());
  while (reader.Next(entry)) {
    names.push_back(entry.Name);
    EXPECT_EQ(entry.Size, std::stoul(entry.Name) % 7) << entry.Name;
  }
  ASSERT_TRUE(reader.Error().Ok()) << reader.Error().Message;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "a name was listed twice";
  EXPECT_EQ(names.size(), 600u);
  // Reopening the same reader must start fresh: only the one file of the small folder may come
  // back, with no leftovers from the large one.
  ASSERT_TRUE(reader.Open(Path("small")).Ok());
  ASSERT_TRUE(reader.Next(entry));
  EXPECT_EQ(entry.Name, "only.txt");
  EXPECT_FALSE(reader.Next(entry));
  EXPECT_TRUE(reader.Error().Ok());
}

TEST_F(DirectoryListingTest, FailuresCarryTheSystemError) {
  WriteFile("plain.txt", "x");
  std::filesystem::create_directories(Path("real"));
  ASSERT_EQ(::symlink("real", Path("link-to-real").c_str()), 0);
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {Path("missing").string(), ENOENT},
      {Path("plain.txt").string(), ENOTDIR},
      // O_DIRECTORY with O_NOFOLLOW: the kernel answers "not a directory".
      {Path("link-to-real").string(), ENOTDIR},
  };
  for (const Case& c : cases) {
    std::vector<DirEntry> entries;
    FsResult result = ListDirectory(c.path, entries);
    // Code carries the errno of the failed open; the plain file and the link both give ENOTDIR.
    EXPECT_EQ(result.Code, c.code) << c.path;
    EXPECT_FALSE(result.Message.empty()) << c.path;
  }
}

TEST_F(DirectoryListingTest, LinkAtTheListedPathIsFollowedOnlyWhenAsked) {
  WriteFile("real/a.txt", "a");
  ASSERT_EQ(::symlink("real", Path("root-link").c_str()), 0);
  std::vector<DirEntry> entries;
  // With followLinkAtPath the link given as the path is resolved, so the real folder's single file
  // is listed.
  ASSERT_TRUE(ListDirectory(Path("root-link"), entries, /*followLinkAtPath=*/true).Ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "a.txt");
}

TEST_F(DirectoryListingTest, ReusedEntryCarriesNothingOverFromTheLastOne) {
  // Many files and one link in one folder: whatever the listing order, a
  // file read into the entry that last held the link must not keep its text.
  for (int i = 0; i < 40; ++i) WriteFile("mixed/f" + std::to_string(i), std::string(i, 'x'));
  ASSERT_EQ(::symlink("some target", Path("mixed/link").c_str()), 0);
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(Path("mixed")).Ok());
  DirEntry entry;
  int files = 0;
  bool sawLink = false;
  // One DirEntry is reused across every call, so any field a file leaves unset would otherwise
  // still hold the link's values.
  while (reader.Next(entry)) {
    if (entry.Kind == EntryKind::Symlink) {
      sawLink = true;
      EXPECT_EQ(entry.LinkTarget, "some target");
      continue;
    }
    ++files;
    EXPECT_TRUE(entry.LinkTarget.empty()) << entry.Name;
    // Each file "fN" holds N bytes: "f12" gives substr(1) = "12" and an expected size of 12.
    EXPECT_EQ(entry.Size, std::stoul(entry.Name.substr(1))) << entry.Name;
    EXPECT_EQ(entry.Attributes & kAttrSymlink, 0u) << entry.Name;
  }
  EXPECT_TRUE(reader.Error().Ok()) << reader.Error().Message;
  EXPECT_EQ(files, 40);
  EXPECT_TRUE(sawLink);
}

TEST_F(DirectoryListingTest, NameFilterSelectsBeforeDescribing) {
  WriteFile("revs/a.doc", "current");
  WriteFile("revs/a.doc.pvbak1", "one");
  WriteFile("revs/a.doc.pvbak2", "two!");
  WriteFile("revs/b.doc.pvbak1", "other file");
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(Path("revs")).Ok());
  // The filter sees only the name, so a.doc and b.doc.pvbak1 are skipped and only the two a.doc
  // revisions are described.
  reader.SetNameFilter([](std::string_view name) { return name.starts_with("a.doc.pvbak"); });
  std::vector<std::string> names;
  DirEntry entry;
  while (reader.Next(entry)) names.push_back(entry.Name);
  ASSERT_TRUE(reader.Error().Ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.doc.pvbak1", "a.doc.pvbak2"}));
}

TEST_F(DirectoryListingTest, AttributesComeFromModeNameAndStoredBits) {
  auto locked = WriteFile("attrs/locked.txt", "r");
  ::chmod(locked.c_str(), 0444);
  WriteFile("attrs/.hidden", "h");
  auto stored = WriteFile("attrs/stored.txt", "s");
  std::string value = FormatDosAttrib(kAttrSystem | kAttrArchive);
  // Setting the extended attribute can fail where the file system has no support for it, so the
  // stored-bits checks below run only when it succeeded.
  bool xattrs = ::lsetxattr(stored.c_str(), kDosAttribName, value.data(), value.size(), 0) == 0;

  auto entries = ListByName(Path("attrs"));
  // Mode 0444 gives read-only, and a leading dot gives hidden; .hidden keeps its default writable
  // mode, so read-only must stay clear there.
  EXPECT_NE(entries.at("locked.txt").Attributes & kAttrReadOnly, 0u);
  EXPECT_NE(entries.at(".hidden").Attributes & kAttrHidden, 0u);
  EXPECT_EQ(entries.at(".hidden").Attributes & kAttrReadOnly, 0u);
  if (xattrs) {
    EXPECT_EQ(entries.at("stored.txt").Attributes & (kAttrSystem | kAttrArchive), kAttrSystem | kAttrArchive);
    DirectoryReader reader;
    ASSERT_TRUE(reader.Open(Path("attrs")).Ok());
    // With stored attributes switched off, System and Archive must no longer appear even though
    // the attribute is still on the file.
    reader.SetReadDosAttributes(false);
    DirEntry entry;
    while (reader.Next(entry)) {
      if (entry.Name == "stored.txt") {
        EXPECT_EQ(entry.Attributes & (kAttrSystem | kAttrArchive), 0u);
      }
    }
  }
}

TEST_F(DirectoryListingTest, StatEntryDescribesOnePath) {
  WriteFile("one/file.txt", "abc");
  ASSERT_EQ(::symlink("file.txt", Path("one/alias").c_str()), 0);

  DirEntry entry;
  // Without following, the link is described as itself: its name is the last path part and its
  // text is kept.
  ASSERT_TRUE(StatEntry(Path("one/alias").string(), entry).Ok());
  EXPECT_EQ(entry.Name, "alias");
  EXPECT_EQ(entry.Kind, EntryKind::Symlink);
  EXPECT_EQ(entry.LinkTarget, "file.txt");

  // Following resolves to file.txt, whose three bytes become the size, and the link text is
  // cleared.
  ASSERT_TRUE(StatEntry(Path("one/alias").string(), entry, /*followLinks=*/true).Ok());
  EXPECT_EQ(entry.Kind, EntryKind::File);
  EXPECT_EQ(entry.Size, 3u);
  EXPECT_TRUE(entry.LinkTarget.empty());

  // A trailing slash still yields the last real component, "one", as the name.
  ASSERT_TRUE(StatEntry(Path("one").string() + "/", entry).Ok());
  EXPECT_EQ(entry.Name, "one");
  EXPECT_EQ(entry.Kind, EntryKind::Directory);

  // A missing path reports ENOENT through the returned code.
  EXPECT_EQ(StatEntry(Path("one/none").string(), entry).Code, ENOENT);
}

}  // namespace
}  // namespace palvero
