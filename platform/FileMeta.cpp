/*
 * Wraps single POSIX calls on a path into FsResult, returning the errno of the failing call or an
 * empty success. The time, permission and owner methods read with lstat and write with no-follow
 * variants, so a link at the path is read or changed itself rather than its target. CopyFileTimes
 * chains GetFileTimes into SetFileTimes, and FolderFoldsCase first checks the file system type and
 * then the folder's own flags.
 */
#include "platform/FileMeta.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"

namespace palvero {

FsResult GetFileTimes(const std::string& path, FileTimes& times) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return FsResult::FromErrno();
  times.Modification = info.st_mtim;
  times.Access = info.st_atim;
  return {};
}

FsResult SetFileTimes(const std::string& path, const std::timespec* modification,
                      const std::timespec* access) {
  std::timespec values[2];
  // UTIME_OMIT leaves that time untouched, so a null pointer means "keep as is"; utimensat expects
  // access first and modification second.
  values[0] = access != nullptr ? *access : std::timespec{0, UTIME_OMIT};
  values[1] = modification != nullptr ? *modification : std::timespec{0, UTIME_OMIT};
  if (::utimensat(AT_FDCWD, path.c_str(), values, AT_SYMLINK_NOFOLLOW) != 0) return FsResult::FromErrno();
  return {};
}

FsResult SetModificationTime(const std::string& path, const std::timespec& modification) {
  return SetFileTimes(path, &modification, nullptr);
}

FsResult TouchAccessTime(const std::string& path) {
  // UTIME_NOW lets the kernel stamp the current time, while the null modification becomes
  // UTIME_OMIT and stays.
  std::timespec now{0, UTIME_NOW};
  return SetFileTimes(path, nullptr, &now);
}

FsResult CopyFileTimes(const std::string& from, const std::string& to) {
  FileTimes times;
  if (FsResult read = GetFileTimes(from, times); !read) return read;
  return SetFileTimes(to, &times.Modification, &times.Access);
}

FsResult GetPermissions(const std::string& path, mode_t& permissions) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return FsResult::FromErrno();
  // 07777 keeps the set-id and sticky bits along with the rwx bits and drops only the file type.
  permissions = info.st_mode & 07777;
  return {};
}

FsResult SetPermissions(const std::string& path, mode_t permissions) {
  // glibc implements the no-follow variant without a race: it fails on a
  // link instead of changing the link's target.
  if (::fchmodat(AT_FDCWD, path.c_str(), permissions & 07777, AT_SYMLINK_NOFOLLOW) != 0)
    return FsResult::FromErrno();
  return {};
}

FsResult CopyOwner(const std::string& from, const std::string& to) {
  // Only root may hand a file to another owner, so for anyone else the change is skipped and
  // reported as success rather than EPERM.
  if (::geteuid() != 0) return {};
  struct stat source;
  if (::lstat(from.c_str(), &source) != 0) return FsResult::FromErrno();
  if (::lchown(to.c_str(), source.st_uid, source.st_gid) != 0) return FsResult::FromErrno();
  return {};
}

bool FolderFoldsCase(const std::string& path) {
  struct statfs fileSystem;
  if (::statfs(path.c_str(), &fileSystem) != 0) return false;
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case 0x4d44:      // FAT (vfat, msdos)
    case 0x2011BAB0:  // exFAT
    case 0x5346544e:  // NTFS (ntfs-3g, ntfs)
    case 0x7366746e:  // NTFS (ntfs3)
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2/3
    case 0x517B:      // SMB
      return true;
    default:
      break;
  }
  // A type not listed may still fold case for one folder; any failure to open the folder or to
  // read its flags counts as not folding.
  TFd folder;
  if (!OpenFile(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, folder).Ok()) return false;
  int flags = 0;
  return ::ioctl(folder.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

FsResult CreateDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return FsResult::FromErrno();
  return {};
}

FsResult RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FsResult::FromErrno();
  return {};
}

FsResult RemoveDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return FsResult::FromErrno();
  return {};
}

FsResult RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return FsResult::FromErrno();
  return {};
}

FsResult ReadSymlink(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut: 256 bytes read into 256 retries with 512.
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return FsResult::FromErrno();
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace palvero
