#include "platform/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/FileAttributes.h"

namespace palvero {
namespace {

// What one getdents64 call may fill: a few hundred records.
constexpr size_t kBufferSize = 32 * 1024;

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME;

std::timespec ToTimespec(const struct statx_timestamp& stamp) {
  return {static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
}

void FillFromStatx(const struct statx& info, DirEntry& entry) {
  entry.Mode = info.stx_mode;
  entry.Kind = KindFromMode(info.stx_mode);
  entry.Size = info.stx_size;
  entry.ModificationTime = ToTimespec(info.stx_mtime);
  entry.AccessTime = ToTimespec(info.stx_atime);
  entry.LinkTarget.clear();
  entry.Attributes = 0;
}

// Reads a link's text relative to dirFd. sizeHint is the link's st_size,
// which is the text length on most file systems (0 on some pseudo ones).
int ReadLinkAt(int dirFd, const char* name, uint64_t sizeHint, std::string& target) {
  char stackBuffer[PATH_MAX];
  size_t capacity = sizeof stackBuffer;
  std::string heap;
  char* buffer = stackBuffer;
  if (sizeHint >= capacity) {
    heap.resize(sizeHint + 1);
    buffer = heap.data();
    capacity = heap.size();
  }
  for (;;) {
    ssize_t length = ::readlinkat(dirFd, name, buffer, capacity);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) < capacity) {
      target.assign(buffer, static_cast<size_t>(length));
      return 0;
    }
    // The text filled the buffer and may have been cut: try a larger one.
    heap.resize(capacity * 2);
    buffer = heap.data();
    capacity = heap.size();
  }
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

EntryKind KindFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

DirectoryReader::~DirectoryReader() {
  Close();
}

void DirectoryReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  filled_ = at_ = 0;
  ended_ = false;
}

FsResult DirectoryReader::Open(const std::string& path, bool followLinkAtPath) {
  Close();
  error_ = {};
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinkAtPath ? 0 : O_NOFOLLOW);
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) return error_ = FsResult::FromErrno();
  // Filled by the kernel before it is read: no need to clear it first.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  // There is no getxattr relative to a directory descriptor; the
  // descriptor's /proc entry names this directory without a race on its path.
  entryPath_ = "/proc/self/fd/" + std::to_string(fd_) + "/";
  entryPathPrefix_ = entryPath_.size();
  xattrSupported_ = true;
  return error_;
}

bool DirectoryReader::Fill() {
  if (ended_) return false;
  const ssize_t read = ::getdents64(fd_, buffer_.get(), kBufferSize);
  if (read <= 0) {
    if (read < 0) error_ = FsResult::FromErrno();
    ended_ = true;
    return false;
  }
  filled_ = static_cast<size_t>(read);
  at_ = 0;
  return true;
}

bool DirectoryReader::Next(DirEntry& entry) {
  if (fd_ < 0) {
    if (error_.Ok()) error_ = FsResult::FromCode(EBADF);
    return false;
  }
  for (;;) {
    if (at_ >= filled_ && !Fill()) return false;
    const auto* record = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
    at_ += record->d_reclen;
    const char* name = record->d_name;
    if (IsDotOrDotDot(name)) continue;
    if (filter_ && !filter_(std::string_view(name))) continue;
    if (Describe(name, entry)) return true;
    if (!error_.Ok()) return false;
    // The entry vanished between readdir and statx: not part of the listing.
  }
}

bool DirectoryReader::Describe(const char* name, DirEntry& entry) {
  struct statx info;
  int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
  if (::statx(fd_, name, flags, kStatxMask, &info) != 0) {
    if (errno != ENOENT) error_ = FsResult::FromErrno();
    return false;
  }
  entry.Name.assign(name);
  FillFromStatx(info, entry);
  if (entry.Kind == EntryKind::Symlink) {
    int code = ReadLinkAt(fd_, name, info.stx_size, entry.LinkTarget);
    if (code == ENOENT) return false;
    if (code != 0) {
      error_ = FsResult::FromCode(code);
      return false;
    }
  }
  FillAttributes(name, entry);
  return true;
}

void DirectoryReader::FillAttributes(const char* name, DirEntry& entry) {
  std::optional<uint32_t> stored;
  if (readDosAttributes_ && xattrSupported_) {
    entryPath_.resize(entryPathPrefix_);
    entryPath_ += name;
    char value[256];
    ssize_t size = ::lgetxattr(entryPath_.c_str(), kDosAttribName, value, sizeof value);
    if (size >= 0)
      stored = ParseDosAttrib(std::string_view(value, static_cast<size_t>(size)));
    else if (errno == ERANGE)
      stored = ReadDosAttrib(entryPath_);
    else if (errno == ENOTSUP)
      xattrSupported_ = false;  // the whole file system keeps none: stop asking
  }
  entry.Attributes = AttributesFromMode(entry.Name, entry.Mode, stored);
}

FsResult ListDirectory(const std::string& path, std::vector<DirEntry>& entries, bool followLinkAtPath) {
  DirectoryReader reader;
  if (FsResult opened = reader.Open(path, followLinkAtPath); !opened) return opened;
  DirEntry entry;
  while (reader.Next(entry)) entries.push_back(std::move(entry));
  return reader.Error();
}

FsResult StatEntry(const std::string& path, DirEntry& entry, bool followLinks) {
  struct statx info;
  int flags = AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(AT_FDCWD, path.c_str(), flags, kStatxMask, &info) != 0) return FsResult::FromErrno();
  std::string_view trimmed(path);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  size_t slash = trimmed.rfind('/');
  entry.Name.assign(slash == std::string_view::npos || trimmed.size() == 1 ? trimmed
                                                                           : trimmed.substr(slash + 1));
  FillFromStatx(info, entry);
  if (entry.Kind == EntryKind::Symlink) {
    if (int code = ReadLinkAt(AT_FDCWD, path.c_str(), info.stx_size, entry.LinkTarget); code != 0)
      return FsResult::FromCode(code);
  }
  // The stored attributes are read without following; for a followed link
  // they would be the link's, so they are left out there.
  entry.Attributes =
      AttributesFromMode(entry.Name, entry.Mode, followLinks ? std::nullopt : ReadDosAttrib(path));
  return {};
}

}  // namespace palvero
