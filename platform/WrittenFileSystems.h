// Durability of what a run wrote, at the cost of one flush per file system.
// A folder pair is done only once its copies are on disk: the file systems
// it wrote are noted as it goes and flushed (syncfs) together at its end.
// Flushing once, rather than after every file, lets the disk write the
// pair's data in the order it prefers while the run goes on copying.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FsResult.h"

namespace palvero {

class TWrittenFileSystems {
 public:
  struct TFailure {
    std::string Folder;  // the folder through which the file system was flushed
    FsResult Error;
  };

  // Notes that something was written into `folder`, which lies on the file
  // system `device`. The first write to a file system opens its folder: a
  // flush through that descriptor reports every write-back error of the
  // file system from then on, also those of the kernel's own write-back
  // before the flush.
  void Written(dev_t device, const std::string& folder);
  // Flushes every file system noted since the last call and forgets them.
  // The failures, one per file system at most.
  std::vector<TFailure> Flush();

 private:
  struct TFileSystem {
    dev_t Device = 0;
    std::string Folder;
    TFd Handle;
    FsResult Error;  // why the folder could not be opened
  };

  std::vector<TFileSystem> fileSystems_;
};

}  // namespace palvero
