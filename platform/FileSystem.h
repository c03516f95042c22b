// The file-system primitives the layers above share: an owned file
// descriptor, a rename that never replaces, whether two paths name one
// entry, and the block-by-block comparison of two open files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FsResult.h"

namespace palvero {

// Owns one file descriptor: closed when the owner goes, or by Close, which
// reports the close's own failure (write-back errors of network file
// systems surface only there).
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& other) noexcept : fd_(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives the descriptor up without closing it.
  int Release();
  void Reset(int fd = -1);
  FsResult Close();

 private:
  int fd_ = -1;
};

// The status of the entry at `path`; `followLinks`: a link stands for what
// it points to.
FsResult StatPath(const std::string& path, struct stat& info, bool followLinks = false);

// Opens `path` with open(2)'s `flags` (O_CLOEXEC always added) and `mode`.
FsResult OpenFile(const std::string& path, int flags, TFd& fd, mode_t mode = 0600);

// Reads up to `size` bytes at `offset`, retrying after an interruption;
// short only at the end of the file, -1 with errno set on failure.
ssize_t ReadBlock(int fd, unsigned char* buffer, size_t size, off_t offset);

// Writes all of `bytes` at the descriptor's position, retrying after an
// interruption.
FsResult WriteAll(int fd, std::string_view bytes);

// Renames `from` to `to` unless an entry is there already (EEXIST). On a
// file system that cannot refuse to replace, `to` is looked at first (a
// small window remains). A `to` that names the same entry as `from` (the
// name in another letter case on a file system that ignores case) is
// renamed, which changes the case.
FsResult RenameNoReplace(const std::string& from, const std::string& to);

// Whether both paths exist and name one entry (the same device and inode).
// `followLinks`: a link stands for what it points to.
bool IsSameEntry(const std::string& a, const std::string& b, bool followLinks = false);

// The contents of the regular file at `path` when it holds at most `limit`
// bytes; empty when it cannot be read, is larger or is no regular file. It
// is opened without blocking, so that a path naming a FIFO or a device
// cannot stall the caller.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit);

enum class TCompareOutcome : uint8_t { Equal, Different, DifferentLength, Failed, Cancelled };

struct TCompareResult {
  TCompareOutcome Outcome = TCompareOutcome::Equal;
  FsResult Error;  // for Failed (and ECANCELED for Cancelled)
};

// Reads two open files from their start block by block and compares the
// blocks themselves, stopping at the first that differs (Different), or
// where one file ends before the other (DifferentLength). `shouldStop` is
// asked before each block.
TCompareResult CompareOpenFiles(int a, int b, const std::function<bool()>& shouldStop = {});

}  // namespace palvero
