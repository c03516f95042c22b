// The scan tree: pairing of the two listings (letter case, folders against
// files, one side holding names that differ only in case), the order of the
// children, and the classification of a real folder pair: filters,
// subfolders left out, revision names, special files, listing failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "engine/Pairing.h"
#include "engine/SyncItem.h"
#include "model/FolderPair.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::Snapshot;
using test::TSyncHarness;

// ---- Pairing ------------------------------------------------------------------------------------

// Entries written as "name" for a file and "name/" for a folder.
TEnhObjectList<TFileInfo> Listing(const std::vector<std::string>& names, bool source) {
  TEnhObjectList<TFileInfo> list;
  for (std::string name : names) {
    const bool folder = !name.empty() && name.back() == '/';
    if (folder) name.pop_back();
    auto entry = std::make_unique<TFileInfo>(name, folder ? uint32_t{faDirectory} : 0u, 1, 0);
    entry->SetFlag(fmIsSource, source);
    list.Add(std::move(entry));
  }
  return list;
}

// A child as "source|target", "-" for a missing side, "*" after a pair
// whose names differ in case (not SameNameCase).
std::string Describe(const TEntryPair& pair) {
  const auto side = [](const std::unique_ptr<TFileInfo>& entry) {
    if (!entry) return std::string("-");
    return entry->Name.Str() + (entry->IsDirectory() ? "/" : "");
  };
  std::string text = side(pair.Source) + "|" + side(pair.Target);
  if (pair.Source && pair.Target) {
    EXPECT_TRUE(pair.Source->HasFlag(fmMatched) && pair.Target->HasFlag(fmMatched)) << text;
    if (!pair.Source->HasFlag(fmSameNameCase)) text += "*";
    EXPECT_EQ(pair.Source->HasFlag(fmSameNameCase), pair.Target->HasFlag(fmSameNameCase)) << text;
  } else {
    const auto& only = pair.Source ? pair.Source : pair.Target;
    EXPECT_FALSE(only->HasFlag(fmMatched)) << text;
  }
  return text;
}

struct PairingCase {
  const char* Name;
  std::vector<std::string> Source, Target;
  std::vector<std::string> Expected;  // children in order
};

template <size_t N>
void ExpectPairs(const PairingCase (&cases)[N], bool foldCase) {
  for (const PairingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEnhObjectList<TFileInfo> source = Listing(c.Source, true);
    TEnhObjectList<TFileInfo> target = Listing(c.Target, false);
    std::vector<std::string> children;
    for (const TEntryPair& pair : PairEntries(source, target, foldCase)) children.push_back(Describe(pair));
    EXPECT_EQ(children, c.Expected);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(target.Count(), 0);
  }
}

TEST(Pairing, ListingsBecomeChildrenInOrder) {
  const PairingCase cases[] = {
      {"equal names", {"a.txt"}, {"a.txt"}, {"a.txt|a.txt"}},
      {"names differing in case pair, marked for a rename",
       {"Readme.TXT"},
       {"README.txt"},
       {"Readme.TXT|README.txt*"}},
      // A folder sorts before a file; a file never pairs with a folder.
      {"file against folder of the same name", {"x"}, {"x/"}, {"x|-", "-|x/"}},
      // The exact name wins even when the other spelling is listed first;
      // the second spelling is a file of its own.
      {"two spellings in the source, one in the target",
       {"A.txt", "a.txt"},
       {"a.txt"},
       {"A.txt|-", "a.txt|a.txt"}},
      {"two spellings on both sides", {"a.txt", "A.txt"}, {"A.txt", "a.txt"}, {"a.txt|a.txt", "A.txt|A.txt"}},
      // Neither spelling is exact: the first listed takes the partner.
      {"two spellings against a third", {"a.txt", "A.txt"}, {"A.TXT"}, {"a.txt|A.TXT*", "A.txt|-"}},
      {"two spellings in the larger target", {"b"}, {"B", "b", "c"}, {"-|B", "b|b", "-|c"}},
      // The larger side is walked in listing order, the rest of the other
      // side follows sorted: folders first, then names ignoring case.
      {"unpaired entries of the smaller side come sorted",
       {"c", "B", "a", "D/"},
       {"v", "w", "x", "y", "z"},
       {"-|v", "-|w", "-|x", "-|y", "-|z", "D/|-", "a|-", "B|-", "c|-"}},
      {"target walked when larger", {"m"}, {"n", "m", "o"}, {"-|n", "m|m", "-|o"}},
      {"folders pair like files", {"Docs/", "docs"}, {"DOCS/"}, {"Docs/|DOCS/*", "docs|-"}},
      {"the same order, then another spelling", {"a", "B"}, {"a", "b"}, {"a|a", "B|b*"}},
      {"empty sides", {}, {}, {}},
  };
  ExpectPairs(cases, true);
}

// On a case-sensitive file system only names equal byte for byte pair,
// wherever each side lists them.
TEST(Pairing, CaseSensitiveListingsPairOnlyEqualNames) {
  const PairingCase cases[] = {
      {"names differing in case stay apart",
       {"Readme.TXT"},
       {"README.txt"},
       {"Readme.TXT|-", "-|README.txt"}},
      {"equal names in another listing order", {"c", "a", "b"}, {"b", "c", "a"}, {"c|c", "a|a", "b|b"}},
      // Sides listed in the same order pair by position as far as they
      // agree; what follows pairs wherever it is.
      {"the same order as far as it goes",
       {"a", "b", "c", "d"},
       {"a", "b", "d", "x", "c"},
       {"a|a", "b|b", "d|d", "-|x", "c|c"}},
      {"the same order with one more in the walked side", {"a", "b", "c"}, {"a", "b"}, {"a|a", "b|b", "c|-"}},
      {"the same name first but another kind", {"x", "y"}, {"x/", "y"}, {"x|-", "y|y", "-|x/"}},
      {"file against folder of the same name", {"x"}, {"x/"}, {"x|-", "-|x/"}},
      {"two spellings on both sides", {"a.txt", "A.txt"}, {"A.txt", "a.txt"}, {"a.txt|a.txt", "A.txt|A.txt"}},
      {"another spelling in the larger target", {"m"}, {"n", "M", "m"}, {"-|n", "-|M", "m|m"}},
      {"unpaired entries of the smaller side come sorted",
       {"c", "B", "a", "D/", "w"},
       {"v", "w", "x", "y", "z", "e"},
       {"-|v", "w|w", "-|x", "-|y", "-|z", "-|e", "D/|-", "a|-", "B|-", "c|-"}},
  };
  ExpectPairs(cases, false);
}

TEST(Pairing, EntryOrderPutsFoldersFirstAndIgnoresCase) {
  const TFileInfo folder("zeta", faDirectory, 0, 0), file("alpha", 0, 0, 0);
  EXPECT_LT(CompareEntryOrder(folder, file), 0);
  const TFileInfo lower("abc", 0, 0, 0), upper("ABD", 0, 0, 0), prefix("ab", 0, 0, 0);
  EXPECT_LT(CompareEntryOrder(lower, upper), 0);
  EXPECT_LT(CompareEntryOrder(prefix, lower), 0);
  // Total order: spellings of one name are still told apart.
  const TFileInfo a("a.txt", 0, 0, 0), b("A.txt", 0, 0, 0);
  EXPECT_NE(CompareEntryOrder(a, b), 0);
  EXPECT_EQ(CompareEntryOrder(a, b), -CompareEntryOrder(b, a));
}

// ---- Classification of a real folder pair ------------------------------------------------------

class SyncTree : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    harness_ = std::make_unique<TSyncHarness>(Path("log/run.log"));
  }
  std::string Src(const std::string& rel = "") const { return (Path("src") / rel).string(); }
  std::string Tgt(const std::string& rel = "") const { return (Path("tgt") / rel).string(); }
  bool HasLine(const std::string& line) const {
    const std::vector<std::string> lines = harness_->LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int CountLinesStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : harness_->LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<TSyncHarness> harness_;
};

TEST_F(SyncTree, SameSideSpellingsStayApartAndNothingIsRenamed) {
  MakeFile(Src("a.txt"), "lower", 1700000000);
  MakeFile(Src("A.txt"), "upper", 1700000000);
  MakeFile(Tgt("a.txt"), "lower", 1700000000);
  harness_->Run(Src(), Tgt());
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
  EXPECT_EQ(CountLinesStartingWith("Rename"), 0);
  EXPECT_EQ(harness_->Stat.Files[skAdded], 1);
  EXPECT_EQ(harness_->Stat.Files[skSkipped], 1);
}

TEST_F(SyncTree, OtherLetterCaseInTheTargetIsRenamedWhereTheFileSystemFoldsCase) {
  harness_->FoldCase = true;
  MakeFile(Src("Readme.TXT"), "same", 1700000000);
  MakeFile(Tgt("README.txt"), "same", 1700000000);
  harness_->Run(Src(), Tgt());
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
  EXPECT_TRUE(HasLine("Rename target file: " + Tgt("README.txt") + " => Readme.TXT"));
  EXPECT_EQ(harness_->Stat.Files[skUpdated], 1);
  EXPECT_EQ(harness_->Stat.Folders[skUpdated], 1);  // the root: a child changed
}

// The file cannot be copied over the folder in the first run (an error),
// the folder is removed after its children; the second run adds the file.
TEST_F(SyncTree, FileAndFolderOfTheSameNameAreTwoNodes) {
  harness_->SetMode(smOneway, kAllSyncDetails);
  MakeFile(Src("x"), "file", 1700000000);
  MakeFile(Tgt("x/inner.txt"), "old", 1700000000);
  harness_->Run(Src(), Tgt());
  EXPECT_EQ(harness_->Stat.Errors, 1);
  EXPECT_FALSE(fs::exists(Tgt("x")));
  EXPECT_TRUE(HasLine("Remove target folder: " + Tgt("x")));
  harness_->Run(Src(), Tgt());
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
}

TEST_F(SyncTree, SubfoldersLeftOutAreExcludedWithTheirReason) {
  MakeFile(Src("top.txt"), "t", 1700000000);
  MakeFile(Src("Docs/deep/a.txt"), "a", 1700000000);
  MakeFile(Tgt("Old/b.txt"), "b", 1700000000);
  harness_->SetMode(smOneway, kAllSyncDetails);
  harness_->Run(Src(), Tgt(), false);
  EXPECT_TRUE(fs::exists(Tgt("top.txt")));
  EXPECT_FALSE(fs::exists(Tgt("Docs")));
  EXPECT_TRUE(fs::exists(Tgt("Old/b.txt")));  // not deleted: not even looked at
  EXPECT_TRUE(HasLine("Exclude source folder (-sub): " + Src("Docs")));
  EXPECT_TRUE(HasLine("Exclude target folder (-sub): " + Tgt("Old")));
  // Nothing below the first level was listed.
  EXPECT_EQ(CountLinesStartingWith("Scan source folder: "), 1);
  const TExecStat& s = harness_->Stat;
  EXPECT_EQ(s.Folders[skTotal], 3);  // the root and both first-level folders
  EXPECT_EQ(s.Folders[skExcluded], 2);
  EXPECT_EQ(s.Files[skTotal], 1);
}

TEST_F(SyncTree, FiltersExcludeAndAreLogged) {
  auto filter = std::make_unique<TFileFilter>();
  filter->Names = {"*.tmp"};
  harness_->Filters.Add(std::move(filter));
  auto folders = std::make_unique<TFolderFilter>();
  folders->Names = {"/cache"};
  harness_->Filters.Add(std::move(folders));
  MakeFile(Src("keep.txt"), "k", 1700000000);
  MakeFile(Src("junk.tmp"), "j", 1700000000);
  MakeFile(Src("cache/c.txt"), "c", 1700000000);
  MakeFile(Src("sub/cache/d.txt"), "d", 1700000000);  // not anchored at the pair's folder
  harness_->Run(Src(), Tgt());
  EXPECT_TRUE(fs::exists(Tgt("keep.txt")));
  EXPECT_TRUE(fs::exists(Tgt("sub/cache/d.txt")));
  EXPECT_FALSE(fs::exists(Tgt("junk.tmp")));
  EXPECT_FALSE(fs::exists(Tgt("cache")));
  EXPECT_TRUE(HasLine("Exclude source file (-name): " + Src("junk.tmp")));
  EXPECT_TRUE(HasLine("Exclude source folder (-name): " + Src("cache")));
  EXPECT_EQ(harness_->Stat.Files[skExcluded], 1);
  EXPECT_EQ(harness_->Stat.Folders[skExcluded], 1);
}

TEST_F(SyncTree, RevisionNamesAreNeverListed) {
  MakeFile(Src("a.doc"), "current", 1700000000);
  MakeFile(Src("a.doc.pvbak2"), "revision", 1700000000);
  MakeFile(Src("a.doc.pvbak0"), "not a revision", 1700000000);
  MakeFile(Src("a.doc.pvbak"), "not a revision either", 1700000000);
  MakeFile(Tgt("b.doc.PVBAK1"), "target revision", 1700000000);
  harness_->SetMode(smOneway, kAllSyncDetails);
  harness_->Run(Src(), Tgt());
  EXPECT_TRUE(fs::exists(Tgt("a.doc")));
  EXPECT_TRUE(fs::exists(Tgt("a.doc.pvbak0")));
  EXPECT_TRUE(fs::exists(Tgt("a.doc.pvbak")));
  EXPECT_FALSE(fs::exists(Tgt("a.doc.pvbak2")));
  EXPECT_TRUE(fs::exists(Tgt("b.doc.PVBAK1")));  // neither deleted
  EXPECT_EQ(harness_->Stat.Files[skTotal], 3);
}

// FIFOs are only looked at: skipped and logged, never opened, never
// replaced, and a file of the same name on the other side is left alone.
TEST_F(SyncTree, SpecialFilesAreSkipped) {
  fs::create_directories(Src());
  fs::create_directories(Tgt());
  ASSERT_EQ(::mkfifo(Src("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Tgt("other").c_str(), 0644), 0);
  MakeFile(Src("other"), "would block on a FIFO", 1700000000);
  MakeFile(Src("plain.txt"), "p", 1700000000);
  harness_->SetMode(smOneway, kAllSyncDetails);
  harness_->Run(Src(), Tgt());
  EXPECT_FALSE(fs::exists(Tgt("pipe")));
  EXPECT_TRUE(fs::is_fifo(Tgt("other")));
  EXPECT_TRUE(fs::exists(Tgt("plain.txt")));
  EXPECT_TRUE(HasLine("Skip source file: " + Src("pipe")));
  EXPECT_TRUE(HasLine("Skip source file: " + Src("other")));
  EXPECT_TRUE(HasLine("Skip target file: " + Tgt("other")));
  EXPECT_EQ(harness_->Stat.Files[skSkipped], 2);
  EXPECT_EQ(harness_->Stat.Files[skTotal], 3);
  EXPECT_EQ(harness_->Stat.Errors, 0);
}

// Creates `levels` nested folders of long names below `base` with the
// *at calls, since their full paths grow past what path calls accept.
void MakeDeepFolders(const std::string& base, const std::string& name, int levels) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

// Removes such a chain from the bottom up, also through the *at calls.
void RemoveDeepFolders(const std::string& base, const std::string& name, int levels) {
  std::vector<int> fds{::open(base.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < levels - 1 && fds.back() >= 0; ++i)
    fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  for (size_t i = fds.size(); i-- > 0;) {
    if (fds[i] >= 0) {
      ::unlinkat(fds[i], name.c_str(), AT_REMOVEDIR);
      ::close(fds[i]);
    }
  }
}

// A folder whose path is too long for the system cannot be listed: it is
// ScanFailed, counted neither Updated nor Skipped, and its parent goes on.
TEST_F(SyncTree, ListingFailureMarksTheFolderScanFailed) {
  const std::string name(200, 'd');
  // The first level whose path reaches PATH_MAX; its parent is still usable.
  const size_t step = name.size() + 1;
  const int levels = static_cast<int>((PATH_MAX - Src().size() + step - 1) / step);
  fs::create_directories(Src());
  MakeDeepFolders(Src(), name, levels);
  MakeFile(Src("ok.txt"), "fine", 1700000000);
  harness_->Run(Src(), Tgt());
  RemoveDeepFolders(Src(), name, levels);
  RemoveDeepFolders(Tgt(), name, levels);
  EXPECT_TRUE(fs::exists(Tgt("ok.txt")));
  const TExecStat& s = harness_->Stat;
  EXPECT_GE(s.Errors, 1);
  // Every folder but the one that failed ends Added; the root Updated.
  EXPECT_EQ(s.Folders[skTotal], levels + 1);
  EXPECT_EQ(s.Folders[skAdded], levels - 1);
  EXPECT_EQ(s.Folders[skUpdated], 1);
  EXPECT_EQ(s.Folders[skSkipped], 0);
  EXPECT_EQ(s.Folders[skPending], 0);
}

}  // namespace
}  // namespace palvero
