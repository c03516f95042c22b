/*
 * Creates a unique temporary root per test with mkdtemp, points PALVERO_HOME at its home
 * subfolder, and on tear-down restores that variable and deletes the tree. ScopedEnv and
 * ScopedTimeZone follow the same pattern: the constructor records whether the variable existed and
 * its value, and the destructor puts back exactly that state, unset included; the time-zone class
 * also calls tzset both times so the C library rereads TZ.
 */
#include "support/Sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace palvero::test {

void Sandbox::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "palvero-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern then holds the created folder's path; on
  // failure the assertion returns from SetUp.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  if (const char* home = std::getenv("PALVERO_HOME")) {
    hadHome_ = true;
    oldHome_ = home;
  }
  fs::create_directories(root_ / "home");
  setenv("PALVERO_HOME", (root_ / "home").c_str(), 1);
}

void Sandbox::TearDown() {
  if (hadHome_)
    setenv("PALVERO_HOME", oldHome_.c_str(), 1);
  else
    unsetenv("PALVERO_HOME");
  // Errors go into ec instead of being thrown, so a tree that cannot be fully removed never throws
  // out of tear-down.
  std::error_code ec;
  // Tests may leave read-only folders behind; give write access back first.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path Sandbox::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

std::string Sandbox::ReadFile(const fs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    hadOld_ = true;
    old_ = old;
  }
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  if (const char* tz = std::getenv("TZ")) {
    hadOld_ = true;
    old_ = tz;
  }
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadOld_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace palvero::test
