#include "platform/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/AccessControl.h"
#include "platform/FileMeta.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

constexpr int kIntermediateNumbers = 1000;
constexpr uint64_t kAdviseAbove = 1 << 20;

int NotRegularCode(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISLNK(mode)) return ELOOP;
  return EOPNOTSUPP;
}

// Where a call on `path` goes: relative to `folder`, the folder `path` lies
// in, when it is open (-1: the path as it is).
struct TAt {
  int Folder;
  const char* Name;
};
TAt At(int folder, const std::string& path) {
  if (folder < 0) return {AT_FDCWD, path.c_str()};
  return {folder, path.c_str() + path.rfind('/') + 1};
}

// Opens the source without following a link and without blocking, so a
// FIFO or a device found at its name is never waited on nor read (a link
// fails with ELOOP and is copied as a link instead); what was opened is
// described in `info`. One open instead of an lstat before it spares a walk
// of the whole path per file, and so does opening it relative to its
// folder's descriptor `at.Folder` when the caller holds one.
FsResult OpenSourceForRead(TAt at, TFd& fd, struct stat& info) {
  int handle = ::openat(at.Folder, at.Name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return FsResult::FromErrno();
  fd.Reset(handle);
  if (::fstat(handle, &info) != 0) return FsResult::FromErrno();
  if (!S_ISREG(info.st_mode)) return FsResult::FromCode(NotRegularCode(info.st_mode));
  // A file that fits in one chunk is read in one call: nothing to advise.
  if (static_cast<uint64_t>(info.st_size) > kAdviseAbove)
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {};
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Where the search for a free intermediate name starts: one number further
// for every search of the process, from the clock's milliseconds at the
// first. Copies made at the same time on several threads then try
// different names first instead of all taking turns at the same one.
int NextStartNumber() {
  static std::atomic<unsigned> next = [] {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned>(now.tv_nsec / 1000000);
  }();
  return static_cast<int>(next.fetch_add(1, std::memory_order_relaxed) % kIntermediateNumbers);
}

// Creates an entry under the first free intermediate name in `directory`,
// starting at NextStartNumber. `create` makes the entry at a path and
// returns 0 or an errno; EEXIST moves on to the next number.
template <class Create>
FsResult CreateUnderIntermediateName(const std::string& directory, std::string& path, Create create) {
  const int start = NextStartNumber();
  int code = EEXIST;
  for (int i = 0; i < kIntermediateNumbers && code == EEXIST; ++i) {
    path = Join(directory, IntermediateFileName((start + i) % kIntermediateNumbers));
    code = create(path);
    if (code == 0) return {};
  }
  path.clear();
  return FsResult::FromCode(code);
}

// Opens `to` itself for writing. A link at `to` is replaced rather than
// written through; anything that is not a regular file afterwards is
// refused, so a FIFO or device at the target is never written to.
FsResult OpenDirectTarget(const std::string& to, TFd& out) {
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int handle = ::open(to.c_str(), flags, 0600);
  if (handle < 0 && errno == ELOOP) {
    if (::unlink(to.c_str()) != 0) return FsResult::FromErrno();
    handle = ::open(to.c_str(), flags | O_EXCL, 0600);
  }
  if (handle < 0) return FsResult::FromErrno();
  out.Reset(handle);
  struct stat info;
  if (::fstat(handle, &info) != 0) return FsResult::FromErrno();
  if (!S_ISREG(info.st_mode)) {
    out.Reset();
    return FsResult::FromCode(NotRegularCode(info.st_mode));
  }
  return {};
}

bool RangeCopyRefused(int code) {
  return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

// Copies the data of `in` to the start of the empty file `out`. A source
// with holes (fewer blocks allocated than its length needs) is copied
// extent by extent as SEEK_DATA and SEEK_HOLE find them, so the holes stay
// holes and the copy takes no more room than the source.
class DataCopier {
 public:
  DataCopier(int in, int out, const struct stat& source, const CopyOptions& options)
      : in_(in),
        out_(out),
        total_(static_cast<uint64_t>(source.st_size)),
        sparse_(static_cast<uint64_t>(source.st_blocks) * 512 < total_),
        options_(options),
        chunk_(options.ChunkSize > 0 ? options.ChunkSize : size_t{1} << 20) {}

  FsResult Run(bool& cancelled) {
    // Up to the size the source had when it was opened: a source that grows
    // or shrinks meanwhile is caught by the check after the copy, so asking
    // once more only to hear "end of file" would be a call per file wasted.
    if (!sparse_) return CopyExtent(total_, cancelled);
    for (off_t from = 0;;) {
      const off_t start = ::lseek(in_, from, SEEK_DATA);
      // ENXIO: no data after `from`, the rest is one hole.
      if (start < 0 && errno == ENXIO) break;
      if (start < 0) return FsResult::FromErrno();
      const off_t end = ::lseek(in_, start, SEEK_HOLE);
      if (end < 0) return FsResult::FromErrno();
      if (::lseek(in_, start, SEEK_SET) < 0 || ::lseek(out_, start, SEEK_SET) < 0)
        return FsResult::FromErrno();
      done_ = static_cast<uint64_t>(start);
      if (FsResult copied = CopyExtent(static_cast<uint64_t>(end - start), cancelled); !copied || cancelled)
        return copied;
      from = end;
    }
    // A trailing hole has no extent that would give the copy its length.
    if (::ftruncate(out_, static_cast<off_t>(total_)) != 0) return FsResult::FromErrno();
    return {};
  }

 private:
  // Copies up to `length` bytes from the current positions, stopping early
  // at the end of the source.
  FsResult CopyExtent(uint64_t length, bool& cancelled) {
    while (length > 0) {
      if (options_.BeforeChunk && options_.BeforeChunk(done_, total_) == CopyStep::Cancel) {
        cancelled = true;
        return {};
      }
      ssize_t moved = 0;
      if (FsResult step = Chunk(static_cast<size_t>(std::min<uint64_t>(chunk_, length)), moved); !step)
        return step;
      if (moved == 0) return {};
      done_ += static_cast<uint64_t>(moved);
      length -= static_cast<uint64_t>(moved);
      if (options_.Progress && options_.Progress(done_, total_) == CopyStep::Cancel) {
        cancelled = true;
        return {};
      }
    }
    return {};
  }

  FsResult Chunk(size_t size, ssize_t& moved) {
    while (useRange_) {
      moved = ::copy_file_range(in_, nullptr, out_, nullptr, size, 0);
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && !RangeCopyRefused(errno)) return FsResult::FromErrno();
      // Some pseudo file systems answer 0 for files that do have data;
      // a first 0 on a non-empty file is checked with a plain read.
      if (moved > 0 || (moved == 0 && (done_ > 0 || total_ == 0))) return {};
      useRange_ = false;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(chunk_);
    for (;;) {
      moved = ::read(in_, buffer_.get(), size);
      if (moved >= 0) break;
      if (errno != EINTR) return FsResult::FromErrno();
    }
    return WriteAll(out_, std::string_view(buffer_.get(), static_cast<size_t>(moved)));
  }

  int in_;
  int out_;
  uint64_t total_;
  bool sparse_;
  uint64_t done_ = 0;
  const CopyOptions& options_;
  size_t chunk_;
  bool useRange_ = true;
  std::unique_ptr<char[]> buffer_;
};

// Copies the source's "user." extended attributes (what desktop tools and
// users attach to a file: tags, origins, checksums). The other namespaces
// are the system's (ACLs go with the security transfer) or need privileges.
// A target file system without extended attributes is no failure.
FsResult CopyUserAttributes(int in, int out) {
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = ::flistxattr(in, names.data(), names.size())) < 0 && errno == ERANGE)
    names.resize(names.size() * 4);
  if (length < 0) return errno == ENOTSUP ? FsResult{} : FsResult::FromErrno();
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + length; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "user.", 5) != 0) continue;
    const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
    if (size < 0) return FsResult::FromErrno();
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(in, name, value.data(), value.size());
    if (got < 0) return FsResult::FromErrno();
    if (::fsetxattr(out, name, value.data(), static_cast<size_t>(got), 0) != 0)
      return errno == ENOTSUP ? FsResult{} : FsResult::FromErrno();
  }
  return {};
}

// Gives the freshly written file the source's permission bits, extended
// attributes and times. Set-id bits are dropped: the copy belongs to
// whoever runs the copy, and a set-id bit carried over to a file owned by
// another user (root for the service) would hand out that user's rights. A
// target owned by someone else refuses both calls with EPERM; its data is
// complete, so that is not a failed copy (a later explicit time change
// reports it).
FsResult ApplySourceMeta(int in, int out, const struct stat& source, CopyResult& copied) {
  if (::fchmod(out, source.st_mode & 0777) != 0 && errno != EPERM) return FsResult::FromErrno();
  if (FsResult attributes = CopyUserAttributes(in, out); !attributes) return attributes;
  std::timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out, times) == 0)
    copied.Modification = source.st_mtim;
  else if (errno != EPERM)
    return FsResult::FromErrno();
  return {};
}

// Whether the open source still has the size and times it had when the
// copy started; a writer in between may have left the copy torn.
bool SourceUnchanged(int in, const struct stat& before) {
  struct stat now;
  return ::fstat(in, &now) == 0 && now.st_size == before.st_size &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

CopyResult Failure(CopyOutcome outcome, FsResult error) {
  CopyResult failed;
  failed.Outcome = outcome;
  failed.Error = std::move(error);
  return failed;
}

// `in` is the open source, a regular file described by `source`.
CopyResult CopyRegularFile(int in, const std::string& to, const CopyOptions& options,
                           const struct stat& source) {
  TFd out;
  std::string written;
  FsResult opened;
  if (options.UseIntermediateFile) {
    const int folder = options.TargetFolder;
    opened = CreateUnderIntermediateName(DirectoryOf(to), written, [&out, folder](const std::string& path) {
      const TAt at = At(folder, path);
      int handle = ::openat(at.Folder, at.Name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (handle < 0) return errno;
      out.Reset(handle);
      return 0;
    });
  } else {
    written = to;
    opened = OpenDirectTarget(to, out);
  }
  if (!opened) return Failure(CopyOutcome::Failed, opened);

  // From here on the written file is ours: any failure removes it.
  auto fail = [&](CopyOutcome outcome, FsResult error) {
    out.Reset();
    ::unlink(written.c_str());
    return Failure(outcome, std::move(error));
  };
  bool cancelled = false;
  if (FsResult copied = DataCopier(in, out.Get(), source, options).Run(cancelled); !copied)
    return fail(CopyOutcome::Failed, copied);
  if (cancelled) return fail(CopyOutcome::Cancelled, FsResult::FromCode(ECANCELED));
  if (options.Validate) {
    const TCompareResult compared = CompareOpenFiles(in, out.Get(), options.ShouldStop);
    if (compared.Outcome == TCompareOutcome::Different ||
        compared.Outcome == TCompareOutcome::DifferentLength)
      return fail(CopyOutcome::ValidationFailed, {});
    if (compared.Outcome == TCompareOutcome::Cancelled) return fail(CopyOutcome::Cancelled, compared.Error);
    if (compared.Outcome == TCompareOutcome::Failed) return fail(CopyOutcome::Failed, compared.Error);
  }
  if (!SourceUnchanged(in, source)) {
    CopyResult changed = fail(CopyOutcome::SourceChanged, {});
    changed.SourceFailed = true;
    return changed;
  }
  // Times are set last: reading the copy back would move its access time.
  CopyResult copied;
  if (FsResult meta = ApplySourceMeta(in, out.Get(), source, copied); !meta)
    return fail(CopyOutcome::Failed, meta);
  if (options.FlushData && ::fdatasync(out.Get()) != 0)
    return fail(CopyOutcome::Failed, FsResult::FromErrno());
  if (FsResult closed = out.Close(); !closed) return fail(CopyOutcome::Failed, closed);
  if (options.UseIntermediateFile && options.KeepIntermediate)
    copied.Intermediate = std::move(written);
  else if (options.UseIntermediateFile && ::rename(written.c_str(), to.c_str()) != 0)
    return fail(CopyOutcome::Failed, FsResult::FromErrno());
  return copied;
}

// Flushes the data of the regular file at `path`; a link has none.
FsResult FlushFileData(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? FsResult{} : FsResult::FromErrno();
  TFd file(fd);
  if (::fdatasync(fd) != 0) return FsResult::FromErrno();
  return file.Close();
}

// Makes a link with the text and times of the link `from` under an
// intermediate name beside `to`, returned in `temporary`.
FsResult MakeIntermediateLink(const std::string& from, const std::string& to, const struct stat& info,
                              std::string& temporary) {
  std::string text;
  if (FsResult read = ReadSymlink(from, text); !read) return read;
  FsResult made = CreateUnderIntermediateName(DirectoryOf(to), temporary, [&text](const std::string& path) {
    return ::symlink(text.c_str(), path.c_str()) == 0 ? 0 : errno;
  });
  if (!made) return made;
  std::timespec times[2] = {info.st_atim, info.st_mtim};
  if (::utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    FsResult failed = FsResult::FromErrno();
    ::unlink(temporary.c_str());
    temporary.clear();
    return failed;
  }
  return {};
}

}  // namespace

bool IsIntermediateFileName(std::string_view name) {
  return name.size() == 12 && name.substr(0, 5) == "palvo" && name.substr(8) == ".tmp" &&
         std::isdigit(static_cast<unsigned char>(name[5])) &&
         std::isdigit(static_cast<unsigned char>(name[6])) &&
         std::isdigit(static_cast<unsigned char>(name[7]));
}

std::string IntermediateFileName(int number) {
  // Made for every file copied: the three digits are set by hand, which
  // costs a fraction of a formatted print.
  std::string name = "palvo000.tmp";
  for (size_t digit = 7; digit >= 5; --digit, number /= 10)
    name[digit] = static_cast<char>('0' + number % 10);
  return name;
}

CopyResult CopyFile(const std::string& from, const std::string& to, const CopyOptions& options) {
  TFd in;
  struct stat info;
  FsResult opened = OpenSourceForRead(At(options.SourceFolder, from), in, info);
  if (opened) return CopyRegularFile(in.Get(), to, options, info);
  // ELOOP from an open that does not follow links: most likely a link,
  // which lstat confirms (a path with too many links on the way is not).
  if (opened.Code != ELOOP || ::lstat(from.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    CopyResult failed = Failure(CopyOutcome::Failed, opened);
    // What is there but is no file is refused, not "the source failed".
    failed.SourceFailed = !in.Valid();
    return failed;
  }
  if (!options.UseIntermediateFile || !options.KeepIntermediate) {
    FsResult linked = CopySymlink(from, to);
    return linked ? CopyResult{} : Failure(CopyOutcome::Failed, linked);
  }
  CopyResult kept;
  if (FsResult made = MakeIntermediateLink(from, to, info, kept.Intermediate); !made)
    return Failure(CopyOutcome::Failed, made);
  kept.Modification = info.st_mtim;
  return kept;
}

FsResult PutInPlace(const std::string& written, const std::string& to, bool flushed, int folder) {
  const TAt from = At(folder, written), onto = At(folder, to);
  const auto rename = [&] {
    return ::renameat(from.Folder, from.Name, onto.Folder, onto.Name) == 0 ? FsResult{}
                                                                           : FsResult::FromErrno();
  };
  if (!flushed) {
    if (::renameat2(from.Folder, from.Name, onto.Folder, onto.Name, RENAME_NOREPLACE) == 0) return {};
    const int code = errno;
    // A file system that cannot refuse to replace is asked first.
    const bool unsupported = code == EINVAL || code == ENOSYS || code == ENOTSUP;
    struct stat existing;
    if (unsupported && ::fstatat(onto.Folder, onto.Name, &existing, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT)
      return rename();
    if (code != EEXIST && !unsupported) return FsResult::FromCode(code);
    if (FsResult synced = FlushFileData(written); !synced) return synced;
  }
  return rename();
}

FsResult CopySymlink(const std::string& from, const std::string& to) {
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return FsResult::FromErrno();
  if (!S_ISLNK(info.st_mode)) return FsResult::FromCode(EINVAL);
  std::string temporary;
  if (FsResult made = MakeIntermediateLink(from, to, info, temporary); !made) return made;
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    FsResult failed = FsResult::FromErrno();
    ::unlink(temporary.c_str());
    return failed;
  }
  return {};
}

FsResult MovePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return FsResult::FromErrno();
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return FsResult::FromErrno();
  if (S_ISDIR(info.st_mode)) return FsResult::FromCode(EXDEV);
  // The original goes only once the copy is on disk.
  CopyOptions options;
  options.FlushData = true;
  CopyResult copied = CopyFile(from, to, options);
  // A changed source has no system error of its own; it is still a failure.
  if (!copied.Ok()) return copied.Error.Ok() ? FsResult::FromCode(EAGAIN) : copied.Error;
  if (S_ISREG(info.st_mode)) {
    if (FsResult acl = CopyAccessControl(from, to); !acl) {
      ::unlink(to.c_str());
      return acl;
    }
  }
  return RemoveFile(from);
}

}  // namespace palvero
