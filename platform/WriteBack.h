// Durability of what a run wrote, at the cost of one flush per file system.
// A folder pair is done only once its copies are on disk, which takes a
// flush (syncfs) of every file system written. Left to the end, that flush
// writes the whole pair's data after the copying is over; here a helper
// thread flushes the written file systems while the copying goes on, each
// time enough new data has been written, so that the disk works while the
// run copies and the final flush finds only the tail. The helper only
// waits on the disk; it never spins.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FsResult.h"

namespace palvero {

class TWriteBack {
 public:
  struct TFailure {
    std::string Folder;  // the folder through which the file system was flushed
    FsResult Error;
  };

  // `background`: unflushed bytes after which the helper flushes while the
  // run goes on; 0 leaves every flush to Flush.
  explicit TWriteBack(uint64_t background = kDefaultBackground);
  ~TWriteBack();
  TWriteBack(const TWriteBack&) = delete;
  TWriteBack& operator=(const TWriteBack&) = delete;

  // Notes that `bytes` of data not yet on disk were written into `folder`,
  // which lies on the file system `device`. The first write to a file
  // system opens its folder: a flush through that descriptor reports every
  // write-back error of the file system from then on, also those of the
  // kernel's own write-back before the flush.
  void Written(dev_t device, const std::string& folder, uint64_t bytes);
  // Waits for the helper's flush under way, flushes every file system
  // noted since the last call and forgets them. The failures, one per file
  // system at most, include those of the helper's flushes meanwhile.
  std::vector<TFailure> Flush();
  // Flushes the helper has made so far.
  int BackgroundFlushes() const;

  static constexpr uint64_t kDefaultBackground = uint64_t{32} << 20;

 private:
  struct TFileSystem {
    dev_t Device = 0;
    std::string Folder;
    TFd Handle;
    FsResult Error;  // the first failure, kept for Flush
  };

  void Loop();
  // Flushes the file systems known now; `lock` is released meanwhile.
  void FlushAll(std::unique_lock<std::mutex>& lock);

  const uint64_t background_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Only appended to while the helper runs; Flush clears it once the
  // helper is idle, so the helper's descriptors stay valid.
  std::vector<TFileSystem> fileSystems_;
  uint64_t unflushed_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  int backgroundFlushes_ = 0;
  std::thread helper_;
};

}  // namespace palvero
