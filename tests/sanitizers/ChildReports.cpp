// In an instrumented build, a sanitizer report of a program a test started
// (palvero-svr, palvero-ctl, palvero-run) fails that test. The programs'
// reports are sent to files of a folder of this test process; after the
// tests, every file found there is a failure that shows the report. CTest
// runs each test in a process of its own, so the failure lands on the test
// that started the faulty program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class ChildReports : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "palvero-reports-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      FAIL() << "cannot make a folder for the started programs' sanitizer reports: " << pattern;
    }
    folder_ = pattern;
    // Children read these at their start; this process has read its own
    // already, so its reports still go to stderr and fail it directly.
    const std::string logPath = "log_path=" + (folder_ / "report").string();
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* old = getenv(name);
      const std::string value = old && *old ? std::string(old) + ":" + logPath : logPath;
      setenv(name, value.c_str(), 1);
    }
  }

  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      ADD_FAILURE() << "a program started by the test made a sanitizer report ("
                    << entry.path().filename().string() << "):\n"
                    << text.str();
    }
    fs::remove_all(folder_, error);
  }

 private:
  fs::path folder_;
};

[[maybe_unused]] const ::testing::Environment* const kChildReports =
    ::testing::AddGlobalTestEnvironment(new ChildReports);

}  // namespace
