// Directory listing for the scan: one pass of getdents64 over a directory
// opened without following links, one statx per entry relative to that descriptor,
// and readlinkat only for symbolic links. Nothing is ever followed, so a link
// to a folder is reported as a link and never descended into, and FIFOs,
// sockets and devices are only looked at, never opened.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FsResult.h"

namespace palvero {

enum class EntryKind : uint8_t {
  File,
  Directory,
  Symlink,
  Other  // FIFO, socket, character or block device
};

struct DirEntry {
  std::string Name;
  EntryKind Kind = EntryKind::Other;
  mode_t Mode = 0;  // st_mode: type and permission bits
  uint64_t Size = 0;
  std::timespec ModificationTime{};
  std::timespec AccessTime{};
  std::string LinkTarget;   // the link's text, for symbolic links only
  uint32_t Attributes = 0;  // classic attribute bits, see platform/FileAttributes.h
};

EntryKind KindFromMode(mode_t mode);

// Reads one directory entry by entry. The entry passed to Next is reused, so
// a scan that keeps one DirEntry allocates nothing per entry once its strings
// have grown to size.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Opens the directory. A symbolic link at `path` itself fails (ENOTDIR)
  // unless followLinkAtPath is set (for folder-pair roots the user chose).
  FsResult Open(const std::string& path, bool followLinkAtPath = false);
  // Names for which the filter answers false are skipped before any stat
  // call, so listing a few names out of a large folder stays cheap.
  void SetNameFilter(std::function<bool(std::string_view name)> filter) { filter_ = std::move(filter); }
  // System and archive live in an extended attribute, which costs one more
  // call per entry; a scan that never looks at them can switch it off (the
  // bits derived from mode and name are always filled in).
  void SetReadDosAttributes(bool read) { readDosAttributes_ = read; }
  // Reads the next entry ("." and ".." are never returned). False at the
  // end of the listing or on failure; Error() tells which.
  bool Next(DirEntry& entry);
  const FsResult& Error() const { return error_; }
  void Close();

 private:
  bool Describe(const char* name, DirEntry& entry);
  void FillAttributes(const char* name, DirEntry& entry);

  // Refills the buffer from the directory; false at its end or on failure.
  bool Fill();

  int fd_ = -1;
  // Raw records of the kernel, read straight from the descriptor: a
  // directory stream would cost two fcntl and one fstat more per folder.
  std::unique_ptr<char[]> buffer_;
  size_t filled_ = 0;
  size_t at_ = 0;
  bool ended_ = false;
  FsResult error_;
  std::function<bool(std::string_view)> filter_;
  bool readDosAttributes_ = true;
  bool xattrSupported_ = true;
  // "/proc/self/fd/<fd>/" followed by the current name, reused per entry.
  std::string entryPath_;
  size_t entryPathPrefix_ = 0;
};

// Lists a whole directory, appending to `entries`. On failure the entries
// read so far stay appended and the error is returned.
FsResult ListDirectory(const std::string& path, std::vector<DirEntry>& entries,
                       bool followLinkAtPath = false);

// Describes one path like a listed entry (Name is its last component).
// Without followLinks a symbolic link is described as the link itself.
FsResult StatEntry(const std::string& path, DirEntry& entry, bool followLinks = false);

}  // namespace palvero
