// Moving files and folders to the desktop trash, in the freedesktop.org
// layout that file managers read: a trash folder holds files/ with the
// trashed entries and info/ with one "<name>.trashinfo" per entry giving
// its original path and deletion date, so the user can restore it.
// Entries on the home file system go to the home trash; others go to a
// trash folder at the top of their own mount, since a rename cannot cross
// file systems and copying could be slow and lossy.
#pragma once

#include <string>

#include "platform/FsResult.h"

namespace palvero {

// $XDG_DATA_HOME/Trash when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/Trash (the password database's home without HOME).
std::string HomeTrashDirectory();

// The top folder (mount point) of the file system holding the folder
// `directory`: walks up the resolved path while the device stays the same.
FsResult FindMountTop(const std::string& directory, std::string& top);

// The trash folder for entries below the mount point `top`: $top/.Trash/$uid
// when an administrator set up a shared $top/.Trash (a sticky folder, not a
// link), else $top/.Trash-$uid, created with mode 0700. A .Trash-$uid that
// is a link or belongs to another user is refused.
FsResult PrepareTopTrash(const std::string& top, std::string& trash);

// Moves `path` into the trash folder `trash` (created with files/ and info/
// if missing). The .trashinfo is written first, created exclusively, so
// two deletions never claim the same name; on a clash the name gets a
// number ("report.2.txt"). trashedPath receives the entry's new path.
FsResult MoveIntoTrash(const std::string& path, const std::string& trash, std::string* trashedPath = nullptr);

// Moves `path` to the home trash or the trash of its own mount.
FsResult MoveToTrash(const std::string& path, std::string* trashedPath = nullptr);

// The Path= value of a .trashinfo: every byte except unreserved URI
// characters and "/" as %XX.
std::string EncodeTrashPath(const std::string& path);

}  // namespace palvero
