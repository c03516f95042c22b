// Path pieces used by the run's file operations.
#pragma once

#include <string>
#include <string_view>

namespace palvero {

// The folder part of a path: "/a/b.txt" -> "/a", "/b" -> "/", "b" -> "".
std::string ParentPath(std::string_view path);
// The same as a part of `path`, for a look that makes no string.
std::string_view ParentPathView(std::string_view path);
// The last component: "/a/b.txt" -> "b.txt" (trailing slashes ignored).
std::string LastComponent(std::string_view path);

// The absolute path a folder path stands for, with links, "." and ".."
// resolved as far as the path exists; the missing rest is added as written.
// Two paths that reach one folder resolve to the same text.
std::string ResolvedFolderPath(const std::string& path);
// Whether two resolved folder paths are the same folder or one lies inside
// the other.
bool FoldersOverlap(std::string_view a, std::string_view b);

}  // namespace palvero
