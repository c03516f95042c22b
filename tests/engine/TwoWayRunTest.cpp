// Runs of the two-way kind in the engine itself, where the statistics and
// the log can be read: the guard against mass deletions, deletions through
// the job's deletion options, and the count of conflicts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "SyncHarness.h"
#include "model/JobOption.h"
#include "model/SyncMode.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::Snapshot;
using test::TSyncHarness;

constexpr int64_t T0 = 1600000000;

class TwoWayRunTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    harness_ = std::make_unique<TSyncHarness>(Path("log/run.log"));
    harness_->SetMode(smAdvBidirectional, kAllSyncDetails);
    harness_->StateFile = Path("state/job.db").string();
  }
  void Run() { harness_->Run(Path("src"), Path("tgt")); }
  std::string LastMessage() const {
    const TExecStat& s = harness_->Stat;
    return s.Messages.Count() > 0 ? s.Messages.At(s.Messages.Count() - 1)->Text : std::string();
  }
  static void ExpectNothingPending(const TExecStat& s) {
    EXPECT_EQ(s.Files[skPending], 0);
    EXPECT_EQ(s.Folders[skPending], 0);
    EXPECT_EQ(s.Bytes[skPending], 0);
  }

  std::unique_ptr<TSyncHarness> harness_;
};

TEST_F(TwoWayRunTest, MassDeletionIsRefusedWholeUntilAllowed) {
  for (const char* name : {"d/a", "d/b", "c", "e"}) MakeFile(Path("src") / name, name, T0);
  Run();
  ASSERT_EQ(Snapshot(Path("tgt")), Snapshot(Path("src")));

  fs::remove_all(Path("src/d"));
  fs::remove(Path("src/c"));
  const test::TTree kept = Snapshot(Path("tgt"));
  harness_->ResetStat();
  Run();
  const TExecStat& s = harness_->Stat;
  EXPECT_EQ(Snapshot(Path("tgt")), kept);
  EXPECT_EQ(s.Errors, 1);
  EXPECT_EQ(LastMessage().rfind("Too many deletions: 3 of 4 recorded files in the target folder", 0), 0u)
      << LastMessage();
  EXPECT_EQ(s.Files[skDeleted], 0);
  EXPECT_EQ(s.Files[skSkipped], 4);  // the three deletions and the unchanged file
  ExpectNothingPending(s);

  harness_->MaxDeletePercent = 100;
  harness_->ResetStat();
  Run();
  EXPECT_EQ(Snapshot(Path("tgt")), Snapshot(Path("src")));
  EXPECT_EQ(harness_->Stat.Files[skDeleted], 3);
  EXPECT_EQ(harness_->Stat.Folders[skDeleted], 1);
  EXPECT_EQ(harness_->Stat.Errors, 0);
}

TEST_F(TwoWayRunTest, DeletionsUseTheDeletionFolderAndConflictsAreCounted) {
  auto& deletion = harness_->Group<TDeletionOption>();
  deletion.Folder = Path("deleted").string();
  deletion.MoveDeletionFiles = true;
  deletion.MovePlace = mpDeletionFolder;
  for (const char* name : {"a", "b", "c", "x"}) MakeFile(Path("src") / name, name, T0);
  Run();

  fs::remove(Path("tgt/a"));
  MakeFile(Path("src/x"), "source edit", T0 + 10);
  MakeFile(Path("tgt/x"), "target edit", T0 + 20);
  harness_->ResetStat();
  Run();
  EXPECT_FALSE(fs::exists(Path("src/a")));
  EXPECT_EQ(ReadFile(Path("deleted/a")), "a");
  EXPECT_EQ(ReadFile(Path("src/x")), "target edit");
  EXPECT_EQ(Snapshot(Path("src")), Snapshot(Path("tgt")));
  const TExecStat& s = harness_->Stat;
  EXPECT_EQ(s.Errors, 0);
  EXPECT_EQ(s.Warnings, 1);  // the conflict
  EXPECT_EQ(LastMessage(), "Conflicts: 1 (conflict copies: 1): " + Path("src").string());
  ExpectNothingPending(s);
  // Everything is recorded now: a rerun has nothing to do.
  harness_->ResetStat();
  Run();
  EXPECT_EQ(harness_->Stat.Files[skAdded] + harness_->Stat.Files[skUpdated] + harness_->Stat.Files[skDeleted],
            0);
  EXPECT_EQ(harness_->Stat.Warnings, 0);
}

// Two edits of the same size at the same second look alike by time and
// size; they are told apart by their contents, and both are kept.
TEST_F(TwoWayRunTest, EditsOnBothSidesAreComparedByContents) {
  MakeFile(Path("src/x"), "first", T0);
  Run();
  MakeFile(Path("src/x"), "AAAAA", T0 + 60);
  MakeFile(Path("tgt/x"), "BBBBB", T0 + 60);
  harness_->ResetStat();
  Run();
  const test::TTree tree = Snapshot(Path("src"));
  EXPECT_EQ(Snapshot(Path("tgt")), tree);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(harness_->Stat.Warnings, 1);
  EXPECT_EQ(LastMessage(), "Conflicts: 1 (conflict copies: 1): " + Path("src").string());
}

}  // namespace
}  // namespace palvero
