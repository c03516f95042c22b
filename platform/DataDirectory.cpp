#include "platform/DataDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace palvero {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeDirectory() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

}  // namespace

std::string DataDirectory(bool asService) {
  const std::string home = EnvOrEmpty("PALVERO_HOME");
  if (!home.empty()) return home;
  if (asService) return "/var/lib/palvero";
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  if (data.empty() || data.front() != '/') data = HomeDirectory() + "/.local/share";
  return data + "/palvero";
}

}  // namespace palvero
