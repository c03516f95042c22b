#include "platform/DataDirectory.h"

#include "platform/Environment.h"

namespace palvero {
std::string DataDirectory(bool asService) {
  const std::string home = EnvOrEmpty("PALVERO_HOME");
  if (!home.empty()) return home;
  if (asService) return "/var/lib/palvero";
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  return XdgBaseDirectory("XDG_DATA_HOME", ".local/share") + "/palvero";
}

}  // namespace palvero
