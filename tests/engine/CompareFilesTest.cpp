// Comparison of a file present on both sides and the decision that
// follows: time tolerance, the one-hour daylight-saving window, same size
// as same time, CRC-32 of the contents (and what happens when it cannot be
// read), links against files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SyncHarness.h"
#include "engine/CompareFiles.h"
#include "engine/SyncImpl.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using A = SyncAction;
constexpr int64_t S = static_cast<int64_t>(kFileTimeUnitsPerSecond);
constexpr TFileTime kBase = 133000000000000000ULL;  // some day in 2022

struct CompareCase {
  const char* Name;
  int Kind;
  std::uint8_t Details;
  TCompareMethod Method;
  int Tolerance;
  bool Dst;
  bool IgnoreTimeBySameSize;
  uint64_t SourceSize, TargetSize;
  int64_t Difference;  // source time minus target time, 100 ns units
  A Expected;
  bool Compared;
  // For the CRC-32 method: contents written to real files (nullopt: no file).
  std::optional<std::string> SourceContent = std::nullopt, TargetContent = std::nullopt;
  bool SourceIsLink = false;
};

class CompareFilesTest : public test::Sandbox {
 protected:
  A Decide(const CompareCase& c, TFileInfo& source, TFileInfo& target, test::TSyncHarness& harness) {
    const std::string sourcePath = Path("s.bin").string(), targetPath = Path("t.bin").string();
    std::filesystem::remove(sourcePath);
    std::filesystem::remove(targetPath);
    if (c.SourceContent) test::MakeFile(sourcePath, *c.SourceContent, 1700000000);
    if (c.TargetContent) test::MakeFile(targetPath, *c.TargetContent, 1700000000);
    harness.SetMode(c.Kind, c.Details);
    auto& comparison = harness.Group<TComparisonOption>();
    comparison.Method = c.Method;
    comparison.IgnoreTimeDiff = c.Tolerance;
    comparison.IgnoreOneHourTimeDiffForDST = c.Dst;
    comparison.IgnoreTimeBySameSize = c.IgnoreTimeBySameSize;
    TRunContext run(harness.Stat, harness.Log(), RunSettingsOf(harness.Options), harness.Clock);
    TSyncImpl engine(run, harness.Options);
    CompareFiles(engine, comparison, source, target, sourcePath, targetPath);
    return harness.Policy.DecideFile(&source, &target);
  }
};

TEST_F(CompareFilesTest, DecisionsFollowTheComparison) {
  const CompareCase cases[] = {
      // Tolerance: a difference of exactly the tolerance is the same time.
      {"2 s newer, other size", smOneway, 3, cmTimeSize, 2, false, false, 10, 11, 2 * S, A::ConflictSameTime,
       true},
      {"3 s newer, other size", smOneway, 3, cmTimeSize, 2, false, false, 10, 11, 3 * S, A::UpdateTarget,
       true},
      {"3 s older, other size", smOneway, 3, cmTimeSize, 2, false, false, 10, 11, -3 * S,
       A::ConflictSourceOlder, true},
      {"2 s newer, same size", smOneway, 3, cmTimeSize, 2, false, false, 10, 10, 2 * S, A::NoAction, true},
      {"no tolerance, 100 ns newer", smOneway, 3, cmTimeSize, 0, false, false, 10, 10, 1, A::UpdateTarget,
       true},
      {"negative tolerance acts as none", smOneway, 3, cmTimeSize, -5, false, false, 10, 10, -1,
       A::ConflictSourceOlder, true},
      // The one-hour window, exclusive bounds, equal sizes only.
      {"DST: exactly one hour newer", smOneway, 3, cmTimeSize, 2, true, false, 10, 10, 3600 * S, A::NoAction,
       true},
      {"DST: exactly one hour older", smOneway, 3, cmTimeSize, 2, true, false, 10, 10, -3600 * S, A::NoAction,
       true},
      {"DST: just inside the upper bound", smOneway, 3, cmTimeSize, 0, true, false, 10, 10, 3602 * S - 1,
       A::NoAction, true},
      {"DST: just inside the lower bound", smOneway, 3, cmTimeSize, 0, true, false, 10, 10, 3598 * S + 1,
       A::NoAction, true},
      {"DST: on the upper bound", smOneway, 3, cmTimeSize, 0, true, false, 10, 10, 3602 * S, A::UpdateTarget,
       true},
      {"DST: on the lower bound", smOneway, 3, cmTimeSize, 0, true, false, 10, 10, 3598 * S, A::UpdateTarget,
       true},
      {"DST: on the negative bound", smOneway, 3, cmTimeSize, 0, true, false, 10, 10, -3602 * S,
       A::ConflictSourceOlder, true},
      {"DST: sizes differ", smOneway, 3, cmTimeSize, 2, true, false, 10, 12, 3600 * S, A::UpdateTarget, true},
      {"no DST rule: one hour newer", smOneway, 3, cmTimeSize, 2, false, false, 10, 10, 3600 * S,
       A::UpdateTarget, true},
      // Same size taken as same time.
      {"same size ignores time", smOneway, 3, cmTimeSize, 2, false, true, 10, 10, 100 * S, A::NoAction, true},
      {"same size rule needs same size", smOneway, 3, cmTimeSize, 2, false, true, 10, 9, 100 * S,
       A::UpdateTarget, true},
      // Bidirectional: time and size decide unless the contents are read.
      {"bidi: target newer, same size", smBidirectional, 3, cmTimeSize, 2, false, false, 10, 10, -60 * S,
       A::UpdateSource, true},
      {"bidi CRC: target newer, same content", smBidirectional, 3, cmCRC32, 2, false, false, 4, 4, -60 * S,
       A::TouchSource, true, "same", "same"},
      {"bidi CRC: other content, same time", smBidirectional, 3, cmCRC32, 2, false, false, 4, 4, 0,
       A::ConflictSameTime, true, "abcd", "abce"},
      {"one-way CRC: same content, same time", smOneway, 3, cmCRC32, 2, false, false, 4, 4, 0, A::NoAction,
       true, "same", "same"},
      {"restore CRC: other content, same time", smRestore, 3, cmCRC32, 2, false, false, 4, 4, 0,
       A::UpdateTarget, true, "abcd", "abce"},
      // Different sizes: no file is read (there are none), the time decides.
      {"CRC: sizes differ, no read", smOneway, 3, cmCRC32, 2, false, false, 10, 11, 60 * S, A::UpdateTarget,
       true},
      // Equal sizes but unreadable: not compared, so no action.
      {"CRC: read error", smOneway, 3, cmCRC32, 2, false, false, 4, 4, 60 * S, A::NoAction, false},
      {"CRC: read error, restore", smRestore, 3, cmCRC32, 2, false, false, 4, 4, 60 * S, A::NoAction, false},
      // Restore keeps UpdateMatched whatever the stored details say.
      {"restore without UpdateMatched stored", smRestore, 4, cmTimeSize, 2, false, false, 10, 11, -60 * S,
       A::UpdateTarget, true},
      {"one-way without UpdateMatched", smOneway, 5, cmTimeSize, 2, false, false, 10, 11, 60 * S, A::NoAction,
       false},
      // A link and a file of equal size and time do not hold the same thing.
      {"link against file", smOneway, 3, cmTimeSize, 2, false, false, 4, 4, 0, A::ConflictSameTime, true,
       std::nullopt, std::nullopt, true},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TSyncHarness harness(Path("log/compare.log"));
    TFileInfo source("a.bin", c.SourceIsLink ? uint32_t{faSymlink} : 0u, c.SourceSize, kBase + c.Difference);
    TFileInfo target("a.bin", 0, c.TargetSize, kBase);
    source.SetFlag(fmIsSource | fmMatched | fmSameNameCase, true);
    target.SetFlag(fmMatched | fmSameNameCase, true);
    // The file decision only compares when the mode updates matched files.
    std::unique_ptr<TSyncMode> mode = CreateMode(c.Kind);
    mode->SetDetails(c.Details);
    const bool compares = mode->HasUpdateMatched();
    A action;
    if (compares) {
      action = Decide(c, source, target, harness);
    } else {
      harness.SetMode(c.Kind, c.Details);
      action = harness.Policy.DecideFile(&source, &target);
    }
    EXPECT_EQ(action, c.Expected);
    EXPECT_EQ(source.HasFlag(fmCompared), c.Compared);
    EXPECT_EQ(target.HasFlag(fmCompared), c.Compared);
    EXPECT_EQ(harness.Stat.Errors, c.Method == cmCRC32 && !c.Compared ? 1 : 0);
  }
}

TEST(CompareTimes, MarksMirrorOnBothEntries) {
  TFileInfo source("a", 0, 5, kBase + 10 * S), target("a", 0, 5, kBase);
  CompareTimes(source, target, 2, false);
  EXPECT_TRUE(source.IsNewer());
  EXPECT_TRUE(target.IsOlder());
  EXPECT_TRUE(source.HasFlag(fmSameSize) && target.HasFlag(fmSameSize));
  // A new comparison replaces the old relation.
  source.LastWriteTime = kBase - 10 * S;
  source.ClearMarks();
  target.ClearMarks();
  CompareTimes(source, target, 2, false);
  EXPECT_TRUE(source.IsOlder());
  EXPECT_TRUE(target.IsNewer());
  SetIdentical(source, target, false);
  EXPECT_FALSE(source.HasFlag(fmIdentical));
  EXPECT_TRUE(source.HasFlag(fmCompared) && target.HasFlag(fmCompared));
}

}  // namespace
}  // namespace palvero
