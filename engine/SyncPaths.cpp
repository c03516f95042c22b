#include "engine/SyncPaths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace palvero {
namespace {

std::string_view TrimSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool SameEntry(const std::string& a, const std::string& b) {
  struct stat infoA, infoB;
  return ::lstat(a.c_str(), &infoA) == 0 && ::lstat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

}  // namespace

std::string ParentPath(std::string_view path) {
  path = TrimSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(TrimSlashes(path.substr(0, slash)));
}

std::string LastComponent(std::string_view path) {
  path = TrimSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

FsResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  if (code == EEXIST) {
    if (!SameEntry(from, to)) return FsResult::FromCode(EEXIST);
  } else if (code != EINVAL && code != ENOSYS && code != ENOTSUP) {
    return FsResult::FromCode(code);
  } else {
    // The file system cannot rename without replacing: check first.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0 && !SameEntry(from, to)) return FsResult::FromCode(EEXIST);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return FsResult::FromErrno();
  return {};
}

std::string ResolvedFolderPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  return std::string(TrimSlashes(resolved.string()));
}

bool FoldersOverlap(std::string_view a, std::string_view b) {
  const auto inside = [](std::string_view inner, std::string_view outer) {
    if (outer == "/") return true;
    return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
           inner[outer.size()] == '/';
  };
  return a == b || inside(a, b) || inside(b, a);
}

}  // namespace palvero
