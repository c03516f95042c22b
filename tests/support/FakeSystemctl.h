// A stand-in for systemctl, for tests of the service control: a shell script
// in the sandbox that records each call's arguments, keeps the unit's state
// in a file of "name=value" lines, answers "show" from it, and acts on it as
// systemd would (daemon-reload reads the unit file of the sandbox unit folder,
// start and stop change ActiveState, enable and disable UnitFileState).
// PALVERO_SYSTEMCTL and PALVERO_UNIT_DIR point at it while it lives.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/Sandbox.h"

namespace palvero::test {

class FakeSystemctl {
 public:
  // `folder` is created and holds the script, its state and the unit folder.
  explicit FakeSystemctl(const std::filesystem::path& folder);

  // Each call's arguments, one line each.
  std::string Calls() const;
  void ClearCalls() const;
  // The verb fails with "Failed to VERB palvero.service: Access denied" on
  // standard error and exit status 1 ("show" included).
  void FailVerb(const std::string& verb) const;
  // The next "start" ends the service at once with this exit status.
  void ExitOnStart(int status) const;
  // Sets one property of the state.
  void Set(const std::string& name, const std::string& value) const;
  std::string Get(const std::string& name) const;
  std::filesystem::path UnitFile() const { return folder_ / "units" / "palvero.service"; }

 private:
  std::filesystem::path folder_;
  std::optional<ScopedEnv> program_;
  std::optional<ScopedEnv> units_;
};

// A stand-in for pkexec: records each call's arguments, then runs the
// command as it stands (the tests run as root already), or refuses as a
// dismissed prompt does, with exit status 126. PALVERO_PKEXEC points at it
// while it lives, which sends root's privileged steps through it too.
class FakePkexec {
 public:
  explicit FakePkexec(const std::filesystem::path& folder);
  std::string Calls() const;
  void Refuse() const;

 private:
  std::filesystem::path folder_;
  std::optional<ScopedEnv> program_;
};

}  // namespace palvero::test
