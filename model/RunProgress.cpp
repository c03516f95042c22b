/*
 * Turns execution statistics into done and total counts for files and bytes. Files done are those
 * added, updated or deleted, and the total adds the pending ones. Bytes done also include the
 * bytes moved so far for the file being added or updated. Percent then uses bytes or files.
 */
#include "model/RunProgress.h"

#include <algorithm>

#include "model/ExecStat.h"

namespace palvero {

int TRunProgress::Percent() const {
  int64_t percent = 0;
  if (BytesAll > 0) {
    percent = BytesDone * 100 / BytesAll;
  } else if (FilesAll > 0) {
    percent = FilesDone * 100 / FilesAll;
  }
  return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

TRunProgress RunProgressOf(const TExecStat& s) {
  TRunProgress progress;
  // The first term is widened to int64_t so the whole sum is done in 64 bits.
  progress.FilesDone = int64_t{s.Files[skAdded]} + s.Files[skUpdated] + s.Files[skDeleted];
  progress.FilesAll = progress.FilesDone + s.Files[skPending];
  const int64_t bytesFinished = s.Bytes[skAdded] + s.Bytes[skUpdated] + s.Bytes[skDeleted];
  // Counters in flight can be off by a file for a moment; never below 0.
  progress.BytesDone = std::max<int64_t>(bytesFinished + s.BytesAdded + s.BytesUpdated, 0);
  progress.BytesAll = std::max<int64_t>(bytesFinished + s.Bytes[skPending], 0);
  return progress;
}

}  // namespace palvero
