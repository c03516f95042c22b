// The helper thread that lists a folder's other side: every job posted runs
// exactly once unless the run thread took it back first, a job already
// running is waited for, never taken back, and what it wrote is visible
// once Wait returns.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/ListingWorker.h"

namespace palvero {
namespace {

TEST(ListingWorker, EachJobRunsOnceOrIsWithdrawnNeverBoth) {
  std::vector<int> runs(1000, 0);
  int withdrawn = 0;
  {
    TListingWorker worker;
    for (size_t i = 0; i < runs.size(); ++i) {
      worker.Post([&runs, i] { ++runs[i]; });
      // Every other job is asked back at once: the helper may or may not
      // have claimed it; either way exactly one side owns it.
      if (i % 2 == 0 && worker.Withdraw()) {
        ++withdrawn;
        runs[i] += 100;
      }
      worker.Wait();
      EXPECT_TRUE(runs[i] == 1 || runs[i] == 100) << i << ": " << runs[i];
    }
  }
  for (size_t i = 1; i < runs.size(); i += 2) EXPECT_EQ(runs[i], 1) << i;
  int counted = 0;
  for (int value : runs) counted += value == 100;
  EXPECT_EQ(counted, withdrawn);
}

TEST(ListingWorker, AJobAlreadyRunningIsWaitedForNotWithdrawn) {
  TListingWorker worker;
  std::atomic<int> started{0};
  std::atomic<int> release{0};
  int result = 0;
  worker.Post([&] {
    started = 1;
    started.notify_one();
    release.wait(0);
    result = 42;
  });
  started.wait(0);
  EXPECT_FALSE(worker.Withdraw());
  release = 1;
  release.notify_one();
  worker.Wait();
  EXPECT_EQ(result, 42);
  // Nothing outstanding: nothing to take back, nothing to wait for.
  EXPECT_FALSE(worker.Withdraw());
  worker.Wait();
}

}  // namespace
}  // namespace palvero
