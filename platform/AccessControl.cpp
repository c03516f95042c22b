/*
 * Copies a file's POSIX ACLs onto another path. Both paths are checked with lstat, and the access
 * ACL is copied first. The default ACL follows only when both sides accept ACLs and both are
 * folders. A file system that refuses ACLs on either side makes the copy fall back to the
 * permission bits, and that refusal counts as success.
 */
#include "platform/AccessControl.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileMeta.h"

namespace palvero {
namespace {

// Each of these codes means the file system or kernel has no ACL support, not that this one file
// failed.
bool AclUnsupported(int code) {
  return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// Owns one acl_t.
class AclHolder {
 public:
  explicit AclHolder(acl_t acl) : acl_(acl) {}
  ~AclHolder() {
    if (acl_ != nullptr) ::acl_free(acl_);
  }
  AclHolder(const AclHolder&) = delete;
  AclHolder& operator=(const AclHolder&) = delete;
  acl_t Get() const { return acl_; }

 private:
  acl_t acl_;
};

// The mask 07777 keeps the setuid, setgid, sticky and rwx bits and drops the file-type bits of
// st_mode.
FsResult CopyPermissionBits(const struct stat& source, const std::string& to) {
  return SetPermissions(to, source.st_mode & 07777);
}

// Copies one ACL type. `unsupported` is set when the file system of either
// side refuses ACLs, so the caller can fall back to permission bits.
FsResult CopyAclOfType(const std::string& from, const std::string& to, acl_type_t type, bool& unsupported) {
  AclHolder acl(::acl_get_file(from.c_str(), type));
  if (acl.Get() == nullptr) {
    unsupported = AclUnsupported(errno);
    return unsupported ? FsResult{} : FsResult::FromErrno();
  }
  int result;
  // A source folder with no default entries has no default ACL, so the target's default ACL is
  // removed rather than set.
  if (type == ACL_TYPE_DEFAULT && ::acl_entries(acl.Get()) == 0)
    result = ::acl_delete_def_file(to.c_str());
  else
    result = ::acl_set_file(to.c_str(), type, acl.Get());
  if (result != 0) {
    unsupported = AclUnsupported(errno);
    return unsupported ? FsResult{} : FsResult::FromErrno();
  }
  return {};
}

}  // namespace

FsResult CopyAccessControl(const std::string& from, const std::string& to) {
  struct stat source, target;
  if (::lstat(from.c_str(), &source) != 0) return FsResult::FromErrno();
  if (::lstat(to.c_str(), &target) != 0) return FsResult::FromErrno();
  // Because lstat does not follow links, a link on either side is left alone instead of its target
  // being changed.
  if (S_ISLNK(source.st_mode) || S_ISLNK(target.st_mode)) return {};
  bool unsupported = false;
  if (FsResult copied = CopyAclOfType(from, to, ACL_TYPE_ACCESS, unsupported); !copied) return copied;
  if (unsupported) return CopyPermissionBits(source, to);
  if (S_ISDIR(source.st_mode) && S_ISDIR(target.st_mode))
    return CopyAclOfType(from, to, ACL_TYPE_DEFAULT, unsupported);
  return {};
}

}  // namespace palvero
