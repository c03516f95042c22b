// Run control: the check point every step of the engine passes through
// (stop, hold, bandwidth limit, time limit, progress reports), the copy
// progress hook that throttles chunk by chunk, and the retry controller that
// repeats failed file-system operations as the job's error handling says.
#pragma once

#include <cstdint>
#include <string>

#include "engine/RunContext.h"

namespace palvero {

// Returns true when the run is being stopped. `throttle` is true only inside
// the progress callback of a file copy.
bool CheckPoint(TRunContext& run, bool throttle = false);

// Publishes the statistics through OnProgress.
void ReportProgress(TRunContext& run);

// Sets the run's current action and asks for a report at the next check point.
void SetAction(TRunContext& run, const std::string& action);

// Copy progress. BeginCopyProgress records whether the copy adds or updates
// and starts the first chunk; CopyProgress takes the file size and the bytes
// copied so far after each chunk, holds the bandwidth limit and answers
// false when the copy must be cancelled; EndCopyProgress clears the figures.
void BeginCopyProgress(TRunContext& run, bool adding);
bool CopyProgress(TRunContext& run, int64_t fileSize, int64_t transferred);
void EndCopyProgress(TRunContext& run);

// One per call of a retried operation.
class TErrorIterator {
 public:
  explicit TErrorIterator(TRunContext& run) : run_(run) {}

  // Whether one more attempt is to be made, given the previous result.
  bool NextAttempt(bool previousSucceeded);
  int AttemptCount() const { return attempt_ + 1; }

 private:
  bool WaitBeforeRetry();

  TRunContext& run_;
  int attempt_ = -1;
};

// Runs `attempt` (returning success) for as long as the retry controller
// asks; `previous` is the result assumed before the first attempt (the
// simulation switch for operations that change the file system, so that a
// simulation runs no attempt and succeeds).
template <class Attempt>
bool RunWithRetries(TRunContext& run, bool previous, Attempt&& attempt) {
  TErrorIterator retries(run);
  bool succeeded = previous;
  while (retries.NextAttempt(succeeded)) succeeded = attempt();
  return succeeded;
}

}  // namespace palvero
