// The service build's ties to systemd: readiness and stopping notices for a
// Type=notify unit, and installing or removing the unit palvero.service (the
// service build's "INSTALL" and "UNINSTALL" switches).
#pragma once

#include <string>

namespace palvero {

// sd_notify "READY=1" / "STOPPING=1". True when the notice was sent; false
// when not started by systemd (NOTIFY_SOCKET unset) or the send failed.
bool NotifyServiceReady();
bool NotifyServiceStopping();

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

// The unit text for the service program at the absolute path serviceProgram.
std::string ServiceUnitText(const std::string& serviceProgram);

// The absolute path of the running program (/proc/self/exe).
std::string CurrentProgramPath();

// Writes the unit file, reloads systemd and enables the unit (it starts at
// the next boot, or now with "systemctl start"). Returns false with the
// reason in error.
bool InstallServiceUnit(const ServiceUnitSettings& settings, const std::string& serviceProgram,
                        std::string& error);

// Disables the unit, removes the unit file and reloads systemd. A running
// service keeps running until it is stopped. Removing a unit that is not
// installed is not an error.
bool UninstallServiceUnit(const ServiceUnitSettings& settings, std::string& error);

}  // namespace palvero
