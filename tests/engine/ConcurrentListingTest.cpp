// Folders are listed ahead of the walk on the engine's helper threads, both
// sides. Whatever the helpers do, a run must be the same as one that lists
// everything on the run thread: the same log lines in the same order, the
// same counts, the same trees afterwards, the same errors and retries when a
// side cannot be listed, and the same end when the run is stopped in the
// middle of a folder's listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "engine/SyncImpl.h"
#include "model/JobOption.h"
#include "model/SyncMode.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::CopyTree;
using test::MakeFile;
using test::Snapshot;
using test::TSyncHarness;

constexpr int64_t T0 = 1600000000;
constexpr int64_t T1 = 1700000000;

// Several levels of folders on both sides, folders and files on one side
// only, changed and equal files, a name in another letter case.
void BuildTree(const fs::path& base) {
  const fs::path src = base / "src", tgt = base / "tgt";
  for (const char* folder : {"a", "b", "b/c", "b/c/d", "e"}) {
    for (int i = 0; i < 6; ++i) {
      const std::string name = std::string(folder) + "/f" + std::to_string(i) + ".txt";
      MakeFile(src / name, "same " + name, T1);
      MakeFile(tgt / name, i % 3 == 0 ? "old " + name : "same " + name, i % 3 == 0 ? T0 : T1);
    }
  }
  MakeFile(src / "only-src/deep/x.txt", "x", T1);
  MakeFile(tgt / "only-tgt/y.txt", "y", T0);
  MakeFile(src / "b/Case.txt", "case", T1);
  MakeFile(tgt / "b/case.TXT", "case", T1);
  MakeFile(src / "top.txt", "top", T1);
}

void ExpectSameCounts(const TExecStat& a, const TExecStat& b) {
  EXPECT_EQ(a.Folders, b.Folders);
  EXPECT_EQ(a.Files, b.Files);
  EXPECT_EQ(a.Bytes, b.Bytes);
  EXPECT_EQ(a.Errors, b.Errors);
  EXPECT_EQ(a.Warnings, b.Warnings);
  EXPECT_EQ(a.StopReason, b.StopReason);
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
  return n;
}

class ConcurrentListing : public test::Sandbox {
 protected:
  // Two harnesses that differ only in where the target is listed.
  struct TPair {
    TSyncHarness On, Off;
    TPair(const fs::path& onLog, const fs::path& offLog) : On(onLog), Off(offLog) {
      Off.ConcurrentListing = false;
    }
    template <class Setup>
    void Both(Setup&& setup) {
      setup(On);
      setup(Off);
    }
  };
  std::unique_ptr<TPair> MakePair() { return std::make_unique<TPair>(Path("on.log"), Path("off.log")); }
};

TEST_F(ConcurrentListing, RunsEqualThoseListedOnTheRunThread) {
  struct Case {
    const char* Name;
    TPerformSyncAction Walk;
    int Mode;
  };
  const Case cases[] = {
      {"full scan, one-way", psAfterFullScan, smOneway},
      {"each scan, one-way", psAfterEachScan, smOneway},
      {"full scan, bidirectional", psAfterFullScan, smBidirectional},
      {"each scan, bidirectional", psAfterEachScan, smBidirectional},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* old : {"base", "on", "off", "on.log", "off.log"}) fs::remove_all(Path(old));
    BuildTree(Path("base"));
    // Both copies are made the same way, so their folders list alike.
    CopyTree(Path("base"), Path("on"));
    CopyTree(Path("base"), Path("off"));
    auto pair = MakePair();
    pair->Both([&](TSyncHarness& h) {
      h.SetMode(c.Mode, kAllSyncDetails);
      h.Group<TOperationOption>().PerformSyncAction = c.Walk;
    });
    pair->On.Run(Path("on/src"), Path("on/tgt"));
    pair->Off.Run(Path("off/src"), Path("off/tgt"));

    const std::vector<std::string> on = pair->On.LogLinesWith(Path("on").string(), "<base>");
    EXPECT_EQ(on, pair->Off.LogLinesWith(Path("off").string(), "<base>"));
    // Every folder with a target side was listed there: the root, a, b,
    // b/c, b/c/d, e and only-tgt.
    EXPECT_EQ(CountStartingWith(on, "Scan target folder: "), 7);
    ExpectSameCounts(pair->On.Stat, pair->Off.Stat);
    EXPECT_EQ(pair->On.Stat.Errors, 0);
    EXPECT_GT(pair->On.Stat.Files[skUpdated], 0);
    EXPECT_EQ(Snapshot(Path("on/src")), Snapshot(Path("off/src")));
    EXPECT_EQ(Snapshot(Path("on/tgt")), Snapshot(Path("off/tgt")));
    if (c.Mode == smOneway) {
      EXPECT_EQ(Snapshot(Path("on/tgt")), Snapshot(Path("on/src")));
    }
  }
}

// A simulation changes nothing, so both runs list the very same folders:
// the lines must agree exactly, paths included.
TEST_F(ConcurrentListing, SimulationOfOnePairWritesTheSameLines) {
  BuildTree(Root());
  auto pair = MakePair();
  pair->Both([](TSyncHarness& h) {
    h.SetMode(smOneway, kAllSyncDetails);
    h.Group<TOperationOption>().Mode = omSimulation;
  });
  pair->On.Run(Path("src"), Path("tgt"));
  pair->Off.Run(Path("src"), Path("tgt"));
  const std::vector<std::string> on = pair->On.LogLines();
  EXPECT_EQ(on, pair->Off.LogLines());
  EXPECT_GE(CountStartingWith(on, "Scan source folder: "), 7);
  ExpectSameCounts(pair->On.Stat, pair->Off.Stat);
}

// ---- A target that cannot be listed --------------------------------------------------------------

// Makes `levels` nested folders named `name` below `root` (through
// descriptors: the deepest paths are too long to be named whole).
void MakeDeep(const fs::path& root, const std::string& name, int levels) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
}

void RemoveDeep(const fs::path& root, const std::string& name, int levels) {
  std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i + 1 < levels && fds.back() >= 0; ++i)
    fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  for (size_t i = fds.size(); i-- > 0;) {
    if (fds[i] >= 0) {
      ::unlinkat(fds[i], name.c_str(), AT_REMOVEDIR);
      ::close(fds[i]);
    }
  }
}

// One root's name is longer than the other's, so the deepest folder can be
// listed on one side but not on the other: the helper's attempt fails, and
// the error, its retry and the ScanFailed folder must come exactly as
// without the helpers, whichever side it is.
TEST_F(ConcurrentListing, ListingFailureIsReportedAndRetriedAsBefore) {
  for (const bool longTarget : {true, false}) {
    SCOPED_TRACE(longTarget ? "target fails" : "source fails");
    for (const char* old : {"on", "off", "on.log", "off.log"}) fs::remove_all(Path(old));
    const std::string name(200, 'd');
    const std::string longRoot(210, 'r');
    auto pair = MakePair();
    for (TSyncHarness* h : {&pair->On, &pair->Off}) {
      const fs::path base = Path(h == &pair->On ? "on" : "off");
      const fs::path src = base / (longTarget ? "s" : longRoot), tgt = base / (longTarget ? longRoot : "t");
      const fs::path& longer = longTarget ? tgt : src;
      const fs::path& shorter = longTarget ? src : tgt;
      fs::create_directories(src);
      fs::create_directories(tgt);
      const size_t step = name.size() + 1;
      const int levels = static_cast<int>((PATH_MAX - longer.string().size() + step - 1) / step);
      ASSERT_LT(shorter.string().size() + levels * step, size_t{PATH_MAX});
      MakeDeep(src, name, levels);
      MakeDeep(tgt, name, levels);
      MakeFile(src / "ok.txt", "fine", T1);
      h->SetMode(smOneway, kAllSyncDetails);
      h->Group<TErrorOption>().RetryOnErrors = 1;
      h->Group<TErrorOption>().WaitBeforeRetry = 0;
      h->Run(src, tgt);
      RemoveDeep(src, name, levels);
      RemoveDeep(tgt, name, levels);
      EXPECT_TRUE(fs::exists(tgt / "ok.txt"));
    }
    const std::vector<std::string> on = pair->On.LogLinesWith(Path("on").string(), "<base>");
    EXPECT_EQ(on, pair->Off.LogLinesWith(Path("off").string(), "<base>"));
    ExpectSameCounts(pair->On.Stat, pair->Off.Stat);
    // One failed folder, tried twice.
    EXPECT_EQ(pair->On.Stat.Errors, 2);
    EXPECT_EQ(CountStartingWith(on, "Error: (Code: 36, "), 2);
  }
}

// ---- Stopping while a folder is being listed ----------------------------------------------------

// The run is stopped at the report that announces one side's listing of
// folder b; the target listing started on the helper is then dropped.
TEST_F(ConcurrentListing, StopDuringAListingEndsTheRunAsBefore) {
  for (const char* side : {"source", "target"}) {
    SCOPED_TRACE(side);
    for (const char* old : {"base", "on", "off", "on.log", "off.log"}) fs::remove_all(Path(old));
    BuildTree(Path("base"));
    CopyTree(Path("base"), Path("on"));
    CopyTree(Path("base"), Path("off"));
    auto pair = MakePair();
    // The source's action names the folder alone; the target's the path.
    const bool source = std::string(side) == "source";
    pair->Both([&](TSyncHarness& h) {
      h.SetMode(smOneway, kAllSyncDetails);
      h.Group<TOperationOption>().PerformSyncAction = psAfterFullScan;
      h.OnProgress = [source](TRunContext& run) {
        const std::string& action = run.Stat.Action;
        const std::string tail = "/tgt/b";
        if (source ? action == "Scan source folder: b"
                   : action.rfind("Scan target folder: ", 0) == 0 && action.size() > tail.size() &&
                         action.compare(action.size() - tail.size(), tail.size(), tail) == 0)
          run.RequestStop();
      };
    });
    pair->On.Run(Path("on/src"), Path("on/tgt"));
    pair->Off.Run(Path("off/src"), Path("off/tgt"));
    EXPECT_EQ(pair->On.Stat.StopReason, srCanceled);
    const std::vector<std::string> on = pair->On.LogLinesWith(Path("on").string(), "<base>");
    EXPECT_EQ(on, pair->Off.LogLinesWith(Path("off").string(), "<base>"));
    ExpectSameCounts(pair->On.Stat, pair->Off.Stat);
    // Folder b's target was never taken: no line for it.
    for (const std::string& line : on) EXPECT_NE(line, "Scan target folder: <base>/tgt/b");
    EXPECT_EQ(Snapshot(Path("on/tgt")), Snapshot(Path("off/tgt")));
  }
}

// ---- The engine object on its own ------------------------------------------------------------------

class ConcurrentListingEngine : public test::Sandbox {};

// A listing made ahead and then taken gives the entries a listing on the
// run thread gives; one asked for and never taken is dropped, and a later
// scan of another folder is not given it.
TEST_F(ConcurrentListingEngine, ListingMadeAheadEqualsAListingMadeHere) {
  for (int i = 0; i < 20; ++i) MakeFile(Path("one/f" + std::to_string(i)), std::string(i, 'x'), T0 + i);
  fs::create_directories(Path("one/sub"));
  MakeFile(Path("two/only"), "z", T1);
  TExecStat stat;
  TLogWriter log(stat, test::kAllButFileInfo);
  TRunContext run(stat, log, TRunSettings{});
  TJobOptions options;
  TSyncImpl engine(run, options);
  const auto describe = [](const TFileInfoList& list) {
    std::vector<std::string> out;
    for (const auto& entry : list)
      out.push_back(entry->Name.Str() + (entry->IsDirectory() ? "/" : "") + std::to_string(entry->Size) +
                    (entry->HasFlag(fmIsSource) ? "s" : "t"));
    return out;
  };
  const std::string one = Path("one").string();
  TFileInfoList here, ahead, other;
  ASSERT_TRUE(engine.ScanDirectory(here, one, false, smFolder, "m"));
  engine.ListAhead({{one, false, false}});
  ASSERT_TRUE(engine.ScanDirectory(ahead, one, false, smFolder, "m"));
  EXPECT_EQ(describe(ahead), describe(here));
  EXPECT_EQ(here.Count(), 21);

  // Asked for the target side, scanned as the source: not the same listing.
  engine.ListAhead({{one, false, false}});
  ASSERT_TRUE(engine.ScanDirectory(other, Path("two").string(), true, smFolder, "m"));
  EXPECT_EQ(describe(other), std::vector<std::string>{"only1s"});
  engine.DropListingsAhead();
}

}  // namespace
}  // namespace palvero
