// The progress that palvero-run and palvero-ctl show: what counts as done
// and as still to do, and the percentage it comes to.
#include <gtest/gtest.h>

#include "model/ExecStat.h"
#include "model/RunProgress.h"

namespace palvero {
namespace {

TEST(RunProgressTest, DoneAgainstDoneAndPendingByBytesElseByFiles) {
  struct Case {
    const char* Name;
    int FilesDone;  // as added
    int FilesPending;
    int64_t BytesDone;  // as added
    int64_t BytesPending;
    int64_t Copying;  // bytes of the file being copied
    TRunProgress Expected;
    int Percent;
  };
  const Case cases[] = {
      {"nothing yet", 0, 0, 0, 0, 0, {0, 0, 0, 0}, 0},
      {"bytes decide", 1, 3, 300, 700, 0, {1, 4, 300, 1000}, 30},
      {"a file half copied counts", 1, 3, 300, 700, 200, {1, 4, 500, 1000}, 50},
      {"empty files: by files", 1, 3, 0, 0, 0, {1, 4, 0, 0}, 25},
      // The copied part is counted before the pending figure drops.
      {"never above 100", 2, 0, 100, 0, 50, {2, 2, 150, 100}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TExecStat s;
    s.Files[skAdded] = c.FilesDone;
    s.Files[skPending] = c.FilesPending;
    s.Files[skSkipped] = 7;  // neither done nor to do
    s.Bytes[skAdded] = c.BytesDone;
    s.Bytes[skPending] = c.BytesPending;
    s.BytesAdded = c.Copying;
    const TRunProgress progress = RunProgressOf(s);
    EXPECT_EQ(progress.FilesDone, c.Expected.FilesDone);
    EXPECT_EQ(progress.FilesAll, c.Expected.FilesAll);
    EXPECT_EQ(progress.BytesDone, c.Expected.BytesDone);
    EXPECT_EQ(progress.BytesAll, c.Expected.BytesAll);
    EXPECT_EQ(progress.Percent(), c.Percent);
  }
  // Updated and deleted files are done as much as added ones.
  TExecStat s;
  s.Files[skUpdated] = 2;
  s.Files[skDeleted] = 1;
  s.Bytes[skUpdated] = 40;
  s.BytesUpdated = 10;
  const TRunProgress progress = RunProgressOf(s);
  EXPECT_EQ(progress.FilesDone, 3);
  EXPECT_EQ(progress.BytesDone, 50);
}

}  // namespace
}  // namespace palvero
