// Path pieces and the no-replace rename used by the run's file operations.
#pragma once

#include <string>
#include <string_view>

#include "platform/FsResult.h"

namespace palvero {

// The folder part of a path: "/a/b.txt" -> "/a", "/b" -> "/", "b" -> "".
std::string ParentPath(std::string_view path);
// The last component: "/a/b.txt" -> "b.txt" (trailing slashes ignored).
std::string LastComponent(std::string_view path);

// Renames `from` to `to` but never replaces another entry at `to` (EEXIST):
// on a case-sensitive file system two names that differ only in letter
// case are two files, and renaming one onto the other would destroy it.
// Where `to` names the same entry as `from` (a case-insensitive file
// system), the rename is made as asked.
FsResult RenameNoReplace(const std::string& from, const std::string& to);

// The absolute path a folder path stands for, with links, "." and ".."
// resolved as far as the path exists; the missing rest is added as written.
// Two paths that reach one folder resolve to the same text.
std::string ResolvedFolderPath(const std::string& path);
// Whether two resolved folder paths are the same folder or one lies inside
// the other.
bool FoldersOverlap(std::string_view a, std::string_view b);

}  // namespace palvero
