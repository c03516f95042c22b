// Flushing the file systems a run wrote: the helper's flushes while writes
// go on, the final flush that waits for them, and the failures it hands on.
#include <sys/stat.h>

#include <cerrno>

#include "platform/WriteBack.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;

class WriteBackTest : public test::Sandbox {
 protected:
  dev_t DeviceOf(const fs::path& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_dev;
  }
};

TEST_F(WriteBackTest, HelperFlushesOnceEnoughIsWrittenAndTheFinalFlushWaitsForIt) {
  struct Case {
    const char* label;
    uint64_t background;
    uint64_t writes[3];
    int helperFlushes;
  } cases[] = {
      {"below the amount: the final flush alone", 4 * kMiB, {kMiB, kMiB, kMiB}, 0},
      {"crossed once", 2 * kMiB, {kMiB, kMiB, kMiB / 2}, 1},
      {"no helper when switched off", 0, {8 * kMiB, 8 * kMiB, 8 * kMiB}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = WriteFile(std::string("pair/") + c.label + "/file", "x").parent_path();
    TWriteBack writeBack(c.background);
    for (uint64_t bytes : c.writes) writeBack.Written(DeviceOf(folder), folder, bytes);
    EXPECT_TRUE(writeBack.Flush().empty());
    EXPECT_EQ(writeBack.BackgroundFlushes(), c.helperFlushes);
    // Everything noted is flushed and forgotten.
    EXPECT_TRUE(writeBack.Flush().empty());
    EXPECT_EQ(writeBack.BackgroundFlushes(), c.helperFlushes);
  }
}

TEST_F(WriteBackTest, FileSystemThatCannotBeFlushedIsReportedOnceWithItsFolder) {
  const fs::path kept = WriteFile("kept/file", "x").parent_path();
  const dev_t device = DeviceOf(kept);
  TWriteBack writeBack(kMiB);
  // A folder that is gone cannot be opened to flush its file system; a
  // second device number stands for a second file system.
  writeBack.Written(device + 1, Path("gone"), 2 * kMiB);
  writeBack.Written(device + 1, Path("gone"), 2 * kMiB);
  writeBack.Written(device, kept, 2 * kMiB);
  const std::vector<TWriteBack::TFailure> failures = writeBack.Flush();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Folder, Path("gone").string());
  EXPECT_EQ(failures[0].Error.Code, ENOENT);
  EXPECT_TRUE(writeBack.Flush().empty());
}

}  // namespace
}  // namespace palvero
