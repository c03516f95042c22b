// Directory listings of the run: which entries each mode keeps, the
// revision-name rule, links as entries of their own, unsupported file types
// set apart, the root that is a link, and stops.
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

// Maps each entry's name to the entry; a repeated name keeps the last entry, and the pointers stay
// valid only while the list lives.
std::map<std::string, const TFileInfo*> ByName(const TFileInfoList& list) {
  std::map<std::string, const TFileInfo*> names;
  for (const auto& entry : list) names[entry->Name] = entry.get();
  return names;
}

// Sorted, so comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> Names(const TFileInfoList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->Name);
  std::sort(names.begin(), names.end());
  return names;
}

// The cases show the rule: ".pvbak" in any case, then any non-digits, then digits that end the
// name and give a number above 0; "pvbak3" without a dot, a trailing letter or ".txt", 0 and a
// value as large as "99999999999" all give 0, and leading zeros are allowed ("007" is 7).
TEST(RevisionNameTest, FollowsTheRevisionNameRule) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"a.doc.pvbak1", 1},   {"a.doc.pvbak2", 2},       {"a.doc.PVBAK12", 12}, {"a.doc.pvbakx4", 4},
      {"a.doc.pvbak-_7", 7}, {"a.doc.pvbak0", 0},       {"a.doc.pvbak", 0},    {"a.doc.pvbakx", 0},
      {"a.doc.pvbak2a", 0},  {"a.doc.pvbak2.txt", 0},   {"a.doc", 0},          {"pvbak3", 0},
      {".pvbak5", 5},        {"a.pvbak99999999999", 0}, {"a.pvbak007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(TSyncImpl::RevisionNumber(c.name), c.number) << c.name;
  // RevisionName appends ".pvbak" and the number to the path it is given.
  EXPECT_EQ(TSyncImpl::RevisionName("/d/a.doc", 3), "/d/a.doc.pvbak3");
}

using ScanDirectoryTest = SyncImplFixture;

TEST_F(ScanDirectoryTest, FolderScanKeepsFoldersAndFilesButNoRevisions) {
  WriteFile("d/a.doc", "12345");
  WriteFile("d/a.doc.pvbak2", "rev");
  WriteFile("d/b.PvBaK1", "rev");
  WriteFile("d/a.doc.pvbak0", "plain");
  WriteFile("d/a.doc.pvbak", "plain");
  WriteFile("d/.hidden", "h");
  WriteFile("d/ro.txt", "r");
  fs::permissions(P("d/ro.txt"), fs::perms(0444));
  fs::create_directory(Path("d/sub"));
  // Files with a revision number are dropped from a folder scan, while "pvbak0", a bare ".pvbak"
  // and every folder, whatever its name, are kept.
  fs::create_directory(Path("d/folder.pvbak1"));  // folders are never revisions
  // The second time is the write time; LastWriteTime keeps it down to the nanoseconds given here.
  SetTimes(P("d/a.doc"), {1600000000, 5}, {1650000000, 123456700});

  TFileInfoList list;
  ASSERT_TRUE(Sync().ScanDirectory(list, P("d"), true, smFolder, "Scan source folder: d"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{".hidden", "a.doc", "a.doc.pvbak", "a.doc.pvbak0",
                                                   "folder.pvbak1", "ro.txt", "sub"}));
  auto entries = ByName(list);
  const TFileInfo& file = *entries["a.doc"];
  EXPECT_EQ(file.Size, 5u);
  EXPECT_EQ(file.LastWriteTime, FileTimeFromUnix({1650000000, 123456700}));
  EXPECT_TRUE(file.HasFlag(fmExists));
  EXPECT_TRUE(file.HasFlag(fmIsSource));
  // A file with no other attribute reports faNormal.
  EXPECT_EQ(file.GetAttributes(), faNormal);
  EXPECT_TRUE(entries["sub"]->IsDirectory());
  EXPECT_EQ(entries["sub"]->Size, 0u);
  // faReadOnly comes from the 0444 permissions, and faHidden from the name's leading dot.
  EXPECT_TRUE(entries["ro.txt"]->HasFlag(faReadOnly));
  EXPECT_TRUE(entries[".hidden"]->HasFlag(faHidden));

  // The target side is not marked as source.
  TFileInfoList target;
  // The third argument false marks the target side, so no entry carries fmIsSource.
  ASSERT_TRUE(Sync().ScanDirectory(target, P("d"), false, smFolder, "Scan target folder: d"));
  for (const auto& entry : target) EXPECT_FALSE(entry->HasFlag(fmIsSource)) << entry->Name;
  EXPECT_TRUE(Errors().empty());
}

// Links are listed without being followed: the size of each is the length of its target text, so
// file-link has 8 for "real.txt" and dir-link the length of the absolute path to "outside". The
// pipe goes by name into the unsupported list, not into the entries.
TEST_F(ScanDirectoryTest, LinksAreEntriesAndOtherTypesAreSetApart) {
  WriteFile("d/real.txt", "data");
  fs::create_directory(Path("outside"));
  WriteFile("outside/secret.txt", "s");
  fs::create_symlink("real.txt", Path("d/file-link"));
  fs::create_directory_symlink(Path("outside"), Path("d/dir-link"));
  ASSERT_EQ(::mkfifo(P("d/pipe").c_str(), 0600), 0);
  SetTimes(P("d/file-link"), {1500000000, 0}, {1510000000, 42});

  TFileInfoList list;
  std::vector<std::string> unsupported;
  ASSERT_TRUE(Sync().ScanDirectory(list, P("d"), true, smFolder, "Scan source folder: d", &unsupported));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"dir-link", "file-link", "real.txt"}));
  EXPECT_EQ(unsupported, std::vector<std::string>{"pipe"});
  auto entries = ByName(list);
  const TFileInfo& fileLink = *entries["file-link"];
  EXPECT_TRUE(fileLink.IsSymlink());
  EXPECT_FALSE(fileLink.IsDirectory());
  EXPECT_EQ(fileLink.Size, std::string("real.txt").size());
  EXPECT_EQ(fileLink.LastWriteTime, FileTimeFromUnix({1510000000, 0}));  // the link's own time (100 ns units)
  const TFileInfo& dirLink = *entries["dir-link"];
  EXPECT_TRUE(dirLink.IsSymlink());
  EXPECT_FALSE(dirLink.IsDirectory());  // never descended into
  EXPECT_EQ(dirLink.Size, P("outside").size());
}

TEST_F(ScanDirectoryTest, RootMayBeALinkOnlyWhenAskedToFollowIt) {
  WriteFile("real/a.txt", "a");
  fs::create_directory_symlink(Path("real"), Path("root-link"));
  TFileInfoList list;
  // Without the follow flag a root that is a link fails with one error, and that error ends with
  // the action text after the closing ")" of its prefix.
  EXPECT_FALSE(Sync().ScanDirectory(list, P("root-link"), true, smFolder, "Scan source folder: l"));
  EXPECT_EQ(list.Count(), 0);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(") Scan source folder: l"), std::string::npos);
  EXPECT_TRUE(
      Sync().ScanDirectory(list, P("root-link"), true, smFolder, "Scan source folder: l", nullptr, true));
  EXPECT_EQ(Names(list), std::vector<std::string>{"a.txt"});
}

// The revision scan lists names made of the file's name plus a revision suffix with a number above
// 0; the file's name must match in case ("A.DOC.pvbak5" is left out) while the suffix may be in
// any case, and the file itself is never listed.
TEST_F(ScanDirectoryTest, RevisionScanListsTheRevisionsOfOneFile) {
  for (const char* name :
       {"a.doc", "a.doc.pvbak1", "a.doc.pvbak3", "a.doc.PVBAK2", "a.doc.pvbakx4", "a.doc.pvbak0",
        "a.doc.pvbak", "a.doc.pvbak2a", "b.doc.pvbak1", "a.docx.pvbak1", "xa.doc.pvbak1", "A.DOC.pvbak5"})
    WriteFile(std::string("d/") + name, name);
  TFileInfoList list;
  ASSERT_TRUE(Sync().ScanDirectory(list, P("d/a.doc"), false, smRevisions, "Scan for revisions of file: a"));
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"a.doc.PVBAK2", "a.doc.pvbak1", "a.doc.pvbak3", "a.doc.pvbakx4"}));

  // A folder that does not exist holds no revisions: an empty success.
  TFileInfoList none;
  EXPECT_TRUE(
      Sync().ScanDirectory(none, P("nowhere/a.doc"), false, smRevisions, "Scan for revisions of file: n"));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(Errors().empty());
}

// The purge mode drops nothing, revisions and folders included, and LastWriteTime carries the
// access time, the first time given to SetTimes.
TEST_F(ScanDirectoryTest, PurgeScanKeepsEverythingWithAccessTimes) {
  WriteFile("del/a.txt", "a");
  WriteFile("del/a.txt.pvbak1", "r");
  fs::create_directory(Path("del/sub"));
  SetTimes(P("del/a.txt"), {1400000000, 0}, {1650000000, 0});
  TFileInfoList list;
  ASSERT_TRUE(Sync().ScanDirectory(list, P("del"), false, smPurge, "Scan deletion folder: del"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "a.txt.pvbak1", "sub"}));
  EXPECT_EQ(ByName(list)["a.txt"]->LastWriteTime, FileTimeFromUnix({1400000000, 0}));
}

// With a stop already requested the scan returns false, adds no entries and records no error.
TEST_F(ScanDirectoryTest, StoppedRunFailsWithoutErrorAndAppendsNothing) {
  WriteFile("d/a.txt", "a");
  Run().RequestStop();
  TFileInfoList list;
  EXPECT_FALSE(Sync().ScanDirectory(list, P("d"), true, smFolder, "Scan source folder: d"));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(Errors().empty());
}

// The scan appends its entries and never clears what the list already holds.
TEST_F(ScanDirectoryTest, AppendsToWhatTheListHolds) {
  WriteFile("d/a.txt", "a");
  TFileInfoList list;
  list.Add(std::make_unique<TFileInfo>("earlier", 0, 0, 0));
  ASSERT_TRUE(Sync().ScanDirectory(list, P("d"), true, smFolder, "Scan source folder: d"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "earlier"}));
}

}  // namespace
}  // namespace palvero
