/*
 * Bind-mounts the folder onto itself, then remounts that bind read-only; the destructor lazily
 * detaches it whenever the bind succeeded.
 */
#include "support/ReadOnlyMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace palvero::test {

ReadOnlyMount::ReadOnlyMount(std::string folder) : folder_(std::move(folder)) {
  if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    cannotMount_ = std::strerror(errno);
    return;
  }
  // Set before the remount, so a failed remount still gets unmounted.
  bound_ = true;
  if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    remountError_ = std::strerror(errno);
}

ReadOnlyMount::~ReadOnlyMount() {
  if (bound_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace palvero::test
