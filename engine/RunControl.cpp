/*
 * Implements run control over a TRunContext. Every engine step calls CheckPoint, which publishes
 * progress when it is due, throttles copy chunks, waits while the run is held, checks the time
 * limit and records a requested stop reason in the statistics. Copy progress updates the byte
 * figures after each chunk and then passes through CheckPoint with throttling on. TErrorIterator
 * decides whether a failed operation is retried, and it waits between retries in short steps that
 * keep checking for a stop.
 */
#include "engine/RunControl.h"

#include <fmt/printf.h>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

constexpr int64_t kReportIntervalMs = 500;
constexpr int64_t kSlowReportIntervalMs = 1000;  // while throttled or held
constexpr int64_t kThrottleStepMs = 2;
constexpr int64_t kHoldStepMs = 250;
constexpr int64_t kRetryStepMs = 250;

int64_t SinceLastReport(TRunContext& run) {
  return run.Clock.CoarseTickMs() - run.LastReportTick;
}

bool ReportDue(TRunContext& run) {
  return run.Held() || (run.ReportRequested && !run.Stat.Action.empty()) ||
         SinceLastReport(run) >= kReportIntervalMs;
}

// Holds the copy back until the last chunk's bytes fit the limit for the
// time since the previous chunk ended; no long-term averaging.
void Throttle(TRunContext& run) {
  const double limitKb = run.Settings.BandwidthThrottling;
  while (!run.StopRequested()) {
    const double elapsed = static_cast<double>(run.Clock.TickMs() - run.Stat.LastChunkEndTick) / 1000.0;
    // With a limit of 100 KB/s, a 51200-byte chunk (50 KB) must be followed by 0.5 s since the
    // previous chunk ended before the copy goes on.
    if (static_cast<double>(run.Stat.LastChunkBytes) / 1024.0 / limitKb <= elapsed) return;
    run.Clock.SleepFor(kThrottleStepMs);
    if (SinceLastReport(run) >= kSlowReportIntervalMs) ReportProgress(run);
  }
}

void WaitWhileHeld(TRunContext& run) {
  while (run.Held() && !run.StopRequested()) {
    run.Nap(kHoldStepMs, true);
    if (SinceLastReport(run) >= kSlowReportIntervalMs) ReportProgress(run);
  }
}

// Marks the stop with `reason` unless an earlier reason is already recorded.
void StopRun(TRunContext& run, int reason) {
  if (run.Stat.StopReason == srNotStopped) run.Stat.StopReason = reason;
  run.RequestStop(reason);
}

void CheckTimeLimit(TRunContext& run) {
  const TDateTime deadline = IncMinute(run.Stat.Start, run.Settings.MaxExecutionTime);
  if (run.Clock.Now() >= deadline) StopRun(run, srTimeLimit);
}

}  // namespace

bool CheckPoint(TRunContext& run, bool throttle) {
  if (!run.StopRequested() && ReportDue(run)) ReportProgress(run);
  if (throttle && run.Settings.Throttled()) Throttle(run);
  WaitWhileHeld(run);
  // Copy chunks skip the time-limit test; it runs only at the ordinary check points between steps.
  if (!throttle && !run.StopRequested() && run.Settings.MaxExecutionTime > 0) CheckTimeLimit(run);
  // A stop requested from another thread records its reason here unless the run already has one.
  if (run.StopRequested() && run.Stat.StopReason == srNotStopped)
    run.Stat.StopReason = run.RequestedStopReason();
  return run.StopRequested();
}

void ReportProgress(TRunContext& run) {
  if (run.OnProgress) run.OnProgress();
  // A pending request is cleared only once an action text has gone out with it, because ReportDue
  // ignores the request while the text is empty.
  if (!run.Stat.Action.empty()) run.ReportRequested = false;
  run.LastReportTick = run.Clock.CoarseTickMs();
}

void SetAction(TRunContext& run, const std::string& action) {
  // Shown on one line by every client.
  run.Stat.Action = EscapeControlText(action);
  run.ReportRequested = true;
}

void BeginCopyProgress(TRunContext& run, bool adding) {
  run.Stat.CopyAdding = adding;
  run.Stat.LastChunkBytes = 0;
  // Only the throttle reads the chunk's end: the clock is not read for
  // every file and chunk of a run that is not throttled.
  if (run.Settings.Throttled()) run.Stat.LastChunkEndTick = run.Clock.TickMs();
}

bool CopyProgress(TRunContext& run, int64_t fileSize, int64_t transferred) {
  TExecStat& stat = run.Stat;
  const int64_t previous = stat.CopyAdding ? stat.BytesAdded : stat.BytesUpdated;
  stat.FileSize = fileSize;
  // The counters hold the previous cumulative total, so 3000 bytes transferred after 1000 gives a
  // 2000-byte chunk.
  stat.LastChunkBytes = transferred - previous;
  stat.BytesAdded = stat.CopyAdding ? transferred : 0;
  stat.BytesUpdated = stat.CopyAdding ? 0 : transferred;
  const bool stopped = CheckPoint(run, true);
  // The end is stamped after CheckPoint, so time spent throttled or held does not count toward the
  // next chunk.
  if (run.Settings.Throttled()) stat.LastChunkEndTick = run.Clock.TickMs();
  return !stopped;
}

void EndCopyProgress(TRunContext& run) {
  run.Stat.FileSize = 0;
  run.Stat.BytesAdded = 0;
  run.Stat.BytesUpdated = 0;
}

bool TErrorIterator::NextAttempt(bool previousSucceeded) {
  if (CheckPoint(run_) || previousSucceeded) return false;
  ++attempt_;
  // attempt_ starts at -1, so the first attempt uses no retry and skips the error-count test.
  if (attempt_ == 0) return true;
  const TRunSettings& settings = run_.Settings;
  if (settings.MaxErrorCount > 0 && run_.Stat.Errors >= settings.MaxErrorCount) {
    StopRun(run_, srAbort);
    return false;
  }
  // With RetryOnErrors at 2, attempts 1 and 2 are retries and attempt 3 is refused.
  if (settings.RetryOnErrors < attempt_) return false;
  return WaitBeforeRetry();
}

bool TErrorIterator::WaitBeforeRetry() {
  const int64_t seconds = run_.Settings.WaitBeforeRetry > 0 ? run_.Settings.WaitBeforeRetry : 0;
  // 10 seconds give 40 steps of 250 ms, and the countdown shown drops by one every four steps.
  const int64_t steps = seconds * 1000 / kRetryStepMs;
  const std::string ordinal = FormatOrdinal(attempt_);
  for (int64_t step = 0; step < steps; ++step) {
    run_.Stat.Action =
        fmt::sprintf("Wait %d seconds before %s retry", seconds - step * kRetryStepMs / 1000, ordinal);
    if (CheckPoint(run_)) return false;
    run_.Nap(kRetryStepMs);
  }
  return true;
}

}  // namespace palvero
