// Install locations of the running program.
#include "model/GlobalVar.h"

#include <unistd.h>

#include <vector>

#include "model/CommonFunc.h"
#include "platform/FileMeta.h"
#include "platform/Settings.h"

namespace palvero {
namespace {

std::string ReadProgramPath() {
  std::string path;
  // If the link cannot be read, the program path is empty, and DirectoryOf then returns an empty
  // string too.
  return ReadSymlink("/proc/self/exe", path).Ok() ? path : std::string();
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // For example, "/opt/p/bin/palvero" gives "/opt/p/bin", while "/palvero" gives "/" rather than
  // an empty string.
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string ComputeInstallPath(const std::string& programPath) {
  std::string setting = RegReadText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath", "");
  // An empty setting counts as unset, so it falls back to the program's directory.
  return setting.empty() ? DirectoryOf(programPath) : setting;
}

const std::string& ProgramPath() {
  // A function-local static is initialized once, on the first call, so later changes to the
  // setting or the link are not seen.
  static const std::string path = ReadProgramPath();
  return path;
}

const std::string& InstallPath() {
  // The call initializes ProgramPath on demand, so the order of first use does not matter.
  static const std::string path = ComputeInstallPath(ProgramPath());
  return path;
}

const std::string& ServerProgramPath() {
  static const std::string path = JoinFsPath(InstallPath(), "palvero-svr");
  return path;
}

const std::string& ServiceProgramPath() {
  static const std::string path = JoinFsPath(InstallPath(), "palvero-svc");
  return path;
}

}  // namespace palvero
