/*
 * Remembers each file system written to, keeping one open directory handle each, and Flush syncs
 * every one of them, returns the errors and starts over with an empty list.
 */
#include "platform/WrittenFileSystems.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace palvero {

// Only the first folder seen on a device is kept; later folders on it change nothing.
void TWrittenFileSystems::Written(dev_t device, const std::string& folder) {
  for (const TFileSystem& fileSystem : fileSystems_)
    if (fileSystem.Device == device) return;
  TFileSystem added;
  added.Device = device;
  added.Folder = folder;
  added.Error = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK, added.Handle);
  fileSystems_.push_back(std::move(added));
}

std::vector<TWrittenFileSystems::TFailure> TWrittenFileSystems::Flush() {
  std::vector<TFailure> failures;
  for (TFileSystem& fileSystem : fileSystems_) {
    // A successful syncfs leaves an earlier open error in place; a failing one replaces it with
    // the current errno.
    if (fileSystem.Handle.Valid() && ::syncfs(fileSystem.Handle.Get()) != 0)
      fileSystem.Error = FsResult::FromErrno();
    if (!fileSystem.Error.Ok()) failures.push_back({fileSystem.Folder, fileSystem.Error});
  }
  fileSystems_.clear();
  return failures;
}

}  // namespace palvero
