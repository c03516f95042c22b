// A folder made read-only for everyone, root included, for the lifetime of
// the object: the folder bind-mounted onto itself, then remounted
// read-only. Tests run as root, where permission bits stop nothing, so this
// is how they show what a read-only jobs folder does.
#pragma once

#include <string>

namespace palvero::test {

class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(std::string folder);
  // Unmounts (lazily, so an open file cannot keep it).
  ~ReadOnlyMount();
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

  // Why this process may not mount here at all (no right to): the test
  // skips. Empty when it may.
  const std::string& CannotMount() const { return cannotMount_; }
  // Why the mount could not be made read-only: a failure of the test.
  // Empty when the folder is read-only now.
  const std::string& RemountError() const { return remountError_; }

 private:
  std::string folder_;
  bool bound_ = false;
  std::string cannotMount_;
  std::string remountError_;
};

}  // namespace palvero::test
