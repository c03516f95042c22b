// The conversion of an older installation's Job.ini: every "Job" section
// becomes a job file that loads back, other sections and bad or repeated
// names are named, and a jobs folder that exists already is never touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "clientcore/JobConvert.h"
#include "model/Job.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

using JobConvertTest = test::Sandbox;

// [Job1] and [job2] are written, so the section match ignores case. [Job3]'s name differs from
// "Documents" only by case and counts as a repeat. [Job4] has an empty name. [Settings] gives no
// file.
constexpr const char* kIni =
    "[Job1]\r\nJobName=Documents\r\nSrcDir1=C:\\Docs\r\nDestDir1=D:\\Backup\\Docs\r\n"
    "[Settings]\r\nJobName=Not a job\r\n"
    "[job2]\r\nJobName=Photos\r\nSrcDir1=C:\\Photos\r\nDestDir1=D:\\Photos\r\n"
    "[Job3]\r\nJobName=documents\r\n"
    "[Job4]\r\nJobName=\r\n";

TEST_F(JobConvertTest, JobSectionsBecomeJobFiles) {
  const std::string ini = WriteFile("install/Job.ini", kIni).string();
  const std::string folder = Path("data/Jobs").string();
  TConvertResult result;
  ASSERT_TRUE(ConvertOldJobs(ini, folder, result));
  // Files come out in section order, each named after its JobName with a .pvj extension under the
  // given folder.
  ASSERT_EQ(result.Written, (std::vector<std::string>{folder + "/Documents.pvj", folder + "/Photos.pvj"}));
  TJob job;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(job, folder + "/Photos.pvj"));
  EXPECT_EQ(job.Name, "Photos");
  ASSERT_EQ(result.Skipped.size(), 2u);
  // The repeat's message quotes the name in the case of the later section.
  EXPECT_NE(result.Skipped[0].find("a job named \"documents\" came before"), std::string::npos)
      << result.Skipped[0];
  EXPECT_NE(result.Skipped[1].find("[Job4]"), std::string::npos) << result.Skipped[1];
}

TEST_F(JobConvertTest, AnExistingFolderOrAMissingFileChangesNothing) {
  const std::string ini = WriteFile("install/Job.ini", kIni).string();
  // One file already in the jobs folder is enough for the conversion to return false and write
  // nothing, and that file keeps its own content.
  WriteFile("data/Jobs/Documents.pvj", "mine");
  TConvertResult result;
  EXPECT_FALSE(ConvertOldJobs(ini, Path("data/Jobs").string(), result));
  EXPECT_EQ(ReadFile(Path("data/Jobs/Documents.pvj")), "mine");
  EXPECT_TRUE(result.Written.empty());

  TConvertResult missing;
  // A missing ini returns false and leaves exactly one line in Skipped.
  EXPECT_FALSE(ConvertOldJobs(Path("install/none.ini").string(), Path("other/Jobs").string(), missing));
  EXPECT_FALSE(fs::exists(Path("other/Jobs"))) << "no folder made for nothing";
  ASSERT_EQ(missing.Skipped.size(), 1u);
}

}  // namespace
}  // namespace palvero
