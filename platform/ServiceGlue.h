// The service build's ties to systemd: readiness and stopping notices for a
// Type=notify unit, and installing or removing the unit palvero.service (the
// service build's "INSTALL" and "UNINSTALL" switches).
#pragma once

#include <string>

#include "platform/ServiceState.h"

namespace palvero {

// sd_notify "READY=1" / "STOPPING=1". True when the notice was sent; false
// when not started by systemd (NOTIFY_SOCKET unset) or the send failed.
bool NotifyServiceReady();
bool NotifyServiceStopping();

// The unit text for the service program at the absolute path serviceProgram,
// run as `user` (a "User=" line), or as root when that is empty. The name
// must have passed ServiceUserFromAccount.
std::string ServiceUnitText(const std::string& serviceProgram, const std::string& user = {});

// The absolute path of the running program (/proc/self/exe).
std::string CurrentProgramPath();

// Writes the unit file, reloads systemd and enables the unit (it starts at
// the next boot, or now with "systemctl start"). Returns false with the
// reason in error.
bool InstallServiceUnit(const ServiceUnitSettings& settings, const std::string& serviceProgram,
                        const std::string& user, std::string& error);

// Makes `user` the owner of `path` and everything below it, so that a service
// running as that user can read and write its settings and jobs. A missing
// path is not an error.
bool HandOverToUser(const std::string& path, const std::string& user, std::string& error);

// Disables the unit, removes the unit file and reloads systemd. A running
// service keeps running until it is stopped. Removing a unit that is not
// installed is not an error.
bool UninstallServiceUnit(const ServiceUnitSettings& settings, std::string& error);

}  // namespace palvero
