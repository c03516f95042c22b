// Run control against a fake clock: retries and their waits, the error and
// time limits, stop requests, progress cadence, hold and resume across
// threads, and bandwidth throttling chunk by chunk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeRunClock.h"
#include "engine/LogWriter.h"
#include "engine/RunControl.h"

namespace palvero {
namespace {

TDateTime ClockStart() {
  return EncodeDateTime(2024, 3, 5, 14, 7, 9);
}

class RunControlTest : public ::testing::Test {
 protected:
  RunControlTest() {
    stat_.StartType = stOnDemand;
    stat_.Start = ClockStart();
  }

  TRunContext& Run(const TRunSettings& settings) {
    run_ = std::make_unique<TRunContext>(stat_, log_, settings, clock_);
    run_->OnProgress = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      reportTicks_.push_back(clock_.TickMs());
      reportActions_.push_back(stat_.Action);
      reported_.notify_all();
    };
    return *run_;
  }

  // A failing operation writes its error line, as the file operations do.
  std::function<bool()> FailingTimes(int failures) {
    return [this, failures] {
      if (++attempts_ <= failures) {
        log_.WriteError("(Code: 5) Copy file: /a");
        return false;
      }
      return true;
    };
  }

  // Waits (bounded) until the run thread has reported `count` times.
  bool WaitForReports(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return reported_.wait_for(lock, std::chrono::seconds(10), [&] { return reportTicks_.size() >= count; });
  }

  std::vector<int64_t> ReportTicks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reportTicks_;
  }

  TExecStat stat_;
  test::FakeRunClock clock_{ClockStart()};
  TLogWriter log_{stat_, kDefaultLogCategories, clock_};
  std::unique_ptr<TRunContext> run_;
  int attempts_ = 0;
  std::mutex mutex_;
  std::condition_variable reported_;
  std::vector<int64_t> reportTicks_;
  std::vector<std::string> reportActions_;
};

struct RetryCase {
  int retries;
  int failures;
  bool previous;  // the result assumed before the first attempt
  int attempts;
  bool result;
};

TEST_F(RunControlTest, RetriesUntilSuccessOrTheRetriesAreSpent) {
  const RetryCase cases[] = {
      {0, 0, false, 1, true},   // first attempt always runs
      {0, 1, false, 1, false},  // no retries
      {2, 1, false, 2, true},   // succeeds on the 2nd attempt
      {2, 2, false, 3, true},   // succeeds on the 3rd attempt
      {2, 5, false, 3, false},  // 1 attempt + 2 retries
      {2, 5, true, 0, true},    // simulation: no attempt at all, success
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "retries " << c.retries << " failures " << c.failures);
    TRunSettings settings;
    settings.RetryOnErrors = c.retries;
    settings.WaitBeforeRetry = 3;
    stat_.Errors = 0;
    attempts_ = 0;
    const int64_t before = clock_.TickMs();
    EXPECT_EQ(RunWithRetries(Run(settings), c.previous, FailingTimes(c.failures)), c.result);
    EXPECT_EQ(attempts_, c.attempts);
    EXPECT_EQ(stat_.Errors, std::min(c.attempts, c.failures));
    // Every retry waited its three seconds first.
    EXPECT_EQ(clock_.TickMs() - before, 3000 * std::max(0, c.attempts - 1));
    EXPECT_FALSE(run_->StopRequested());
  }
}

TEST_F(RunControlTest, RetryWaitCountsDownBeforeEachRetry) {
  TRunSettings settings;
  settings.RetryOnErrors = 2;
  settings.WaitBeforeRetry = 5;
  EXPECT_FALSE(RunWithRetries(Run(settings), false, FailingTimes(10)));
  EXPECT_EQ(attempts_, 3);
  EXPECT_EQ(stat_.Errors, 3);
  EXPECT_EQ(clock_.TickMs(), 10000);

  std::vector<std::string> shown;
  for (const std::string& action : reportActions_)
    if (shown.empty() || shown.back() != action) shown.push_back(action);
  std::vector<std::string> expected;
  for (const char* ordinal : {"1st", "2nd"})
    for (int seconds = 5; seconds >= 1; --seconds)
      expected.push_back("Wait " + std::to_string(seconds) + " seconds before " + ordinal + " retry");
  EXPECT_EQ(shown, expected);
}

TEST_F(RunControlTest, ReachingTheErrorLimitAbortsTheRun) {
  TRunSettings settings;
  settings.MaxErrorCount = 3;
  settings.RetryOnErrors = 5;
  settings.WaitBeforeRetry = 0;
  TRunContext& run = Run(settings);
  stat_.Errors = 3;

  EXPECT_FALSE(RunWithRetries(run, false, FailingTimes(10)));
  EXPECT_EQ(attempts_, 1);  // the failed attempt would have been retried: abort instead
  EXPECT_TRUE(run.StopRequested());
  EXPECT_EQ(stat_.StopReason, srAbort);
  // Every later step returns at once.
  EXPECT_TRUE(CheckPoint(run));
  EXPECT_FALSE(RunWithRetries(run, false, FailingTimes(0)));
  EXPECT_EQ(attempts_, 1);
  // A later stop request does not change the first reason.
  run.RequestStop(srCanceled);
  CheckPoint(run);
  EXPECT_EQ(stat_.StopReason, srAbort);
}

TEST_F(RunControlTest, ErrorLimitCountsTheErrorsOfTheRetriesToo) {
  TRunSettings settings;
  settings.MaxErrorCount = 2;
  settings.RetryOnErrors = 5;
  settings.WaitBeforeRetry = 0;
  EXPECT_FALSE(RunWithRetries(Run(settings), false, FailingTimes(10)));
  EXPECT_EQ(attempts_, 2);
  EXPECT_EQ(stat_.StopReason, srAbort);
}

TEST_F(RunControlTest, TimeLimitStopsTheRunAtItsMinute) {
  TRunSettings settings;
  settings.MaxExecutionTime = 1;
  TRunContext& run = Run(settings);
  clock_.Advance(59999);
  EXPECT_FALSE(CheckPoint(run));
  clock_.Advance(1);
  // Inside a copy's progress callback the limit is not checked.
  EXPECT_FALSE(CheckPoint(run, true));
  EXPECT_TRUE(CheckPoint(run));
  EXPECT_EQ(stat_.StopReason, srTimeLimit);
  EXPECT_EQ(stat_.StopText(), "Abort (Time Limit)");
}

TEST_F(RunControlTest, AStopRequestCancelsTheRun) {
  TRunContext& run = Run(TRunSettings{});
  EXPECT_FALSE(CheckPoint(run));
  run.RequestStop();
  EXPECT_EQ(stat_.StopReason, srNotStopped);  // the run thread records it
  EXPECT_TRUE(CheckPoint(run));
  EXPECT_EQ(stat_.StopReason, srCanceled);
  EXPECT_FALSE(RunWithRetries(run, false, FailingTimes(0)));
  EXPECT_EQ(attempts_, 0);
}

TEST_F(RunControlTest, ProgressIsReportedEveryHalfSecondOrForANewAction) {
  TRunContext& run = Run(TRunSettings{});
  CheckPoint(run);
  clock_.Advance(499);
  CheckPoint(run);
  EXPECT_TRUE(reportTicks_.empty());
  clock_.Advance(1);
  CheckPoint(run);
  EXPECT_EQ(reportTicks_, std::vector<int64_t>{500});

  clock_.Advance(100);
  SetAction(run, "Scan source folder: /a");
  CheckPoint(run);
  CheckPoint(run);  // requested once only
  EXPECT_EQ(reportTicks_, (std::vector<int64_t>{500, 600}));
  EXPECT_EQ(reportActions_.back(), "Scan source folder: /a");
  EXPECT_FALSE(run.ReportRequested);

  // A request without an action waits for an action or the interval.
  SetAction(run, "");
  clock_.Advance(100);
  CheckPoint(run);
  EXPECT_EQ(reportTicks_.size(), 2u);
}

// The progress interval is measured on the coarse clock; it must be the same
// monotonic clock as TickMs, only read to a tick of the kernel's timer.
TEST(SystemClockTest, CoarseTicksFollowTheMonotonicClockToATimerTick) {
  TRunClock& clock = SystemClock();
  for (int i = 0; i < 100; ++i) {
    const int64_t before = clock.TickMs();
    const int64_t coarse = clock.CoarseTickMs();
    const int64_t after = clock.TickMs();
    EXPECT_LE(coarse, after);
    EXPECT_GE(coarse, before - 20);
  }
  const int64_t start = clock.CoarseTickMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(clock.CoarseTickMs() - start, 20);
}

TEST_F(RunControlTest, AHeldRunReportsEverySecondAndGoesOnWhenResumed) {
  TRunContext& run = Run(TRunSettings{});
  run.Hold();
  std::atomic<bool> returned{false};
  bool stopped = true;
  std::thread worker([&] {
    stopped = CheckPoint(run);
    returned = true;
  });
  const bool sawReports = WaitForReports(4);
  EXPECT_FALSE(returned.load());  // nothing but Resume can end the hold
  run.Resume();
  worker.join();
  ASSERT_TRUE(sawReports);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(stat_.StopReason, srNotStopped);

  const std::vector<int64_t> ticks = ReportTicks();
  EXPECT_EQ(ticks[0], 0);  // a held run reports at once
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 1000) << i;
  // Once resumed, the next check point goes straight through.
  EXPECT_FALSE(run.Held());
  EXPECT_FALSE(CheckPoint(run));
}

TEST_F(RunControlTest, AStopEndsTheHold) {
  TRunContext& run = Run(TRunSettings{});
  run.Hold();
  bool stopped = false;
  std::thread worker([&] { stopped = CheckPoint(run); });
  ASSERT_TRUE(WaitForReports(1));
  run.RequestStop(srCanceled);
  worker.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stat_.StopReason, srCanceled);
  EXPECT_TRUE(run.Held());
}

TEST_F(RunControlTest, ThrottlingHoldsEachChunkToTheLimit) {
  TRunSettings settings;
  settings.BandwidthThrottling = 100;  // KB per second
  TRunContext& run = Run(settings);
  constexpr int64_t kChunk = 100 * 1024;
  BeginCopyProgress(run, true);
  for (int64_t done = kChunk; done <= 3 * kChunk; done += kChunk)
    EXPECT_TRUE(CopyProgress(run, 3 * kChunk, done));
  // Three chunks of 100 KB at 100 KB/s take three seconds.
  EXPECT_EQ(clock_.TickMs(), 3000);
  // While throttled, progress goes out once a second.
  EXPECT_EQ(reportTicks_, (std::vector<int64_t>{1000, 2000, 3000}));
  EXPECT_EQ(stat_.FileSize, 3 * kChunk);
  EXPECT_EQ(stat_.BytesAdded, 3 * kChunk);
  EXPECT_EQ(stat_.BytesUpdated, 0);
  EndCopyProgress(run);
  EXPECT_EQ(stat_.FileSize, 0);
  EXPECT_EQ(stat_.BytesAdded, 0);
}

TEST_F(RunControlTest, ASlowChunkIsNotHeldBackFurther) {
  TRunSettings settings;
  settings.BandwidthThrottling = 100;
  TRunContext& run = Run(settings);
  BeginCopyProgress(run, false);
  clock_.Advance(1500);  // the chunk itself took longer than the limit asks
  EXPECT_TRUE(CopyProgress(run, 200 * 1024, 100 * 1024));
  EXPECT_EQ(clock_.TickMs(), 1500);
  // Only the bytes of the last chunk count, not the total so far.
  clock_.Advance(500);
  EXPECT_TRUE(CopyProgress(run, 200 * 1024, 150 * 1024));
  EXPECT_EQ(clock_.TickMs(), 2000);
  EXPECT_EQ(stat_.BytesUpdated, 150 * 1024);
  EXPECT_EQ(stat_.BytesAdded, 0);
}

TEST_F(RunControlTest, AStoppedRunCancelsTheCopyWithoutWaiting) {
  TRunSettings settings;
  settings.BandwidthThrottling = 1;
  TRunContext& run = Run(settings);
  BeginCopyProgress(run, true);
  run.RequestStop();
  EXPECT_FALSE(CopyProgress(run, 1 << 20, 1 << 20));
  EXPECT_EQ(clock_.TickMs(), 0);
}

}  // namespace
}  // namespace palvero
