// A real palvero-run killed with SIGKILL in the middle of an update: at
// every moment the final name holds the old or the new contents exactly,
// never a mix, and the next run converges to an exact copy and clears what
// the killed run left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/XmlHandler.h"
#include "platform/FileCopy.h"
#include "platform/ProcessStart.h"
#include "support/KillAtPoint.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::KillAtPoint;

std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 13 % 241);
  return data;
}

std::vector<std::string> IntermediateFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsIntermediateFileName(entry.path().filename().string())) names.push_back(entry.path().filename());
  return names;
}

class KilledRunTest : public test::Sandbox {
 protected:
  // A one-way job from src to dst with default options; `throttle` in KB/s
  // slows the copy so that the test can watch it.
  fs::path SaveJob(const std::string& name, int throttle) {
    TJob job(name);
    job.FolderPairs->Add(std::make_unique<TFolderPair>(Path("src").string(), Path("dst").string()));
    job.Options->GetGroup<TPerformanceOption>().BandwidthThrottling = throttle;
    const fs::path file = Path("jobs/" + name + ".pvj");
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(TXmlHandler::SaveJobToFile(job, file.string()));
    return file;
  }

  int RunToEnd(const fs::path& job) {
    std::string output;
    int status = -1;
    EXPECT_TRUE(RunProgram({test::RunnerPath(), job.string()}, output, status).Ok());
    return status;
  }
};

TEST_F(KilledRunTest, UpdateKilledAtAnyMomentLeavesOldOrNewContentsAndARerunConverges) {
  const std::string oldData = Pattern(512 * 1024, 'o');
  const std::string newData = Pattern(1024 * 1024 + 4321, 'n');
  const fs::path throttled = SaveJob("Throttled", 1024);
  const fs::path plain = SaveJob("Plain", 0);
  struct Moment {
    const char* Name;
    uintmax_t Bytes;  // of the intermediate file when the kill comes
    // Between the last chunk and the rename there is only the throttle's
    // pause: a busy machine may let the run finish first, which must then
    // leave the new contents.
    bool MayFinishFirst;
  } moments[] = {{"before any data", 0, false},
                 {"half way", 512 * 1024, false},
                 {"data complete", newData.size(), true}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.Name);
    test::MakeFile(Path("dst/big.bin"), oldData, 1600000000);
    test::MakeFile(Path("src/big.bin"), newData, 1700000000);

    KillAtPoint run({test::RunnerPath(), throttled.string()});
    ASSERT_TRUE(run.Started());
    const KillAtPoint::Outcome outcome =
        run.KillWhen(test::FileInFolderReaches(Path("dst"), IsIntermediateFileName, moment.Bytes));
    if (moment.MayFinishFirst)
      ASSERT_NE(outcome, KillAtPoint::Outcome::TimedOut);
    else
      ASSERT_EQ(outcome, KillAtPoint::Outcome::Killed);
    const std::string left = ReadFile(Path("dst/big.bin"));
    EXPECT_TRUE(left == oldData || left == newData) << "size " << left.size();

    EXPECT_EQ(RunToEnd(plain), 0);
    EXPECT_TRUE(ReadFile(Path("dst/big.bin")) == newData);
    // The killed run's intermediate file went with the rerun's first write
    // into that folder.
    EXPECT_EQ(IntermediateFiles(Path("dst")), std::vector<std::string>{});
  }
}

// Killed while the copies of a folder's added files are made ahead of the
// run thread: every file under its own name is whole, and the rerun
// converges and clears the intermediate files left behind.
TEST_F(KilledRunTest, AddsKilledWhileCopyingAheadLeaveOnlyWholeFiles) {
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i)
    test::MakeFile(Path("src/f" + std::to_string(i)), Pattern(2048 + i % 97, static_cast<char>('a' + i % 26)),
                   1700000000);
  const fs::path plain = SaveJob("Plain", 0);
  KillAtPoint run({test::RunnerPath(), plain.string()});
  ASSERT_TRUE(run.Started());
  // Some files in place and copies on the way.
  const auto midway = [dst = Path("dst")] {
    int named = 0, intermediate = 0;
    std::error_code error;
    for (fs::directory_iterator at(dst, error), end; !error && at != end; at.increment(error))
      ++(IsIntermediateFileName(at->path().filename().string()) ? intermediate : named);
    return named >= 100 && intermediate > 0;
  };
  ASSERT_EQ(run.KillWhen(midway), KillAtPoint::Outcome::Killed);
  int named = 0;
  for (const auto& entry : fs::directory_iterator(Path("dst"))) {
    const std::string name = entry.path().filename();
    if (IsIntermediateFileName(name)) continue;
    ++named;
    EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(Path("src") / name)) << name;
  }
  EXPECT_LT(named, kFiles);

  EXPECT_EQ(RunToEnd(plain), 0);
  EXPECT_EQ(test::Snapshot(Path("dst")), test::Snapshot(Path("src")));
  EXPECT_EQ(IntermediateFiles(Path("dst")), std::vector<std::string>{});
}

}  // namespace
}  // namespace palvero
