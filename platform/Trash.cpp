/*
 * Moves a file or folder into a trash folder laid out as files/ for the entries and info/ for one
 * .trashinfo record each, holding the percent-encoded original path and the local deletion time.
 * MoveToTrash picks the home trash when the entry is on the same device as that folder, otherwise
 * a trash at the top of the entry's mount found by FindMountTop and prepared by PrepareTopTrash.
 * MoveIntoTrash claims a free name by creating the .trashinfo exclusively, then renames the entry
 * beside it without replacing anything, undoing the record when the rename fails.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

// Names in files/ must leave room for ".trashinfo" in info/.
constexpr size_t kInfoSuffixLength = 10;
// With Linux's NAME_MAX of 255 this leaves 245 bytes for a name in files/.
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffixLength;
// After this many taken names MoveIntoTrash gives up with EEXIST.
constexpr int kMaxNameAttempts = 100000;

// A lone "/" is kept; "a//" becomes "a".
std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/a/b" gives "/a", "/a" gives "/", "a" gives "."; "/" and "." are their own parents, which ends
// the upward walks below.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// When getcwd fails the path stays relative; a cwd of "/" gives "/x", not "//x".
std::string Absolute(const std::string& path) {
  std::string trimmed = TrimTrailingSlashes(path);
  if (!trimmed.empty() && trimmed[0] == '/') return trimmed;
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return trimmed;
  std::string base(cwd.get());
  return (base == "/" ? "" : base) + "/" + trimmed;
}

// An existing entry counts only if it is a directory; stat follows links here.
FsResult EnsureDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  if (errno != EEXIST) return FsResult::FromErrno();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return FsResult::FromErrno();
  return S_ISDIR(info.st_mode) ? FsResult{} : FsResult::FromCode(ENOTDIR);
}

// Creates `path` and its missing parents (mode 0700, as the trash and the
// folders above it in a user's data directory are private).
FsResult EnsureDirectories(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode) ? FsResult{} : FsResult::FromCode(ENOTDIR);
  // Recursion stops at "/" or ".", which ParentOf returns unchanged.
  std::string parent = ParentOf(path);
  if (parent != path)
    if (FsResult made = EnsureDirectories(parent); !made) return made;
  return EnsureDirectory(path, 0700);
}

// The device of `path`, or of its nearest existing ancestor.
bool DeviceOfNearestExisting(std::string path, dev_t& device) {
  for (;;) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
      device = info.st_dev;
      return true;
    }
    std::string parent = ParentOf(path);
    if (parent == path) return false;
    path = parent;
  }
}

// A private trash folder: a real folder of ours, never a link that could
// send the user's files somewhere else.
FsResult CheckOwnFolder(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return FsResult::FromErrno();
  if (!S_ISDIR(info.st_mode)) return FsResult::FromCode(ENOTDIR);
  if (info.st_uid != ::getuid()) return FsResult::FromCode(EPERM);
  return {};
}

// Splits "report.txt" into "report" and ".txt"; a leading dot (hidden
// file) or a name without a dot has no extension.
void SplitExtension(const std::string& name, std::string& stem, std::string& extension) {
  size_t dot = name.rfind('.');
  // "archive.tar.gz" gives "archive.tar" and ".gz"; ".bashrc" and "name." keep the whole name as
  // stem, and an extension over half the limit is not split off, so CandidateName always has room
  // for some stem.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() ||
      name.size() - dot > kMaxTrashName / 2) {
    stem = name;
    extension.clear();
    return;
  }
  stem = name.substr(0, dot);
  extension = name.substr(dot);
}

// Cuts a UTF-8 text to at most `length` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t length) {
  if (text.size() <= length) return text;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

// The name tried for the given attempt: the original first, then
// "stem.2.ext", "stem.3.ext", ..., shortened to fit beside ".trashinfo".
std::string CandidateName(const std::string& stem, const std::string& extension, int attempt) {
  std::string suffix = attempt > 1 ? "." + std::to_string(attempt) : "";
  // For attempt 3 of "notes.txt": suffix ".3", room 245 - 2 - 4 = 239 bytes for the stem.
  size_t room = kMaxTrashName - suffix.size() - extension.size();
  return CutUtf8(stem, room) + suffix + extension;
}

std::string LocalDeletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  // Local time without a zone, as "2024-01-31T09:05:00".
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Repeats the write until every byte is out, retrying when a signal interrupts it.
FsResult WriteInfo(int fd, const std::string& content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FsResult::FromErrno();
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return {};
}

}  // namespace

std::string HomeTrashDirectory() {
  // Trailing slashes are trimmed so the result never has "//Trash".
  return TrimTrailingSlashes(XdgBaseDirectory("XDG_DATA_HOME", ".local/share")) + "/Trash";
}

FsResult FindMountTop(const std::string& directory, std::string& top) {
  // Links are resolved first, so the walk climbs the real folders of the mount.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(directory.c_str(), nullptr), &std::free);
  if (!resolved) return FsResult::FromErrno();
  std::string current = resolved.get();
  struct stat info;
  if (::stat(current.c_str(), &info) != 0) return FsResult::FromErrno();
  const dev_t device = info.st_dev;
  while (current != "/") {
    std::string parent = ParentOf(current);
    if (::stat(parent.c_str(), &info) != 0) return FsResult::FromErrno();
    // The first parent on another device marks the mount boundary; reaching "/" means the root
    // file system.
    if (info.st_dev != device) break;
    current = parent;
  }
  top = current;
  return {};
}

FsResult PrepareTopTrash(const std::string& top, std::string& trash) {
  const std::string uid = std::to_string(::getuid());
  const std::string base = top == "/" ? "" : top;
  struct stat shared;
  // The shared .Trash is used only if it is a real directory (lstat, no link) with the sticky bit
  // set.
  if (::lstat((base + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX)) {
    std::string own = base + "/.Trash/" + uid;
    // FsResult converts to true on success, so both creating and checking the per-user folder must
    // succeed.
    if (EnsureDirectory(own, 0700) && CheckOwnFolder(own)) {
      trash = own;
      return {};
    }
    // A shared trash we cannot use: the per-user folder is the fallback.
  }
  std::string own = base + "/.Trash-" + uid;
  // An existing folder is accepted here and then checked, which rejects a link or a folder of
  // another user.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return FsResult::FromErrno();
  if (FsResult checked = CheckOwnFolder(own); !checked) return checked;
  trash = own;
  return {};
}

FsResult MoveIntoTrash(const std::string& path, const std::string& trash, std::string* trashedPath) {
  const std::string absolute = Absolute(path);
  const std::string name = NameOf(absolute);
  // An empty name comes from an empty path, which Absolute turns into the current directory plus
  // "/".
  if (name.empty() || name == "." || name == "..") return FsResult::FromCode(EINVAL);
  struct stat info;
  if (::lstat(absolute.c_str(), &info) != 0) return FsResult::FromErrno();
  const std::string files = trash + "/files";
  const std::string infos = trash + "/info";
  // The trash folder itself and its two subfolders are made on demand.
  for (const std::string* folder : {&trash, &files, &infos})
    if (FsResult made = EnsureDirectories(*folder); !made) return made;

  // The record is built once and written unchanged for whichever name is claimed.
  const std::string content =
      "[Trash Info]\nPath=" + EncodeTrashPath(absolute) + "\nDeletionDate=" + LocalDeletionDate() + "\n";
  std::string stem, extension;
  SplitExtension(name, stem, extension);
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string candidate = CandidateName(stem, extension, attempt);
    const std::string infoPath = infos + "/" + candidate + ".trashinfo";
    // O_EXCL makes the record the name's reservation: a name already taken in info/ is skipped.
    TFd info(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!info) {
      if (errno == EEXIST) continue;
      return FsResult::FromErrno();
    }
    FsResult written = WriteInfo(info.Get(), content);
    // A close error is reported only when the write itself had succeeded.
    if (FsResult closed = info.Close(); !closed && written) written = closed;
    if (!written) {
      ::unlink(infoPath.c_str());
      return written;
    }
    const std::string target = files + "/" + candidate;
    // Never replacing: an entry that appeared in files/ meanwhile (a
    // .trashinfo lost by another tool) must not be overwritten.
    const int code = RenameNoReplace(absolute, target).Code;
    if (code == 0) {
      if (trashedPath != nullptr) *trashedPath = target;
      return {};
    }
    ::unlink(infoPath.c_str());
    // Any rename failure other than a taken name ends the move; a taken name tries the next
    // candidate.
    if (code != EEXIST) return FsResult::FromCode(code);
  }
  return FsResult::FromCode(EEXIST);
}

FsResult MoveToTrash(const std::string& path, std::string* trashedPath) {
  const std::string absolute = Absolute(path);
  struct stat info;
  if (::lstat(absolute.c_str(), &info) != 0) return FsResult::FromErrno();
  const std::string home = HomeTrashDirectory();
  dev_t homeDevice;
  // Same device as the home trash means a rename can move the entry there without copying.
  if (DeviceOfNearestExisting(home, homeDevice) && homeDevice == info.st_dev)
    return MoveIntoTrash(absolute, home, trashedPath);
  std::string top, trash;
  // The mount top is looked up from the parent, since the entry itself may be a link that realpath
  // would follow.
  if (FsResult found = FindMountTop(ParentOf(absolute), top); !found) return found;
  if (FsResult prepared = PrepareTopTrash(top, trash); !prepared) return prepared;
  return MoveIntoTrash(absolute, trash, trashedPath);
}

std::string EncodeTrashPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  // Every byte other than letters, digits, "-", "_", ".", "~" and "/" becomes "%" and two
  // upper-case hex digits; a space becomes "%20".
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

}  // namespace palvero
