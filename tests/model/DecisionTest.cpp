// Sync decisions of the four modes, as tables: files present on both sides
// against every combination of comparison marks, one-sided files and
// folders against the detail flags, the policy's choice by presence, and
// which kinds create a missing source root.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/FileInfo.h"
#include "model/Policy.h"
#include "model/SyncMode.h"

namespace palvero {
namespace {

using A = SyncAction;
const char* const kKindNames[] = {"one-way", "bidirectional", "advanced bidirectional", "restore"};

// Comparison outcomes of a file present on both sides, as marks on the
// source entry (the comparison sets the same relation on both entries,
// mirrored for Newer and Older).
enum MarkState {
  msNotCompared,
  msIdenticalSameTimeSameCase,
  msIdenticalSameTimeOtherCase,
  msIdenticalSourceNewer,
  msIdenticalSourceOlder,
  msDifferentSourceNewer,
  msDifferentSourceOlder,
  msDifferentSameTime,
  msStateCount
};

const char* const kStateNames[] = {"not compared",
                                   "identical, same time, same case",
                                   "identical, same time, other case",
                                   "identical, source newer",
                                   "identical, source older",
                                   "different, source newer",
                                   "different, source older",
                                   "different, same time"};

struct Entries {
  TFileInfo Source{"a.txt", 0, 10, 0};
  TFileInfo Target{"a.txt", 0, 10, 0};
};

Entries MakeEntries(MarkState state) {
  Entries e;
  e.Source.SetFlag(fmIsSource | fmMatched, true);
  e.Target.SetFlag(fmMatched, true);
  if (state == msNotCompared) return e;
  const bool identical = state <= msIdenticalSourceOlder;
  const bool sameCase = state != msIdenticalSameTimeOtherCase;
  for (TFileInfo* entry : {&e.Source, &e.Target}) {
    entry->SetFlag(fmCompared | fmSameSize, true);
    entry->SetFlag(fmIdentical, identical);
    entry->SetFlag(fmSameNameCase, sameCase);
  }
  if (!sameCase) e.Target.Name = "A.TXT";
  switch (state) {
    case msIdenticalSourceNewer:
    case msDifferentSourceNewer:
      e.Source.SetNewer(true);
      e.Target.SetOlder(true);
      break;
    case msIdenticalSourceOlder:
    case msDifferentSourceOlder:
      e.Source.SetOlder(true);
      e.Target.SetNewer(true);
      break;
    default:
      e.Source.SetSameTime(true);
      e.Target.SetSameTime(true);
  }
  return e;
}

// Expected file decisions with UpdateMatched set, per state and kind.
const A kBothExpected[msStateCount][4] = {
    //                             one-way, bidirectional, advanced bidirectional, restore
    /* not compared             */ {A::NoAction, A::NoAction, A::NoAction, A::NoAction},
    /* ident, same, same case   */ {A::NoAction, A::NoAction, A::NoAction, A::NoAction},
    /* ident, same, other case  */ {A::RenameTarget, A::NoAction, A::NoAction, A::RenameTarget},
    /* ident, source newer      */ {A::TouchTarget, A::TouchTarget, A::NoAction, A::TouchTarget},
    /* ident, source older      */ {A::TouchTarget, A::TouchSource, A::NoAction, A::TouchTarget},
    /* diff, source newer       */ {A::UpdateTarget, A::UpdateTarget, A::KeepBoth, A::UpdateTarget},
    /* diff, source older       */ {A::ConflictSourceOlder, A::UpdateSource, A::KeepBoth, A::UpdateTarget},
    /* diff, same time          */ {A::ConflictSameTime, A::ConflictSameTime, A::KeepBoth, A::UpdateTarget},
};

TEST(Decision, FileOnBothSidesByComparisonMarks) {
  for (int kind = 0; kind < 4; ++kind) {
    for (int state = 0; state < msStateCount; ++state) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + ": " + kStateNames[state]);
      TPolicy policy;
      policy.Mode = CreateMode(kind);  // initial details: UpdateMatched is set in every kind
      Entries e = MakeEntries(static_cast<MarkState>(state));
      EXPECT_EQ(policy.DecideFile(&e.Source, &e.Target), kBothExpected[state][kind]);
    }
  }
}

// Without UpdateMatched even a compared pair of files is left alone; the
// restore kind cannot lose the detail, and the advanced bidirectional kind
// (whose first-run table this is) keeps both versions whatever its details.
TEST(Decision, FileOnBothSidesWithoutUpdateMatchedIsLeftAlone) {
  for (int kind = 0; kind < 4; ++kind) {
    for (int state = 0; state < msStateCount; ++state) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + ": " + kStateNames[state]);
      std::unique_ptr<TSyncMode> mode = CreateMode(kind);
      mode->SetDetails(sdAddSingle | sdDeleteSingle);
      Entries e = MakeEntries(static_cast<MarkState>(state));
      const A got = mode->DecideFileBoth(&e.Source, &e.Target);
      if (kind == smRestore || kind == smAdvBidirectional)
        EXPECT_EQ(got, kBothExpected[state][kind]);
      else
        EXPECT_EQ(got, A::NoAction);
    }
  }
}

struct OneSidedCase {
  int Kind;
  std::uint8_t Details;  // as passed to SetDetails
  A FileSourceOnly, FileTargetOnly, FolderBoth, FolderSourceOnly, FolderTargetOnly;
};

TEST(Decision, OneSidedFilesAndFoldersByDetails) {
  const OneSidedCase cases[] = {
      {smOneway, 1, A::AddToTarget, A::NoAction, A::UpdateTarget, A::AddToTarget, A::NoAction},
      {smOneway, 2, A::NoAction, A::NoAction, A::UpdateTarget, A::NoAction, A::NoAction},
      {smOneway, 4, A::NoAction, A::DeleteTarget, A::UpdateTarget, A::NoAction, A::DeleteTarget},
      {smOneway, 7, A::AddToTarget, A::DeleteTarget, A::UpdateTarget, A::AddToTarget, A::DeleteTarget},
      {smBidirectional, 1, A::AddToTarget, A::AddToSource, A::None, A::AddToTarget, A::AddToSource},
      {smBidirectional, 2, A::NoAction, A::NoAction, A::None, A::NoAction, A::NoAction},
      // DeleteSingle is dropped by the kind: bidirectional never deletes.
      {smBidirectional, 7, A::AddToTarget, A::AddToSource, A::None, A::AddToTarget, A::AddToSource},
      // The first-run table of the advanced kind adds whatever its details.
      {smAdvBidirectional, 7, A::AddToTarget, A::AddToSource, A::None, A::AddToTarget, A::AddToSource},
      {smAdvBidirectional, 4, A::AddToTarget, A::AddToSource, A::None, A::AddToTarget, A::AddToSource},
      {smRestore, 1, A::AddToTarget, A::NoAction, A::UpdateTarget, A::AddToTarget, A::NoAction},
      {smRestore, 4, A::NoAction, A::DeleteTarget, A::UpdateTarget, A::NoAction, A::DeleteTarget},
      {smRestore, 7, A::AddToTarget, A::DeleteTarget, A::UpdateTarget, A::AddToTarget, A::DeleteTarget},
  };
  for (const OneSidedCase& c : cases) {
    SCOPED_TRACE(std::string(kKindNames[c.Kind]) + " details " + std::to_string(c.Details));
    TPolicy policy;
    policy.Mode = CreateMode(c.Kind);
    policy.Mode->SetDetails(c.Details);
    TFileInfo source("x", 0, 1, 0), target("x", 0, 1, 0);
    TFileInfo folderSource("d", faDirectory, 0, 0), folderTarget("d", faDirectory, 0, 0);
    EXPECT_EQ(policy.DecideFile(&source, nullptr), c.FileSourceOnly);
    EXPECT_EQ(policy.DecideFile(nullptr, &target), c.FileTargetOnly);
    EXPECT_EQ(policy.DecideFolder(&folderSource, &folderTarget), c.FolderBoth);
    EXPECT_EQ(policy.DecideFolder(&folderSource, nullptr), c.FolderSourceOnly);
    EXPECT_EQ(policy.DecideFolder(nullptr, &folderTarget), c.FolderTargetOnly);
  }
}

// An entry that is present but not marked Exists (a root folder that a
// simulation only pretended to create) counts as missing.
TEST(Decision, PolicyDispatchesOnTheExistsMark) {
  TPolicy policy;
  policy.Mode = CreateMode(smOneway);
  policy.Mode->SetDetails(kAllSyncDetails);
  TFileInfo present("d", faDirectory, 0, 0);
  TFileInfo absent;
  absent.Name = "d";
  absent.SetFlag(faDirectory, true);
  EXPECT_EQ(policy.DecideFolder(&present, &absent), A::AddToTarget);
  EXPECT_EQ(policy.DecideFolder(&absent, &present), A::DeleteTarget);
  EXPECT_EQ(policy.DecideFolder(&present, &present), A::UpdateTarget);
  TFileInfo file("f", 0, 3, 0);
  TFileInfo noFile;
  EXPECT_EQ(policy.DecideFile(&file, &noFile), A::AddToTarget);
  EXPECT_EQ(policy.DecideFile(&noFile, &file), A::DeleteTarget);
}

TEST(Decision, OnlyTheBidirectionalKindsCreateAMissingSourceRoot) {
  const bool expected[] = {false, true, true, false};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kKindNames[kind]);
    EXPECT_EQ(CreateMode(kind)->CreatesSourceRoot(), expected[kind]);
  }
}

// The decisions survive a copy of the policy: the clone is of the same kind
// with the same details.
TEST(Decision, ClonedPolicyDecidesAlike) {
  TPolicy policy;
  policy.Mode = CreateMode(smBidirectional);
  policy.Mode->SetDetails(sdAddSingle);
  TPolicy copy;
  copy.Assign(policy);
  TFileInfo target("x", 0, 1, 0);
  EXPECT_EQ(copy.DecideFile(nullptr, &target), A::AddToSource);
  Entries e = MakeEntries(msDifferentSourceOlder);
  EXPECT_EQ(copy.DecideFile(&e.Source, &e.Target), A::NoAction);  // UpdateMatched cleared
}

}  // namespace
}  // namespace palvero
