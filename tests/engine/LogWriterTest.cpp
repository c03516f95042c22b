// The run log: bytes on disk (byte order mark, UTF-16LE, CR LF), the line
// format, filtering by category, restarts by size, banners, the statistics
// summary and the mail lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeRunClock.h"
#include "engine/LogWriter.h"
#include "model/CommonFunc.h"
#include "model/JobOption.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Every line starts with this stamp of the clock's time: month, day and year, then the time and
// two spaces, 21 characters in all. Most tests never advance the clock, so the stamp stays the
// same.
constexpr const char* kStamp = "03/05/2024 14:07:09  ";

TDateTime ClockStart() {
  return EncodeDateTime(2024, 3, 5, 14, 7, 9);
}

class LogWriterTest : public test::Sandbox {
 protected:
  std::string LogPath() const { return Path("logs/job.log").string(); }

  // The file's lines after the byte order mark, which must be there once.
  std::vector<std::string> FileLines() const {
    const std::string bytes = ReadFile(LogPath());
    // FF FE is the UTF-16LE byte order mark; an odd byte count would mean a code unit was cut in
    // half.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size() % 2, 0u);
    const std::string text = Utf16ToUtf8(bytes.substr(2), true);
    // EF BB BF is U+FEFF in UTF-8, so finding it here would mean a second mark was written after
    // the first.
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);  // no second mark
    std::vector<std::string> lines;
    size_t start = 0;
    // The text is split at each CR LF, and start moves past the two characters each time.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    // If the last line had no CR LF, start would stop short of the end of the text.
    EXPECT_EQ(start, text.size()) << "last line without CR LF";
    return lines;
  }

  TExecStat stat_;
  // The fake clock starts at ClockStart and moves only when a test calls Advance, so the stamps in
  // the tests can be fixed strings.
  test::FakeRunClock clock_{ClockStart()};
};

TEST_F(LogWriterTest, NewFileHoldsTheMarkAndStampedUtf16Lines) {
  fs::create_directories(Path("logs"));
  TLogWriter log(stat_, kDefaultLogCategories, clock_);
  ASSERT_TRUE(log.Open(LogPath()));
  log.WriteLine("Zoë € \xF0\x9F\x98\x80");
  log.Close();

  std::string expected = "\xFF\xFE";
  // Each ASCII character becomes that byte followed by a zero byte in UTF-16LE.
  for (char c : std::string(kStamp) + "Zo") expected += std::string{c, '\0'};
  expected += std::string("\xEB\x00", 2);          // ë
  expected += std::string(" \0\xAC\x20 \0", 6);    // space € space
  expected += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600 as a surrogate pair
  expected += std::string("\r\0\n\0", 4);
  EXPECT_EQ(ReadFile(LogPath()), expected);
}

TEST_F(LogWriterTest, ReopeningAppendsWithoutASecondMark) {
  fs::create_directories(Path("logs"));
  {
    TLogWriter log(stat_, kDefaultLogCategories, clock_);
    ASSERT_TRUE(log.Open(LogPath()));
    log.WriteLine("first run");
  }
  // 61000 ms moves the stamp from 14:07:09 to 14:08:10, which shows that the second writer reads
  // the clock for each line.
  clock_.Advance(61000);
  TLogWriter log(stat_, kDefaultLogCategories, clock_);
  ASSERT_TRUE(log.Open(LogPath()));
  log.WriteLine("second run");
  log.WriteNewLine();
  log.Close();
  EXPECT_EQ(FileLines(), (std::vector<std::string>{std::string(kStamp) + "first run",
                                                   "03/05/2024 14:08:10  second run", ""}));
}

TEST_F(LogWriterTest, CategoriesFilterTheFileButNotTheMailOrTheMessages) {
  fs::create_directories(Path("logs"));
  // Summary, Error and Warning are left out of the file's categories. The expected lines show that
  // these still reach the mail lines and the statistics.
  const uint32_t categories = (1u << lcProperty) | (1u << lcFileAdded);  // no Summary, Error, Warning
  TLogWriter log(stat_, categories, clock_);
  ASSERT_TRUE(log.Open(LogPath()));
  log.Write(lcProperty, "Job Name : Daily");
  log.Write(lcFileDeleted, "Delete target file: /b");
  log.Write(lcFileAdded, "Add file to target: /a");
  log.Write(lcSummary, "Errors   : 1");
  log.WriteError("(Code: 13) Delete target file: /b");
  log.WriteWarning("Conflict (source file old): /c");
  // lcFolderCreated is not in the mask, so this banner is dropped from the file, unlike
  // WriteBanner below.
  log.WriteCategoryBanner(lcFolderCreated, '-', "Hidden");
  log.WriteBanner('=', "Job End");  // banners ignore the categories
  log.Close();

  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             std::string(kStamp) + "Job Name : Daily",
                             std::string(kStamp) + "Add file to target: /a",
                             std::string(kStamp) + std::string(33, '=') + " Job End " + std::string(34, '='),
                         }));
  EXPECT_EQ(log.MailLines(), (std::vector<std::string>{
                                 std::string(kStamp) + "Errors   : 1",
                                 std::string(kStamp) + "Error: (Code: 13) Delete target file: /b",
                                 std::string(kStamp) + "Warning: Conflict (source file old): /c",
                             }));
  EXPECT_EQ(stat_.Errors, 1);
  EXPECT_EQ(stat_.Warnings, 1);
  ASSERT_EQ(stat_.Messages.Count(), 2);
  EXPECT_EQ(stat_.Messages.At(0)->Kind, emError);
  EXPECT_EQ(stat_.Messages.At(0)->Text, "(Code: 13) Delete target file: /b");
  // The message time equals ClockStart because the fake clock was never advanced.
  EXPECT_DOUBLE_EQ(stat_.Messages.At(0)->Time, ClockStart());
}

TEST_F(LogWriterTest, ErrorAndWarningLinesWhenTheirCategoriesAreOn) {
  fs::create_directories(Path("logs"));
  TLogWriter log(stat_, kDefaultLogCategories, clock_);
  ASSERT_TRUE(log.Open(LogPath()));
  log.WriteError("boom");
  log.WriteWarning("careful");
  log.Close();
  EXPECT_EQ(FileLines(), (std::vector<std::string>{std::string(kStamp) + "Error: boom",
                                                   std::string(kStamp) + "Warning: careful"}));
}

struct RestartCase {
  const char* name;
  uint64_t existingBytes;
  int maxSizeKb;
  // overwrite asks for a restart whatever the size. emptied is the expected result: only the new
  // line is left in the file.
  bool overwrite;
  bool emptied;
};

TEST_F(LogWriterTest, ARunRestartsTheLogWhenTheOptionAsksForIt) {
  // The cases set the limit: 900 KB or more of a 1000 KB limit restarts the log, while 850 KB does
  // not. A limit of 0 never restarts.
  const RestartCase cases[] = {
      {"950 KB of 1000", 950 * 1024, 1000, false, true},
      {"exactly 900 KB of 1000", 900 * 1024, 1000, false, true},
      {"850 KB of 1000", 850 * 1024, 1000, false, false},
      {"no size limit", 5000 * 1024, 0, false, false},
      {"overwrite", 10, 1000, true, true},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An old log: the mark and then filler up to the size.
    std::string old = "\xFF\xFE";
    // resize pads after the mark with 'x' up to the wanted size; the overwrite case has only 10
    // bytes.
    old.resize(c.existingBytes, 'x');
    WriteFile("logs/job.log", old);

    // As the run opens its log.
    TLogOption option;
    option.MaxSize = c.maxSizeKb;
    option.Overwrite = c.overwrite;
    auto log = std::make_unique<TLogWriter>(stat_, kDefaultLogCategories, clock_);
    ASSERT_TRUE(log->Open(LogPath()));
    // This follows the run: the size is read after Open, and Truncate is called only if the option
    // asks for a restart.
    if (option.MustRestart(static_cast<long long>(log->FileSize()))) log->Truncate();
    log->WriteLine("new run");
    log->Close();

    const std::string bytes = ReadFile(LogPath());
    // The new line is 21 stamp characters plus "new run\r\n", 9 characters. All are ASCII, so it
    // takes the last 2 * 30 = 60 bytes.
    const std::string line =
        Utf16ToUtf8(bytes.substr(bytes.size() - 2 * (std::string(kStamp).size() + 9)), true);
    EXPECT_EQ(line, std::string(kStamp) + "new run\r\n");
    if (c.emptied)
      EXPECT_EQ(FileLines(), std::vector<std::string>{std::string(kStamp) + "new run"});
    else
      EXPECT_EQ(bytes.substr(0, c.existingBytes), old);
  }
}

TEST_F(LogWriterTest, DisabledLoggingWritesNoFile) {
  // The run never opens the writer when its log is off.
  auto log = std::make_unique<TLogWriter>(stat_, kDefaultLogCategories, clock_);
  log->WriteLine("nothing");
  log->WriteError("still counted");
  // Without Open no file is made. The error is still counted and still reaches the mail lines.
  EXPECT_FALSE(log->IsOpen());
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ(stat_.Errors, 1);
  EXPECT_EQ(log->MailLines().size(), 1u);
}

TEST_F(LogWriterTest, ALogThatCannotBeCreatedIsAnErrorAndTheRunGoesOn) {
  const std::string file = Path("missing-folder/job.log").string();
  auto log = std::make_unique<TLogWriter>(stat_, kDefaultLogCategories, clock_);
  EXPECT_FALSE(log->Open(file));
  EXPECT_FALSE(log->IsOpen());
  ASSERT_EQ(stat_.Messages.Count(), 1);
  EXPECT_EQ(stat_.Messages.At(0)->Text, "Could not create log file: " + file);
  EXPECT_EQ(stat_.Errors, 1);
  ASSERT_EQ(log->MailLines().size(), 1u);
  EXPECT_EQ(log->MailLines()[0], std::string(kStamp) + "Error: Could not create log file: " + file);
  // Writing after a failed Open must be harmless.
  log->Write(lcProperty, "no file, no crash");
}

TEST(LogWriterBannerTest, Banners) {
  struct Case {
    char ch;
    std::string title;
    std::string banner;
  };
  const std::string title73(73, 't');
  const std::string title74(74, 't');
  // Banners are 76 characters wide. "Summary" with its two spaces takes 9, leaving 33 dashes on
  // the left and 34 on the right, so the odd one goes right. A 73-character title leaves room for
  // one dash and a 74-character title for none. An empty title is all dashes.
  const Case cases[] = {
      {'-', "Summary", std::string(33, '-') + " Summary " + std::string(34, '-')},
      {'=', "Job Start", std::string(32, '=') + " Job Start " + std::string(33, '=')},
      {'-', "", std::string(76, '-')},
      {'-', title73, " " + title73 + " -"},
      {'-', title74, " " + title74 + " "},
      // Characters, not bytes, are counted: "Übersicht" is 9 characters.
      {'-',
       "\xC3\x9C"
       "bersicht",
       std::string(32, '-') +
           " \xC3\x9C"
           "bersicht " +
           std::string(33, '-')},
  };
  for (const Case& c : cases) EXPECT_EQ(TLogWriter::MakeBanner(c.ch, c.title), c.banner) << c.title;
}

TEST_F(LogWriterTest, StatisticsSummaryLines) {
  fs::create_directories(Path("logs"));
  stat_.StartType = stOnSchedule;
  stat_.OperationMode = TExecStat::ModeSimulation;
  stat_.Start = ClockStart();
  stat_.Stop = EncodeDateTime(2024, 3, 5, 14, 9, 0);
  stat_.StopReason = srTimeLimit;
  // Going by the expected table, the arguments are folders, bytes and files. So 1536 bytes shows
  // as 1.50 KB, and the pending counts appear nowhere in it.
  stat_.CountIn(skAdded, 1, 1536, 3);
  stat_.CountIn(skTotal, 4, 2 * 1024 * 1024, 12);
  stat_.CountIn(skPending, 9, 9, 9);
  // Errors is set straight on the statistics. The summary prints it as it stands; no WriteError
  // call is needed.
  stat_.Errors = 2;
  TLogWriter log(stat_, 1u << lcSummary, clock_);
  ASSERT_TRUE(log.Open(LogPath()));
  log.WriteStatisticsSummary();
  log.Close();

  const std::string s(kStamp);
  const std::vector<std::string> expected = {
      s + "Execution: 03/05/2024 14:07:09 (Simulation) (On Schedule)",
      s + "End      : 03/05/2024 14:09:00 (Abort (Time Limit))",
      s + "Duration : 00:01:52",
      s + "Errors   : 2",
      s + "Warnings : 0",
      s + std::string(76, '-'),
      s + "           Added      Updated    Deleted    Skipped    Excluded   Total      ",
      s + "Folders  : 1          0          0          0          0          4          ",
      s + "Files    : 3          0          0          0          0          12         ",
      s + "Bytes    : 1.50 KB    0 Byte     0 Byte     0 Byte     0 Byte     2.00 MB    ",
  };
  // With only lcSummary on, the file and the mail lines hold the same lines.
  EXPECT_EQ(FileLines(), expected);
  EXPECT_EQ(log.MailLines(), expected);
}

TEST_F(LogWriterTest, FinishedRunShowsNoStopReasonAfterTheEnd) {
  stat_.StartType = stOnDemand;
  stat_.Start = ClockStart();
  stat_.Stop = ClockStart();
  stat_.StopReason = srFinish;
  // With no categories at all, the summary still goes to the mail lines. Only the first two lines
  // are checked here.
  TLogWriter log(stat_, 0, clock_);
  log.WriteStatisticsSummary();
  ASSERT_GE(log.MailLines().size(), 2u);
  EXPECT_EQ(log.MailLines()[0], std::string(kStamp) + "Execution: 03/05/2024 14:07:09 (On Demand)");
  // With srFinish the End line has no stop reason in parentheses, unlike srTimeLimit above.
  EXPECT_EQ(log.MailLines()[1], std::string(kStamp) + "End      : 03/05/2024 14:07:09");
}

TEST(LogWriterFileInfoTest, FileInformationOnlyWithItsCategory) {
  // The time zone is fixed to UTC, so the written time formats to the same clock time on any
  // machine.
  test::ScopedTimeZone utc("UTC");
  TExecStat stat;
  // 2024-03-05 14:07:09 UTC.
  const TFileTime written = FileTimeFromUnix(std::timespec{1709647629, 0});
  // Going by the expected text, the attributes show as the letters AHR and the fmIsSource flag
  // picks the word Source.
  TFileInfo source("a.txt", faArchive | faHidden | faReadOnly, 1234, written);
  source.SetFlag(fmIsSource, true);
  TFileInfo target("a.txt", 0, 0, written);
  // A default TFileInfo formats to an empty string even when lcFileInfo is on.
  TFileInfo missing;

  TLogWriter with(stat, 1u << lcFileInfo);
  EXPECT_EQ(with.FormatFileInfo(source), " (Source|03/05/2024 14:07:09|1234|AHR)");
  EXPECT_EQ(with.FormatFileInfo(target), " (Target|03/05/2024 14:07:09|0|)");
  EXPECT_EQ(with.FormatFileInfo(missing), "");
  // The default categories leave out lcFileInfo, as the empty result shows.
  TLogWriter without(stat, kDefaultLogCategories);
  EXPECT_EQ(without.FormatFileInfo(source), "");
}

TEST(LogWriterTextTest, MalformedUtf8BecomesReplacementCharacters) {
  // The invalid byte 0xFF becomes U+FFFD, written FD FF in little-endian order, and the bytes
  // around it are kept.
  EXPECT_EQ(Utf8ToUtf16Le("a\xFF"
                          "b"),
            std::string("a\0\xFD\xFF"
                        "b\0",
                        6));
  EXPECT_EQ(Utf8ToUtf16Le("\xC3"), std::string("\xFD\xFF", 2));                          // cut short
  // Each byte of the overlong form gets its own replacement, rather than the pair getting one.
  EXPECT_EQ(Utf8ToUtf16Le("\xC0\xAF"), std::string("\xFD\xFF\xFD\xFF", 4));              // overlong "/"
  // An encoded surrogate is rejected byte by byte: three bytes give three replacement characters.
  EXPECT_EQ(Utf8ToUtf16Le("\xED\xA0\x80"), std::string("\xFD\xFF\xFD\xFF\xFD\xFF", 6));  // a lone surrogate
}

}  // namespace
}  // namespace palvero
