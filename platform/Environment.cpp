/*
 * Reads environment values and derives the home and XDG base directories from them afresh at each
 * call; XdgBaseDirectory relies on HomeDirectory, which relies on EnvOrEmpty.
 */
#include "platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace palvero {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeDirectory() {
  if (std::string home = EnvOrEmpty("HOME"); !home.empty()) return home;
  struct passwd record;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &record, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_dir;
  return "/";
}

std::string XdgBaseDirectory(const char* variable, std::string_view fallback) {
  std::string dir = EnvOrEmpty(variable);
  // Only an absolute value counts; an empty or relative one, such as "data", falls back to the
  // home directory.
  if (!dir.empty() && dir.front() == '/') return dir;
  std::string home = HomeDirectory();
  while (!home.empty() && home.back() == '/') home.pop_back();  // "/" and "/home/a/" alike
  return home + "/" + std::string(fallback);
}

}  // namespace palvero
