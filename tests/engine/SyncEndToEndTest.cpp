// Whole folder pairs synchronized on real trees: each story builds a source
// and a target, runs the pair with some options and compares the trees,
// the statistics and the log afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "model/CommonFunc.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::CopyTree;
using test::MakeFile;
using test::SetMtime;
using test::Snapshot;
using test::TSyncHarness;
using test::TTree;

constexpr int64_t T0 = 1600000000;  // older
constexpr int64_t T1 = 1700000000;  // newer

// A source with files of several modes, nested and empty folders, links
// (one dangling), and a target that is out of date in every way: older
// contents, another link text, stale files and folders, a name in another
// letter case.
void BuildRichPair(const fs::path& base) {
  const fs::path src = base / "src", tgt = base / "tgt";
  MakeFile(src / "a.txt", "alpha", T1);
  MakeFile(src / "bin/run.sh", "#!/bin/sh\necho hi\n", T1 + 5);
  fs::permissions(src / "bin/run.sh", fs::perms(0755));
  MakeFile(src / "Docs/readme.md", "read me", T1 + 10);
  fs::permissions(src / "Docs/readme.md", fs::perms(0600));
  MakeFile(src / "Docs/deep/note.txt", "deep note", T1 + 20);
  MakeFile(src / "Same.txt", "identical", T1);
  fs::create_directories(src / "empty");
  fs::create_symlink("a.txt", src / "link-to-a");
  SetMtime(src / "link-to-a", T1);
  fs::create_symlink("missing/file", src / "dangling");
  SetMtime(src / "dangling", T1);

  MakeFile(tgt / "a.txt", "old alpha", T0);
  MakeFile(tgt / "Docs/README.md", "old", T0);
  MakeFile(tgt / "stale.txt", "stale", T0);
  MakeFile(tgt / "old-dir/sub/x.txt", "x", T0);
  MakeFile(tgt / "same.TXT", "identical", T1);
  fs::create_symlink("b.txt", tgt / "link-to-a");
  SetMtime(tgt / "link-to-a", T0);
}

class SyncEndToEnd : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    harness_ = std::make_unique<TSyncHarness>(Path("log/run.log"));
    harness_->SetMode(smOneway, kAllSyncDetails);
  }
  fs::path Src(const std::string& rel = "") const { return rel.empty() ? Path("src") : Path("src") / rel; }
  fs::path Tgt(const std::string& rel = "") const { return rel.empty() ? Path("tgt") : Path("tgt") / rel; }
  void Run() { harness_->Run(Src(), Tgt()); }
  int LinesStartingWith(const TSyncHarness& harness, const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : harness.LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  bool HasLine(const std::string& line) const {
    const std::vector<std::string> lines = harness_->LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static void ExpectNothingPending(const TExecStat& s) {
    EXPECT_EQ(s.Folders[skPending], 0);
    EXPECT_EQ(s.Files[skPending], 0);
    EXPECT_EQ(s.Bytes[skPending], 0);
  }
  static void ExpectSameCounts(const TExecStat& a, const TExecStat& b) {
    EXPECT_EQ(a.Folders, b.Folders);
    EXPECT_EQ(a.Files, b.Files);
    EXPECT_EQ(a.Bytes, b.Bytes);
    EXPECT_EQ(a.Errors, b.Errors);
    EXPECT_EQ(a.Warnings, b.Warnings);
  }

  std::unique_ptr<TSyncHarness> harness_;
};

TEST_F(SyncEndToEnd, OneWayWithAllDetailsMakesTheTargetEqual) {
  harness_->FoldCase = true;  // for the rename of same.TXT
  BuildRichPair(Root());
  Run();
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  EXPECT_EQ(harness_->Stat.Warnings, 0);
  ExpectNothingPending(harness_->Stat);
  EXPECT_TRUE(HasLine("Rename target file: " + (Tgt() / "same.TXT").string() + " => Same.txt"));
  EXPECT_TRUE(HasLine("Delete target file: " + (Tgt() / "old-dir/sub/x.txt").string()));
  EXPECT_TRUE(HasLine("Remove target folder: " + (Tgt() / "old-dir").string()));
  // A second run finds nothing to do.
  harness_->ResetStat();
  Run();
  const TExecStat& s = harness_->Stat;
  for (int kind : {skAdded, skUpdated, skDeleted}) {
    EXPECT_EQ(s.Files[kind], 0) << kind;
    EXPECT_EQ(s.Folders[kind], 0) << kind;
  }
  EXPECT_EQ(s.Files[skSkipped], 7);
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
}

TEST_F(SyncEndToEnd, BidirectionalCopiesBothWaysAndNeverDeletes) {
  harness_->SetMode(smBidirectional, kAllSyncDetails);  // DeleteSingle is dropped
  MakeFile(Src("only-src.txt"), "s", T1);
  MakeFile(Src("both.txt"), "source is newer", T1);
  MakeFile(Src("tnewer.txt"), "old", T0);
  MakeFile(Tgt("only-tgt/inner.txt"), "t", T1);
  MakeFile(Tgt("both.txt"), "old", T0);
  MakeFile(Tgt("tnewer.txt"), "target is newer", T1);
  Run();
  const TTree source = Snapshot(Src());
  EXPECT_EQ(source, Snapshot(Tgt()));
  EXPECT_EQ(source.at("both.txt").Content, "source is newer");
  EXPECT_EQ(source.at("tnewer.txt").Content, "target is newer");
  EXPECT_EQ(source.at("only-tgt/inner.txt").Content, "t");
  EXPECT_EQ(source.count("only-src.txt"), 1u);
  EXPECT_EQ(harness_->Stat.Files[skDeleted], 0);
  EXPECT_EQ(harness_->Stat.Files[skAdded], 2);
  EXPECT_EQ(harness_->Stat.Files[skUpdated], 2);
}

TEST_F(SyncEndToEnd, RestoreBringsTheTargetBackEvenWhenItIsNewer) {
  harness_->SetMode(smRestore, kAllSyncDetails);  // "Restore Exactly"
  MakeFile(Src("a.txt"), "good", T0);
  MakeFile(Src("keep/b.txt"), "b", T0);
  MakeFile(Tgt("a.txt"), "broken later", T1);
  MakeFile(Tgt("extra.txt"), "e", T1);
  Run();
  EXPECT_EQ(Snapshot(Tgt()), Snapshot(Src()));
  EXPECT_EQ(harness_->Stat.Warnings, 0);
}

// Without a record of an earlier run (the harness keeps none) the
// advanced kind copies both ways, deletes nothing and keeps both versions
// of a file that differs: the newer under its name, the older as a
// conflict copy, on both sides.
TEST_F(SyncEndToEnd, AdvancedBidirectionalFirstRunAddsBothWaysAndKeepsBothVersions) {
  harness_->SetMode(smAdvBidirectional, kAllSyncDetails);
  MakeFile(Src("only-src.txt"), "s", T1);
  MakeFile(Src("both.txt"), "new", T1);
  MakeFile(Tgt("both.txt"), "old", T0);
  MakeFile(Tgt("dir/t.txt"), "t", T0);
  Run();
  const TTree source = Snapshot(Src());
  EXPECT_EQ(Snapshot(Tgt()), source);
  EXPECT_EQ(source.at("both.txt").Content, "new");
  EXPECT_EQ(source.at("only-src.txt").Content, "s");
  EXPECT_EQ(source.at("dir/t.txt").Content, "t");
  int copies = 0;
  for (const auto& [path, entry] : source) {
    if (path.rfind("both.conflict-", 0) != 0) continue;
    ++copies;
    EXPECT_EQ(entry.Content, "old");
    EXPECT_EQ(entry.MtimeSec, T0);
  }
  EXPECT_EQ(copies, 1);
  const TExecStat& s = harness_->Stat;
  EXPECT_EQ(s.Files[skDeleted], 0);
  EXPECT_EQ(s.Errors, 0);
  EXPECT_EQ(s.Warnings, 2);  // the first run, the conflict
  EXPECT_TRUE(HasLine("Warning: Conflict (file changed on both sides): " + Src("both.txt").string() +
                      " <=> " + Tgt("both.txt").string()));
}

TEST_F(SyncEndToEnd, MissingSourceRoot) {
  MakeFile(Tgt("t.txt"), "t", T1);
  // One-way and restore leave the pair alone.
  for (int kind : {smOneway, smRestore}) {
    SCOPED_TRACE(kind);
    harness_->ResetStat();
    harness_->SetMode(kind, kAllSyncDetails);
    Run();
    EXPECT_FALSE(fs::exists(Src()));
    EXPECT_TRUE(fs::exists(Tgt("t.txt")));
    EXPECT_EQ(harness_->Stat.Errors, 1);
    EXPECT_EQ(harness_->Stat.Messages.At(harness_->Stat.Messages.Count() - 1)->Text,
              "Source root folder not exists: " + Src().string());
    EXPECT_EQ(harness_->Stat.Files[skTotal], 0);
  }
  // The bidirectional kinds create the source root.
  harness_->ResetStat();
  harness_->SetMode(smBidirectional, kAllSyncDetails);
  Run();
  EXPECT_TRUE(HasLine("Create source root folder: " + Src().string()));
  EXPECT_EQ(Snapshot(Src()), Snapshot(Tgt()));
  EXPECT_EQ(harness_->Stat.Errors, 0);
  // The advanced kind creates the root as well and, with no record of an
  // earlier run, copies the target's files into it.
  fs::remove_all(Src());
  harness_->ResetStat();
  harness_->SetMode(smAdvBidirectional, kAllSyncDetails);
  Run();
  EXPECT_EQ(Snapshot(Src()), Snapshot(Tgt()));
  EXPECT_EQ(harness_->Stat.Files[skTotal], 1);
  EXPECT_EQ(harness_->Stat.Files[skAdded], 1);
  EXPECT_EQ(harness_->Stat.Errors, 0);
}

// A simulation lists, compares and decides for real but changes nothing;
// its statistics and log are those of the real run on a copy of the trees.
TEST_F(SyncEndToEnd, SimulationChangesNothingAndReportsLikeARealRun) {
  for (const bool targetRootMissing : {false, true}) {
    SCOPED_TRACE(targetRootMissing ? "missing target root" : "existing target root");
    const fs::path simulated = Path(targetRootMissing ? "sim2" : "sim1");
    const fs::path real = Path(targetRootMissing ? "real2" : "real1");
    BuildRichPair(simulated);
    if (targetRootMissing)
      fs::remove_all(simulated / "tgt");
    else
      MakeFile(simulated / "tgt/gone/deleted.txt", "to the deletion folder", T0);
    CopyTree(simulated, real);

    TSyncHarness simulation(simulated.string() + ".log");
    TSyncHarness normal(real.string() + ".log");
    for (TSyncHarness* h : {&simulation, &normal}) {
      h->SetMode(smOneway, kAllSyncDetails);
      h->Group<TComparisonOption>().Method = cmCRC32;
      auto& deletion = h->Group<TDeletionOption>();
      deletion.MoveDeletionFiles = true;
      deletion.Revisioning = true;
      deletion.Folder = ((h == &simulation ? simulated : real) / "deleted").string();
      h->Group<TTransferOption>().Flags = FlagBit(tfUseIntermediateFile) | FlagBit(tfValidateFile);
    }
    simulation.Group<TOperationOption>().Mode = omSimulation;
    simulation.ResetStat();

    const TTree before = Snapshot(simulated);
    simulation.Run(simulated / "src", simulated / "tgt");
    normal.Run(real / "src", real / "tgt");
    EXPECT_EQ(Snapshot(simulated), before);
    EXPECT_EQ(Snapshot(real / "tgt"), Snapshot(real / "src"));
    ExpectSameCounts(simulation.Stat, normal.Stat);
    EXPECT_GT(normal.Stat.Files[skAdded], 0);
    // A target root that the simulation only pretended to create is not
    // there to be listed; the real run lists it (empty). That is the only
    // line the two logs may differ by.
    std::vector<std::string> expected = normal.NormalizedLogLines(real.string(), "<base>");
    if (targetRootMissing) {
      const auto scan = std::find(expected.begin(), expected.end(), "Scan target folder: <base>/tgt");
      ASSERT_NE(scan, expected.end());
      expected.erase(scan);
    }
    EXPECT_EQ(simulation.NormalizedLogLines(simulated.string(), "<base>"), expected);
  }
}

// Both walks reach the same trees, counts and log lines; the full scan
// only changes the order in which the lines come.
TEST_F(SyncEndToEnd, BothWalkStrategiesGiveTheSameResult) {
  BuildRichPair(Path("full"));
  CopyTree(Path("full"), Path("each"));
  TSyncHarness full(Path("full.log")), each(Path("each.log"));
  full.Group<TOperationOption>().PerformSyncAction = psAfterFullScan;
  each.Group<TOperationOption>().PerformSyncAction = psAfterEachScan;
  for (TSyncHarness* h : {&full, &each}) h->SetMode(smOneway, kAllSyncDetails);
  full.Run(Path("full/src"), Path("full/tgt"));
  each.Run(Path("each/src"), Path("each/tgt"));
  EXPECT_EQ(Snapshot(Path("full/tgt")), Snapshot(Path("each/tgt")));
  EXPECT_EQ(Snapshot(Path("full/tgt")), Snapshot(Path("full/src")));
  ExpectSameCounts(full.Stat, each.Stat);
  ExpectNothingPending(full.Stat);
  ExpectNothingPending(each.Stat);
  EXPECT_EQ(full.NormalizedLogLines(Path("full").string(), "<base>"),
            each.NormalizedLogLines(Path("each").string(), "<base>"));
  // The full scan lists every folder before the first change.
  const std::vector<std::string> lines = full.LogLines();
  const auto firstChange = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Scan ", 0) != 0 && line.rfind("Exclude", 0) != 0 && line.rfind("Skip", 0) != 0;
  });
  EXPECT_EQ(
      std::count_if(firstChange, lines.end(), [](const std::string& l) { return l.rfind("Scan ", 0) == 0; }),
      0);
}

// Folder times are set after the children (whose changes would move them
// again), and the folder's permissions follow with its security; without
// the options the folders keep what the file system gave them.
TEST_F(SyncEndToEnd, FolderTimesAndSecurityFollowTheTransferOptions) {
  for (const bool transfer : {true, false}) {
    SCOPED_TRACE(transfer ? "with folder options" : "without");
    const fs::path base = Path(transfer ? "with" : "without");
    MakeFile(base / "src/New/a.txt", "a", T1);
    MakeFile(base / "src/Both/b.txt", "b", T1);
    MakeFile(base / "tgt/Both/old.txt", "o", T1);
    fs::permissions(base / "src/New", fs::perms(0750));
    fs::permissions(base / "src/Both", fs::perms(0700));
    SetMtime(base / "src/New", T0);
    SetMtime(base / "src/Both", T0 + 100);
    TSyncHarness h(base / "run.log");
    h.SetMode(smOneway, kAllSyncDetails);
    if (transfer)
      h.Group<TTransferOption>().Flags = FlagBit(tfFolderCreationTime) | FlagBit(tfFolderModificationTime) |
                                         FlagBit(tfFolderSecurityAttributes);
    h.Run(base / "src", base / "tgt");
    EXPECT_EQ(h.Stat.Errors, 0);
    struct stat created {
    }, updated{};
    ::stat((base / "tgt/New").c_str(), &created);
    ::stat((base / "tgt/Both").c_str(), &updated);
    if (transfer) {
      EXPECT_EQ(created.st_mtim.tv_sec, T0);
      EXPECT_EQ(updated.st_mtim.tv_sec, T0 + 100);
      EXPECT_EQ(created.st_mode & 0777, 0750u);
      EXPECT_EQ(updated.st_mode & 0777, 0700u);
    } else {
      EXPECT_GT(created.st_mtim.tv_sec, T1);
      EXPECT_GT(updated.st_mtim.tv_sec, T1);
      EXPECT_NE(updated.st_mode & 0777, 0700u);
    }
  }
}

struct DeletionCase {
  TDeletionStructure Structure;
  const char* Name;
};

TEST_F(SyncEndToEnd, DeletionIntoTheDeletionFolder) {
  for (const DeletionCase& c :
       {DeletionCase{dsRelativePath, "relative"}, DeletionCase{dsPreservePath, "preserve"}}) {
    SCOPED_TRACE(c.Name);
    const fs::path base = Path(c.Name);
    MakeFile(base / "src/Docs/keep.txt", "k", T1);
    MakeFile(base / "tgt/Docs/keep.txt", "k", T1);
    MakeFile(base / "tgt/Docs/old.txt", "old", T0);
    MakeFile(base / "tgt/Gone/g.txt", "g", T0);
    for (const char* file : {"tgt/Docs/old.txt", "tgt/Gone/g.txt"}) {
      const struct timespec times[2] = {{978307200, 0}, {UTIME_OMIT, UTIME_OMIT}};  // accessed in 2001
      ::utimensat(AT_FDCWD, (base / file).c_str(), times, 0);
    }
    TSyncHarness h(base / "run.log");
    h.SetMode(smOneway, kAllSyncDetails);
    auto& deletion = h.Group<TDeletionOption>();
    deletion.MoveDeletionFiles = true;
    deletion.MovePlace = mpDeletionFolder;
    deletion.Structure = c.Structure;
    deletion.Folder = (base / "deleted").string();
    h.Run(base / "src", base / "tgt");

    const auto movedTo = [&](const std::string& rel) {
      const fs::path full = base / "tgt" / rel;
      return c.Structure == dsRelativePath ? base / "deleted" / rel
                                           : base / "deleted" / PathAsFolderName(full.string());
    };
    EXPECT_EQ(Snapshot(base / "tgt"), Snapshot(base / "src"));
    for (const char* rel : {"Docs/old.txt", "Gone/g.txt"}) {
      const fs::path moved = movedTo(rel);
      ASSERT_TRUE(fs::exists(moved)) << moved;
      struct stat info {};
      ::stat(moved.c_str(), &info);
      EXPECT_GT(info.st_atim.tv_sec, T1) << "the purge counts the age from the deletion";
    }
    const std::vector<std::string> lines = h.LogLines();
    const std::string deleted =
        "Delete target file (move to deletion folder): " + (base / "tgt/Docs/old.txt").string();
    EXPECT_NE(std::find(lines.begin(), lines.end(), deleted), lines.end());
    EXPECT_EQ(h.Stat.Files[skDeleted], 2);
    EXPECT_EQ(h.Stat.Folders[skDeleted], 1);
  }
}

TEST_F(SyncEndToEnd, DeletionIntoTheTrash) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
  MakeFile(Src("keep.txt"), "k", T1);
  MakeFile(Tgt("keep.txt"), "k", T1);
  MakeFile(Tgt("old.txt"), "old", T0);
  auto& deletion = harness_->Group<TDeletionOption>();
  deletion.MoveDeletionFiles = true;
  deletion.MovePlace = mpRecycleBin;
  Run();
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(fs::exists(Tgt("old.txt")));
  EXPECT_EQ(ReadFile(Path("xdg/Trash/files/old.txt")), "old");
  EXPECT_TRUE(fs::exists(Path("xdg/Trash/info/old.txt.trashinfo")));
  EXPECT_TRUE(HasLine("Delete target file (move to recycle bin): " + Tgt("old.txt").string()));
  EXPECT_EQ(harness_->Stat.Files[skDeleted], 1);
}

// Revisions 1 to 3 exist and the limit is 3: 3 goes, 2 and 1 move up, the
// current file becomes 1. A read-only target is updated and made read-only
// again.
TEST_F(SyncEndToEnd, UpdatesKeepShiftedRevisions) {
  for (const TRevisionPlace place : {rpOwnFolder, rpDeletionFolder}) {
    SCOPED_TRACE(place == rpOwnFolder ? "own folder" : "deletion folder");
    const fs::path base = Path(place == rpOwnFolder ? "own" : "del");
    const fs::path revisions = place == rpOwnFolder ? base / "tgt/Docs" : base / "deleted/Docs";
    MakeFile(base / "src/Docs/a.txt", "new", T1);
    MakeFile(base / "tgt/Docs/a.txt", "current", T0);
    fs::permissions(base / "tgt/Docs/a.txt", fs::perms(0444));
    for (int i = 1; i <= 3; ++i)
      MakeFile(revisions / ("a.txt.pvbak" + std::to_string(i)), "r" + std::to_string(i), T0);
    TSyncHarness h(base / "run.log");
    h.SetMode(smOneway, kAllSyncDetails);
    auto& deletion = h.Group<TDeletionOption>();
    deletion.Revisioning = true;
    deletion.RevisionPlace = place;
    deletion.MaxNumber = 3;
    deletion.Folder = (base / "deleted").string();
    h.Group<TTransferOption>().Flags = FlagBit(tfSetFileReadonly);
    h.Run(base / "src", base / "tgt");

    EXPECT_EQ(ReadFile(base / "tgt/Docs/a.txt"), "new");
    EXPECT_EQ(fs::status(base / "tgt/Docs/a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(ReadFile(revisions / "a.txt.pvbak1"), "current");
    EXPECT_EQ(ReadFile(revisions / "a.txt.pvbak2"), "r1");
    EXPECT_EQ(ReadFile(revisions / "a.txt.pvbak3"), "r2");
    EXPECT_FALSE(fs::exists(revisions / "a.txt.pvbak4"));
    const std::vector<std::string> lines = h.LogLines();
    const std::string revision = "Revision target file: " + (base / "tgt/Docs/a.txt").string();
    EXPECT_NE(std::find(lines.begin(), lines.end(), revision), lines.end());
    EXPECT_EQ(h.Stat.Files[skUpdated], 1);
    EXPECT_EQ(h.Stat.Errors, 0);
  }
}

// The copy is cancelled half-way (the run is stopped while it is throttled);
// nothing half-written stays behind, and the old target of an update is
// intact, with or without the intermediate-file setting.
TEST_F(SyncEndToEnd, InterruptedCopyLeavesNoPartialFile) {
  const std::string big(3 << 20, 'x');
  for (const bool intermediate : {false, true}) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(intermediate ? "intermediate" : "direct") + (update ? ", update" : ", add"));
      const fs::path base = Path(std::string(intermediate ? "i" : "d") + (update ? "u" : "a"));
      MakeFile(base / "src/big.bin", big, T1);
      if (update) MakeFile(base / "tgt/big.bin", "old contents", T0);
      fs::create_directories(base / "tgt");
      TSyncHarness h(base / "run.log");
      h.SetMode(smOneway, kAllSyncDetails);
      h.Group<TTransferOption>().Flags = intermediate ? FlagBit(tfUseIntermediateFile) : 0;
      h.Group<TPerformanceOption>().BandwidthThrottling = 1;  // KB per second
      h.OnProgress = [](TRunContext& run) {
        if (run.Stat.FileSize > 0) run.RequestStop();
      };
      h.Run(base / "src", base / "tgt");
      EXPECT_EQ(h.Stat.StopReason, srCanceled);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(base / "tgt")) names.push_back(entry.path().filename());
      if (update) {
        EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
        EXPECT_EQ(ReadFile(base / "tgt/big.bin"), "old contents");
      } else {
        EXPECT_TRUE(names.empty()) << names.front();
      }
      EXPECT_EQ(h.Stat.Files[skAdded] + h.Stat.Files[skUpdated], 0);
    }
  }
}

// A target file stands where a folder is to be created: every attempt
// fails with one error line; the folder's children are not processed.
TEST_F(SyncEndToEnd, FailedOperationsAreRetriedAsConfigured) {
  MakeFile(Src("d/inner.txt"), "i", T1);
  MakeFile(Tgt("d"), "a file", T1);
  harness_->SetMode(smOneway, sdAddSingle | sdUpdateMatched);
  harness_->Group<TErrorOption>().RetryOnErrors = 2;
  harness_->Group<TErrorOption>().WaitBeforeRetry = 0;
  Run();
  EXPECT_EQ(harness_->Stat.Errors, 3);
  EXPECT_EQ(LinesStartingWith(*harness_, "Error: (Code: 17, Message: File exists) Create target folder: "),
            3);
  EXPECT_TRUE(fs::is_regular_file(Tgt("d")));
  EXPECT_EQ(harness_->Stat.Folders[skAdded], 0);
  EXPECT_EQ(harness_->Stat.StopReason, srNotStopped);
}

TEST_F(SyncEndToEnd, ReachingTheErrorLimitAbortsTheRun) {
  for (int i = 1; i <= 5; ++i) {
    MakeFile(Src("d" + std::to_string(i) + "/inner.txt"), "i", T1);
    MakeFile(Tgt("d" + std::to_string(i)), "a file", T1);
  }
  harness_->SetMode(smOneway, sdAddSingle | sdUpdateMatched);
  harness_->Group<TErrorOption>().MaxErrorCount = 3;
  Run();
  EXPECT_EQ(harness_->Stat.StopReason, srAbort);
  EXPECT_EQ(harness_->Stat.Errors, 3);
  EXPECT_EQ(LinesStartingWith(*harness_, "Error: "), 3);
}

}  // namespace
}  // namespace palvero
