/*
 * Splits and compares slash-separated paths as text: trailing slashes are trimmed before any
 * split, and folder paths are resolved through the file system before the overlap check compares
 * them by prefix.
 */
#include "engine/SyncPaths.h"

#include <filesystem>

namespace palvero {
namespace {

// Keeps a lone "/" so the root never trims to empty; "/a//" becomes "/a".
std::string_view TrimSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string ParentPath(std::string_view path) {
  return std::string(ParentPathView(path));
}

std::string_view ParentPathView(std::string_view path) {
  path = TrimSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // A slash at the front means the parent is the root: "/b" gives "/".
  if (slash == 0) return path.substr(0, 1);
  return TrimSlashes(path.substr(0, slash));
}

std::string LastComponent(std::string_view path) {
  path = TrimSlashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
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
    // The prefix must end at a slash, so "/ab" is not inside "/a".
    return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
           inner[outer.size()] == '/';
  };
  return a == b || inside(a, b) || inside(b, a);
}

}  // namespace palvero
