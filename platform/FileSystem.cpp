/*
 * Implements the shared file primitives as thin wrappers over stat, open, pread, write and
 * renameat2 that turn errno into FsResult, with TFd closing its descriptor on reset,
 * move-assignment or destruction. ReadBlock feeds CompareOpenFiles, which reads both files at the
 * same offsets with positioned reads, so neither descriptor's own position moves. RenameNoReplace
 * asks IsOtherSpelling whether a refused or unchecked target is only the source in another letter
 * case.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace palvero {
namespace {

// Bytes per file and block; CompareOpenFiles takes two such blocks from one heap allocation (128
// KiB).
constexpr size_t kCompareBlock = 65536;

// Whether `to` is `from` under another spelling (another letter case on a
// file system that ignores case), which a rename may change. Two hard links
// of one file are the same entry too, but a rename between them does
// nothing and would pass for done: a file with more than one link is
// taken for another entry. A folder has no hard links.
bool IsOtherSpelling(const std::string& from, const std::string& to) {
  struct stat a, b;
  // lstat, so links are compared as entries. On a case-folding mount, "a.txt" and "A.TXT" give one
  // device and inode with one link, so true.
  return ::lstat(from.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino && (S_ISDIR(a.st_mode) || a.st_nlink == 1);
}

}  // namespace

TFd& TFd::operator=(TFd&& other) noexcept {
  // Reset closes this handle's old descriptor before taking the other's; the self-check keeps it
  // from closing its own.
  if (this != &other) Reset(other.Release());
  return *this;
}

int TFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TFd::Reset(int fd) {
  // Errors of this close are dropped; only Close reports them.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FsResult TFd::Close() {
  // Released first, so the handle is empty afterwards even when close fails.
  const int fd = Release();
  if (fd >= 0 && ::close(fd) != 0) return FsResult::FromErrno();
  return {};
}

FsResult StatPath(const std::string& path, struct stat& info, bool followLinks) {
  const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return result == 0 ? FsResult{} : FsResult::FromErrno();
}

FsResult OpenFile(const std::string& path, int flags, TFd& fd, mode_t mode) {
  const int opened = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (opened < 0) return FsResult::FromErrno();
  // On failure the handle keeps whatever descriptor it had.
  fd.Reset(opened);
  return {};
}

ssize_t ReadBlock(int fd, unsigned char* buffer, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    // The offset advances by what was read: a 4096-byte return for a 65536 request asks next for
    // 61440 bytes at offset + 4096.
    const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

FsResult WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A short write drops the written prefix and loops for the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return FsResult::FromErrno();
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

FsResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  if (code == EEXIST) {
    // The same entry under another letter case falls through to the plain rename.
    if (!IsOtherSpelling(from, to)) return FsResult::FromCode(EEXIST);
  } else if (code != EINVAL && code != ENOSYS && code != ENOTSUP) {
    return FsResult::FromCode(code);
  } else {
    // Kernel or file system cannot refuse to replace: existence is checked first, leaving a window
    // before the rename.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0 && !IsOtherSpelling(from, to)) return FsResult::FromCode(EEXIST);
  }
  // Reached only when `to` was absent or is `from` itself.
  if (::rename(from.c_str(), to.c_str()) != 0) return FsResult::FromErrno();
  return {};
}

bool IsSameEntry(const std::string& a, const std::string& b, bool followLinks) {
  struct stat infoA, infoB;
  return StatPath(a, infoA, followLinks).Ok() && StatPath(b, infoB, followLinks).Ok() &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer; O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  TFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return std::nullopt;
  struct stat info;
  // fstat checks what was opened, not a path that may have changed since.
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > limit)
    return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An empty file gives an empty string, not nullopt.
    if (n == 0) return bytes;
    // The file may grow while it is read.
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

TCompareResult CompareOpenFiles(int a, int b, const std::function<bool()>& shouldStop) {
  const auto buffers = std::make_unique<unsigned char[]>(2 * kCompareBlock);
  unsigned char* blockA = buffers.get();
  unsigned char* blockB = blockA + kCompareBlock;
  for (off_t offset = 0;;) {
    if (shouldStop && shouldStop()) return {TCompareOutcome::Cancelled, FsResult::FromCode(ECANCELED)};
    const ssize_t gotA = ReadBlock(a, blockA, kCompareBlock, offset);
    if (gotA < 0) return {TCompareOutcome::Failed, FsResult::FromErrno()};
    const ssize_t gotB = ReadBlock(b, blockB, kCompareBlock, offset);
    if (gotB < 0) return {TCompareOutcome::Failed, FsResult::FromErrno()};
    // For a 100-byte and a 150-byte file, the first block returns 100 and 150: DifferentLength,
    // even when the first 100 bytes match.
    if (gotA != gotB) return {TCompareOutcome::DifferentLength, {}};
    if (std::memcmp(blockA, blockB, static_cast<size_t>(gotA)) != 0) return {TCompareOutcome::Different, {}};
    // Both ended at one offset with every block equal.
    if (gotA == 0) return {TCompareOutcome::Equal, {}};
    offset += gotA;
  }
}

}  // namespace palvero
