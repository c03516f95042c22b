// One chosen file turned into jobs ready to send, with every file and job
// that was left out named and explained.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcore/JobImport.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

class JobImportTest : public test::Sandbox {
 protected:
  // A fixed "now" is passed to every ReadImportFile call, so results do not depend on the clock.
  // It lies before the 2027 start times used below, which come back unchanged as the next launch.
  const TDateTime now_ = EncodeDateTime(2026, 12, 13, 5, 0, 0);

  // Jobs are listed in the order of result.Jobs, so comparing these vectors also checks the order
  // of the import.
  std::vector<std::string> Names(const TImportResult& result) const {
    std::vector<std::string> names;
    for (const auto& job : result.Jobs) names.push_back(job->Name);
    return names;
  }
};

TEST_F(JobImportTest, OlderFileGivesOneJobPerJobSection) {
  // The start is written as the text fmt gives for the encoded value, so the ini holds it in its
  // stored form rather than as a date string.
  const std::string start = fmt::format("{}", EncodeDateTime(2027, 1, 2, 22, 0, 0));
  // [jobs 2] is still read as a job. [Job3] has no name, and [Job4]'s ".." and [Job5]'s
  // 252-character name are both refused as names, as the expected Skipped lines show.
  const auto path = WriteFile("old.PVX",
                              "[Job1]\r\nJobName=Nightly\r\nSrcDir1=C:\\Data\r\nDestDir1=/backup\r\n"
                              "Frequency=3\r\nDateTimeStart=" +
                                  start +
                                  "\r\n"
                                  "[Settings]\r\nJobName=Not a job\r\n"
                                  "[jobs 2]\r\nVersion=2.0\r\nJobName=Second\r\n"
                                  "[Job3]\r\nSrcDir1=/a\r\nDestDir1=/b\r\n"
                                  "[Job4]\r\nJobName=..\r\n"
                                  "[Job5]\r\nJobName=" +
                                  std::string(252, 'n') + "\r\n");
  TImportResult result;
  ReadImportFile(path.string(), result, now_);
  // Only the two named jobs remain. [Settings] yields neither a job nor a Skipped line.
  ASSERT_EQ(Names(result), (std::vector<std::string>{"Nightly", "Second"}));
  const TJob& nightly = *result.Jobs[0];
  EXPECT_EQ(nightly.FolderPairs->Pairs.Count(), 1);
  // Off, but with the launch it would have had.
  EXPECT_FALSE(nightly.Schedule->Enabled);
  EXPECT_EQ(DateTimeToText(nightly.Schedule->NextLaunch), "01/02/2027 22:00:00");
  EXPECT_EQ(nightly.Statistics->Errors, 0);
  // A null Parent means the imported job is not yet placed in any folder.
  EXPECT_EQ(nightly.Parent, nullptr);
  const std::string file = path.string();
  EXPECT_EQ(result.Skipped, (std::vector<std::string>{
                                file + " [Job3]: the job has no name",
                                file + " [Job4]: \"..\" cannot be a job name",
                                file + " [Job5]: \"" + std::string(252, 'n') + "\" cannot be a job name",
                            }));
}

// The current XML format has its schedule Enabled="1" with a StartTime and a Daily frequency. The
// import turns it off, keeps the start as NextLaunch and reads the frequency as "Every day".
TEST_F(JobImportTest, CurrentJobFileWithAnOlderSchedule) {
  const auto path =
      WriteFile("saved.pvj",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n"
                "<Job Name=\"Saved\"><Schedule Enabled=\"1\"><StartTime>01/02/2027 06:15:00</StartTime>"
                "<Frequency><Daily/></Frequency></Schedule></Job></Palvero>\n");
  TImportResult result;
  ReadImportFile(path.string(), result, now_);
  ASSERT_EQ(Names(result), (std::vector<std::string>{"Saved"}));
  EXPECT_EQ(result.Jobs[0]->GetFrequencyText(), "Every day");
  EXPECT_FALSE(result.Jobs[0]->Schedule->Enabled);
  EXPECT_EQ(DateTimeToText(result.Jobs[0]->Schedule->NextLaunch), "01/02/2027 06:15:00");
  EXPECT_TRUE(result.Skipped.empty());
}

// Each path fails in a different way, and every call appends to the one result, so Skipped keeps
// the call order.
TEST_F(JobImportTest, FilesThatGiveNoJobAreNamed) {
  // A directory with an .ini name is refused as unreadable, so the name alone does not make a path
  // readable.
  std::filesystem::create_directory(Path("folder.ini"));
  const std::string folder = Path("folder.ini").string();
  const std::string missing = Path("missing.pvx").string();
  const std::string empty = WriteFile("empty.ini", "; nothing but a comment\nKey=1\n").string();
  const std::string other = WriteFile("settings.ini", "[Options]\nPort=9000\n").string();
  // Although its content holds a valid Job section, a .txt file is refused as "not a job file".
  const std::string text = WriteFile("notes.txt", "[Job1]\nJobName=Hidden\n").string();
  const std::string broken = WriteFile("broken.pvj", "<Palvero><Job").string();
  TImportResult result;
  for (const std::string& path : {folder, missing, empty, other, text, broken})
    ReadImportFile(path, result, now_);
  EXPECT_TRUE(result.Jobs.empty());
  // Read failures carry the system's error text in parentheses.
  EXPECT_EQ(result.Skipped, (std::vector<std::string>{
                                folder + ": the file could not be read (Is a directory)",
                                missing + ": the file could not be read (No such file or directory)",
                                empty + ": the file holds no job",
                                other + ": the file holds no job",
                                text + ": not a job file",
                                broken + ": the file could not be read as a job",
                            }));
}

}  // namespace
}  // namespace palvero
