// Metadata and single-entry operations: file times with nanoseconds,
// permission bits, symbolic link text, and creating, removing
// and renaming entries. Nothing here follows a symbolic link at the final
// path component. Linux has no settable creation time, so there is no call
// for it; callers skip it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "platform/FsResult.h"

namespace palvero {

struct FileTimes {
  std::timespec Modification{};
  std::timespec Access{};
};

// Times of the entry itself (a link's own times, not its target's).
FsResult GetFileTimes(const std::string& path, FileTimes& times);
// Sets the given times; a null pointer leaves that time as it is.
FsResult SetFileTimes(const std::string& path, const std::timespec* modification,
                      const std::timespec* access);
FsResult SetModificationTime(const std::string& path, const std::timespec& modification);
// Sets the last access time to now.
FsResult TouchAccessTime(const std::string& path);
// Gives `to` the modification and access times of `from`.
FsResult CopyFileTimes(const std::string& from, const std::string& to);

// Permission bits (07777 part of st_mode) of the entry itself.
FsResult GetPermissions(const std::string& path, mode_t& permissions);
// Fails with EOPNOTSUPP on a symbolic link: links carry no permissions of
// their own, and changing the target instead would be wrong.
FsResult SetPermissions(const std::string& path, mode_t permissions);

// Gives `to` (not followed) the owner and group of `from` when this process
// may give files away (it runs as root); otherwise does nothing: the copy
// then belongs to whoever runs it.
FsResult CopyOwner(const std::string& from, const std::string& to);

// Whether names in the folder `path` are looked up without regard to letter
// case: FAT, exFAT, NTFS and SMB mounts, or an ext4 folder with the
// casefold flag. False when it cannot be told (a missing folder).
bool FolderFoldsCase(const std::string& path);

FsResult CreateDirectory(const std::string& path, mode_t mode = 0777);
// Removes a file or a symbolic link (never a folder).
FsResult RemoveFile(const std::string& path);
// Removes an empty folder.
FsResult RemoveDirectory(const std::string& path);
// Renames or moves within one file system; an existing non-folder `to` is
// replaced atomically.
FsResult RenamePath(const std::string& from, const std::string& to);
FsResult ReadSymlink(const std::string& path, std::string& target);

}  // namespace palvero
