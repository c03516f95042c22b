// Test fixture that gives every test a real temporary directory, removed
// afterwards, and points PALVERO_HOME into it so that no test touches the
// real settings or data directories.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace palvero::test {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Absolute path of a name inside the sandbox.
  std::filesystem::path Path(const std::string& relative) const { return root_ / relative; }
  const std::filesystem::path& Root() const { return root_; }

  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;
  std::string ReadFile(const std::filesystem::path& path) const;

 private:
  std::filesystem::path root_;
  std::string oldHome_;
  bool hadHome_ = false;
};

// Sets (or, with a null value, unsets) an environment variable for the
// lifetime of the object and restores the previous state.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace palvero::test
