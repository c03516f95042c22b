// The unit palvero.service as clients see it: where it lives and which
// systemctl runs, what systemd says about it, and the checks an account
// name passes before it may become the unit's "User=" line. No systemd
// library is needed: everything goes through systemctl.
//
// Every question goes through one "systemctl show" with the properties the
// client needs, so one run answers whether the unit is installed, running or
// stopped, why it last ended, whom it runs as and which program it starts.
#pragma once

#include <string>

namespace palvero {

inline constexpr const char* kServiceUnitName = "palvero.service";

// Where the unit goes and which systemctl runs. The defaults come from the
// environment (PALVERO_UNIT_DIR, PALVERO_SYSTEMCTL), else /etc/systemd/system
// and "systemctl" looked up in PATH; tests point both into a sandbox.
struct ServiceUnitSettings {
  std::string UnitDirectory;
  std::string Systemctl;

  static ServiceUnitSettings FromEnvironment();
  std::string UnitFilePath() const { return UnitDirectory + "/" + kServiceUnitName; }
};

// Whether the program can be started: a path names an executable file, a
// bare name is looked up in PATH as the start of a child does.
bool ProgramRuns(const std::string& program);

// Services can be used when systemd manages this machine and its systemctl
// can be run; PALVERO_SYSTEMCTL names another systemctl (the tests' stand-in),
// which then alone decides.
bool ServicesAvailable(const ServiceUnitSettings& settings);

struct TServiceState {
  bool Installed = false;  // LoadState other than "not-found"
  bool Running = false;    // ActiveState "active"
  bool Stopped = false;    // ActiveState "inactive" or "failed"
  bool Enabled = false;    // UnitFileState "enabled": starts at boot
  int ExitStatus = 0;      // ExecMainStatus of the last run
  std::string User;        // empty: root
  std::string Program;     // the program ExecStart runs
};

// The properties "systemctl show" is asked for.
inline constexpr const char* kServiceShowProperties =
    "LoadState,ActiveState,ExecMainStatus,User,ExecStart,UnitFileState";

// Reads the "name=value" lines of "systemctl show"; unknown names are
// ignored and missing ones keep their defaults.
TServiceState ParseServiceShow(const std::string& output);

// Runs "systemctl show" on the unit; false with systemctl's own words in
// error when it could not run or failed.
bool QueryServiceState(const ServiceUnitSettings& settings, TServiceState& state, std::string& error);

// The account as the client shows it ("LocalSystem" or a name) turned into
// the unit's user: empty for root ("LocalSystem", "root" or nothing), a
// leading ".\" dropped. False with the reason for a name that holds a blank
// or a control character, or that names no user of this machine.
bool ServiceUserFromAccount(const std::string& account, std::string& user, std::string& error);

// Why a service running as `user` (empty: root) could not keep its jobs in
// `folder`; empty when it can. The service's data folder is handed to its
// account when the unit is registered, so a job folder inside it always
// serves. Any other folder (or, while it is missing, the nearest folder
// above it, where the server makes it) must belong to the account, and each
// folder above it must let the account pass. Nothing is changed to make it
// so: a folder the user chose, and what is in it, keep their owners and
// rights. Where an access list is set the permission bits do not tell, and
// the folder is given the benefit of the doubt.
std::string ServiceJobFolderProblem(const std::string& user, const std::string& folder);

}  // namespace palvero
