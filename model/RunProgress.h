// How far a run has come, as the command-line programs show it while they
// follow one: files and bytes done against everything done or still
// pending. The bytes done include the part of the file being copied, so the
// figure moves during a long copy.
#pragma once

#include <cstdint>

namespace palvero {

class TExecStat;

struct TRunProgress {
  int64_t FilesDone = 0;
  int64_t FilesAll = 0;
  int64_t BytesDone = 0;
  int64_t BytesAll = 0;

  // By bytes when there are any, by files otherwise; within 0..100.
  int Percent() const;
};

TRunProgress RunProgressOf(const TExecStat& statistics);

}  // namespace palvero
