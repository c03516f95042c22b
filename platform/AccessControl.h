// Copying POSIX ACLs, apart from the other metadata calls (FileMeta.h)
// because it needs the ACL library, which only the engine links: the
// clients never copy files.
#pragma once

#include <string>

#include "platform/FsResult.h"

namespace palvero {

// Copies the POSIX access ACL of `from` to `to`, and for folders also the
// default ACL that new children inherit (an empty one removes the default
// ACL of `to`). Where the file system has no ACL support the permission
// bits are copied instead, silently. A symbolic link has nothing to copy.
FsResult CopyAccessControl(const std::string& from, const std::string& to);

}  // namespace palvero
