// Install locations of the running program, computed once on first use.
// There is no help file on Linux, so there is no help location.
#pragma once

#include <string>

namespace palvero {

// Full path of the running program file (/proc/self/exe).
const std::string& ProgramPath();
// The machine-wide setting "InstallPath" of "\SOFTWARE\Palvero" when set,
// else the directory of ProgramPath.
const std::string& InstallPath();
// The standalone server and the service programs beside the install path.
const std::string& ServerProgramPath();   // InstallPath/palvero-svr
const std::string& ServiceProgramPath();  // InstallPath/palvero-svc

// The rule behind InstallPath, evaluated now for the given program path:
// the machine-wide setting when it is not empty, else the program's
// directory.
std::string ComputeInstallPath(const std::string& programPath);

}  // namespace palvero
