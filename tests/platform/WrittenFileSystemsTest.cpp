// Flushing the file systems a run wrote: each once, and the failures handed
// on with the folder through which the file system was reached.
#include <sys/stat.h>

#include <cerrno>

#include "platform/WrittenFileSystems.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

class WrittenFileSystemsTest : public test::Sandbox {
 protected:
  dev_t DeviceOf(const fs::path& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_dev;
  }
};

TEST_F(WrittenFileSystemsTest, FileSystemThatCannotBeFlushedIsReportedOnceWithItsFolder) {
  const fs::path kept = WriteFile("kept/file", "x").parent_path();
  const dev_t device = DeviceOf(kept);
  TWrittenFileSystems written;
  // A folder that is gone cannot be opened to flush its file system; a
  // second device number stands for a second file system.
  written.Written(device + 1, Path("gone"));
  written.Written(device + 1, Path("gone"));
  written.Written(device, kept);
  const std::vector<TWrittenFileSystems::TFailure> failures = written.Flush();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Folder, Path("gone").string());
  EXPECT_EQ(failures[0].Error.Code, ENOENT);
  // Everything noted was flushed and forgotten.
  EXPECT_TRUE(written.Flush().empty());
}

}  // namespace
}  // namespace palvero
