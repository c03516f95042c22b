// What the engine needs of the run it works for: the run's statistics and
// log, the plain option values of run control, the clock, the progress
// callback, and the stop and hold flags that the server sets from other
// threads. The run thread supplies one; tests build one without a server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/RunClock.h"
#include "model/ExecStat.h"

namespace palvero {

class TLogWriter;

// The values of the job's performance and error-handling options that run
// control acts on. Numbers are off when 0 (or below).
struct TRunSettings {
  bool Simulation = false;
  int BandwidthThrottling = 0;  // KB per second, 1 KB = 1024 bytes
  int MaxExecutionTime = 0;     // minutes
  int MaxErrorCount = 0;
  int RetryOnErrors = 0;
  int WaitBeforeRetry = 10;  // seconds

  bool Throttled() const { return BandwidthThrottling > 0; }
};

class TRunContext {
 public:
  TRunContext(TExecStat& stat, TLogWriter& log, TRunSettings settings, TRunClock& clock = SystemClock());
  TRunContext(const TRunContext&) = delete;
  TRunContext& operator=(const TRunContext&) = delete;

  TExecStat& Stat;
  TLogWriter& Log;
  const TRunSettings Settings;
  TRunClock& Clock;
  // Called in the run thread whenever the statistics are to be published.
  std::function<void()> OnProgress;

  bool Simulation() const { return Settings.Simulation; }

  // Stop request: once set it stays set. `reason` (vocabulary table 53) is
  // what the run's StopReason becomes unless a reason was set before.
  void RequestStop(int reason = srCanceled);
  bool StopRequested() const { return stop_.load(); }
  int RequestedStopReason() const { return stopReason_.load(); }

  // Hold keeps the run waiting at its next check point (no run slot yet, or
  // paused). A run thread holds its context before it starts; a context
  // made without a server starts unheld.
  void Hold();
  void Resume();
  bool Held() const { return held_.load(); }

  // Sleeps `ms` of run time; wakes early on a stop request, and with
  // `untilResumed` also when the hold ends.
  void Nap(int64_t ms, bool untilResumed = false);

  // Progress reporting state; touched by the run thread only.
  bool ReportRequested = false;
  int64_t LastReportTick = 0;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> stopReason_{srNotStopped};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace palvero
