// palvero-ctl show after a real server's run of an advanced bidirectional
// job: the run's conflicts are among what it shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cli/CtlFixture.h"
#include "model/Policy.h"
#include "model/SyncMode.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time from a count of Unix seconds, which gives the two sides of the
// run a known order of edits.
void SetTime(const fs::path& path, int64_t unixSeconds) {
  fs::last_write_time(
      path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unixSeconds))));
}

TEST_F(CtlTest, ShowListsTheConflictsOfATwoWayRun) {
  auto job = MakeJob("Both", Path("src").string(), Path("dst").string());
  job->Policy->Mode = CreateMode(smAdvBidirectional);
  WriteJobFile("Both", *job);
  // Both sides change a.txt, the target 100 seconds after the source (1600000100 against
  // 1600000000), so the run finds a change on both sides; the test expects the later target text
  // to end up in src.
  SetTime(WriteFile("src/a.txt", "source edit"), 1600000000);
  SetTime(WriteFile("dst/a.txt", "target edit, later"), 1600000100);
  StartProtocolServer();
  ASSERT_EQ(Ctl({"run", "Both", "--wait"}).ExitCode, 0);

  // The job's tree path is a single backslash before its name; the literal escapes that backslash.
  const ChildResult shown = Ctl({"show", "\\Both"});
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("Conflict (file changed on both sides): " + Path("src/a.txt").string()),
            std::string::npos)
      << shown.Out;
  EXPECT_NE(shown.Out.find("Conflicts: 1 (conflict copies: 1): " + Path("src").string()), std::string::npos)
      << shown.Out;
  EXPECT_EQ(ReadFile(Path("src/a.txt")), "target edit, later");
}

}  // namespace
}  // namespace palvero::test
