// Run statistics: counters, the message limit, the XML form that travels to
// clients and into job files, and the texts shown for a run.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "model/ExecStat.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// A function, not a constant: the date code's own tables are not ready
// during static initialisation of this file.
TDateTime RunStart() {
  return EncodeDateTime(2024, 3, 5, 14, 7, 9);
}

// A stat with Start set reads as a run that has begun, while a default stat, as in the N/A cases
// below, reads as one never run. Stop equals Start, so each test moves Stop itself when it needs a
// duration.
TExecStat StartedStat(int stopReason = srNotStopped) {
  TExecStat stat;
  stat.StartType = stOnDemand;
  stat.Start = RunStart();
  stat.Stop = RunStart();
  stat.StopReason = stopReason;
  return stat;
}

// Date-times count days, so seconds become a fraction of a day: Seconds(3600) is 1/24, and adding
// 1.0 moves a time one day later.
TDateTime Seconds(double s) {
  return s / 86400.0;
}

TEST(ExecStatTest, CountInAndOutAddAndSubtractPerKind) {
  TExecStat stat;
  // The arguments are kind, folders, bytes and files, in that order: this call gives Folders 2,
  // Bytes 3000 and Files 5 for the total.
  stat.CountIn(skTotal, 2, 3000, 5);
  stat.CountIn(skPending, 2, 3000, 5);
  stat.CountIn(skAdded, 0, 1000, 1);
  // CountOut subtracts from its own kind only: pending drops to 4 files and 2000 bytes while the
  // total keeps 5 and 3000.
  stat.CountOut(skPending, 0, 1000, 1);
  EXPECT_EQ(stat.Folders[skTotal], 2);
  EXPECT_EQ(stat.Files[skTotal], 5);
  EXPECT_EQ(stat.Bytes[skTotal], 3000);
  EXPECT_EQ(stat.Folders[skPending], 2);
  EXPECT_EQ(stat.Files[skPending], 4);
  EXPECT_EQ(stat.Bytes[skPending], 2000);
  EXPECT_EQ(stat.Files[skAdded], 1);
  EXPECT_EQ(stat.Bytes[skAdded], 1000);
  // Kinds never counted stay at zero.
  EXPECT_EQ(stat.Files[skDeleted], 0);
}

TEST(ExecStatTest, MessagesKeepTheNewestHundredAndCountEveryProblem) {
  TExecStat stat;
  stat.AddMessage(emInfo, "Job start");
  // Odd i add errors and even i add warnings, 50 of each; together with "Job start" that makes 101
  // messages, one past the limit.
  for (int i = 1; i <= 100; ++i) stat.AddMessage(i % 2 ? emError : emWarning, "m" + std::to_string(i));
  ASSERT_EQ(stat.Messages.Count(), TExecStat::kMaxMessages);
  EXPECT_EQ(stat.Messages.At(0)->Text, "m1");  // "Job start" was dropped
  EXPECT_EQ(stat.Messages.At(99)->Text, "m100");
  // Dropping a message from the list does not uncount it.
  EXPECT_EQ(stat.Errors, 50);
  EXPECT_EQ(stat.Warnings, 50);
  // Each further message drops the oldest again, and an info message adds to neither counter.
  stat.AddMessage(emInfo, "m101");
  EXPECT_EQ(stat.Messages.At(0)->Text, "m2");
  EXPECT_EQ(stat.Errors, 50);
}

// Every field the XML carries gets a value other than its default, so a field lost on save or load
// shows in the round trip. Kind k is counted with k folders, 1000·k bytes and 10·k files, which
// gives the Added to Pending elements their 0 to 6 figures.
TExecStat SampleStat() {
  TExecStat stat = StartedStat(srAbort);
  stat.OperationMode = TExecStat::ModeSimulation;
  stat.StartType = stOnSchedule;
  stat.Stop = EncodeDateTime(2024, 3, 5, 15, 0, 0);
  stat.SourceFolder = "/data/src";
  stat.TargetFolder = "/data/dst";
  // The ampersand must come out as &amp; in the element text.
  stat.Action = "Add file to target: /data/dst/a & b.txt";
  // A size beyond 32 bits checks that wide sizes survive the text form.
  stat.FileSize = 5000000000LL;
  stat.BytesAdded = 4096;
  for (int k = 0; k < skKindCount; ++k) stat.CountIn(k, k, 1000LL * k, 10 * k);
  stat.AddMessage(emInfo, "Job start", RunStart());
  stat.AddMessage(emError, "(Code: 13, Message: Permission denied) Delete file",
                  EncodeDateTime(2024, 3, 5, 14, 8, 0));
  return stat;
}

TEST(ExecStatTest, XmlHasTheExactForm) {
  const std::optional<std::string> text = TXmlHandler::SaveObjectToText(SampleStat());
  ASSERT_TRUE(text);
  // Kinds appear in index order, Added at 0 to Pending at 6, and dates read month/day/year; Errors
  // is 1 from the one error message.
  EXPECT_EQ(
      *text,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Palvero Version=\"3.0\">\n"
      "\t<Statistics>\n"
      "\t\t<OperationMode>Simulation</OperationMode>\n"
      "\t\t<Start Type=\"OnSchedule\">03/05/2024 14:07:09</Start>\n"
      "\t\t<Stop Type=\"Abort\">03/05/2024 15:00:00</Stop>\n"
      "\t\t<Action SourceFolder=\"/data/src\" TargetFolder=\"/data/dst\" FileSize=\"5000000000\" "
      "BytesAdded=\"4096\" BytesUpdated=\"0\">Add file to target: /data/dst/a &amp; b.txt</Action>\n"
      "\t\t<Added Folders=\"0\" Files=\"0\" Bytes=\"0\" />\n"
      "\t\t<Updated Folders=\"1\" Files=\"10\" Bytes=\"1000\" />\n"
      "\t\t<Deleted Folders=\"2\" Files=\"20\" Bytes=\"2000\" />\n"
      "\t\t<Skipped Folders=\"3\" Files=\"30\" Bytes=\"3000\" />\n"
      "\t\t<Excluded Folders=\"4\" Files=\"40\" Bytes=\"4000\" />\n"
      "\t\t<Total Folders=\"5\" Files=\"50\" Bytes=\"5000\" />\n"
      "\t\t<Pending Folders=\"6\" Files=\"60\" Bytes=\"6000\" />\n"
      "\t\t<Messages Errors=\"1\" Warnings=\"0\">\n"
      "\t\t\t<Message Time=\"03/05/2024 14:07:09\" Type=\"Info\">Job start</Message>\n"
      "\t\t\t<Message Time=\"03/05/2024 14:08:00\" Type=\"Error\">(Code: 13, Message: Permission denied) "
      "Delete file</Message>\n"
      "\t\t</Messages>\n"
      "\t</Statistics>\n"
      "</Palvero>\n");
}

// Compares the fields that travel in XML; the figures of the chunk being copied are left out,
// since a clone resets them.
void ExpectSameStat(const TExecStat& a, const TExecStat& b) {
  EXPECT_EQ(a.OperationMode, b.OperationMode);
  EXPECT_EQ(a.StartType, b.StartType);
  EXPECT_EQ(a.StopReason, b.StopReason);
  // Times are doubles, so they are compared within a few units in the last place rather than
  // exactly.
  EXPECT_DOUBLE_EQ(a.Start, b.Start);
  EXPECT_DOUBLE_EQ(a.Stop, b.Stop);
  EXPECT_EQ(a.SourceFolder, b.SourceFolder);
  EXPECT_EQ(a.TargetFolder, b.TargetFolder);
  EXPECT_EQ(a.Action, b.Action);
  EXPECT_EQ(a.FileSize, b.FileSize);
  EXPECT_EQ(a.BytesAdded, b.BytesAdded);
  EXPECT_EQ(a.BytesUpdated, b.BytesUpdated);
  EXPECT_EQ(a.Folders, b.Folders);
  EXPECT_EQ(a.Files, b.Files);
  EXPECT_EQ(a.Bytes, b.Bytes);
  EXPECT_EQ(a.Errors, b.Errors);
  EXPECT_EQ(a.Warnings, b.Warnings);
  ASSERT_EQ(a.Messages.Count(), b.Messages.Count());
  for (int i = 0; i < a.Messages.Count(); ++i) {
    EXPECT_EQ(a.Messages.At(i)->Text, b.Messages.At(i)->Text);
    EXPECT_EQ(a.Messages.At(i)->Kind, b.Messages.At(i)->Kind);
    EXPECT_DOUBLE_EQ(a.Messages.At(i)->Time, b.Messages.At(i)->Time);
  }
}

TEST(ExecStatTest, XmlRoundTripAndCloneKeepEveryField) {
  const TExecStat original = SampleStat();
  TExecStat loaded;
  // Loading into a default stat means any field the text failed to carry would stay at its default
  // and differ from the original.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, *TXmlHandler::SaveObjectToText(original)));
  ExpectSameStat(loaded, original);
  ExpectSameStat(*Clone(&original), original);
}

TEST(ExecStatTest, CloneLeavesTheRunOnlyCopyFiguresBehind) {
  TExecStat stat = SampleStat();
  // These three describe the copy in progress; the clone starts them over at false and zero.
  stat.CopyAdding = true;
  stat.LastChunkBytes = 65536;
  stat.LastChunkEndTick = 1234;
  const auto copy = Clone(&stat);
  EXPECT_FALSE(copy->CopyAdding);
  EXPECT_EQ(copy->LastChunkBytes, 0);
  EXPECT_EQ(copy->LastChunkEndTick, 0);
  // A deep copy: the messages are the copy's own.
  stat.Messages.At(0)->Text = "changed";
  EXPECT_EQ(copy->Messages.At(0)->Text, "Job start");
}

TEST(ExecStatTest, LoadingAProgressReportReplacesMessagesAndClearsAFinishedAction) {
  TExecStat shown = SampleStat();
  shown.AddMessage(emWarning, "old warning");
  // A progress report carries only some elements: here a Stop, an empty Action and one message.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<Palvero Version=\"3.0\"><Statistics>"
      "<Stop Type=\"Finish\">03/05/2024 15:10:00</Stop>"
      "<Action SourceFolder=\"\" TargetFolder=\"\" FileSize=\"0\" BytesAdded=\"0\" BytesUpdated=\"0\"/>"
      "<Messages Errors=\"0\" Warnings=\"0\"><Message Time=\"03/05/2024 15:10:00\" Type=\"Info\">Job "
      "finish</Message>"
      "</Messages></Statistics></Palvero>"));
  // Loading into an existing stat overwrites what the document holds and leaves every other field
  // as it was.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromDocument(shown, document));
  EXPECT_EQ(shown.StopReason, srFinish);
  EXPECT_EQ(shown.Action, "");
  EXPECT_EQ(shown.SourceFolder, "");
  EXPECT_EQ(shown.FileSize, 0);
  // The old warning and both sample messages are gone: the list is replaced, not appended to, and
  // the counters come from the Messages attributes.
  ASSERT_EQ(shown.Messages.Count(), 1);
  EXPECT_EQ(shown.Messages.At(0)->Text, "Job finish");
  EXPECT_EQ(shown.Errors, 0);
  // Elements the report did not carry keep their values.
  EXPECT_EQ(shown.OperationMode, TExecStat::ModeSimulation);
  EXPECT_EQ(shown.StartType, stOnSchedule);
  EXPECT_EQ(shown.Files[skTotal], 50);
}

TEST(ExecStatTest, LoadingMoreThanAHundredMessagesKeepsTheNewest) {
  std::string xml = "<Palvero Version=\"3.0\"><Statistics><Messages Errors=\"0\" Warnings=\"0\">";
  // Each message lacks a Time attribute, and all 120 still load.
  for (int i = 0; i < 120; ++i) xml += "<Message Type=\"Info\">m" + std::to_string(i) + "</Message>";
  xml += "</Messages></Statistics></Palvero>";
  TExecStat stat;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(stat, xml));
  ASSERT_EQ(stat.Messages.Count(), TExecStat::kMaxMessages);
  // The first 20 are dropped, so the list runs from m20 to m119.
  EXPECT_EQ(stat.Messages.At(0)->Text, "m20");
  EXPECT_EQ(stat.Messages.At(99)->Text, "m119");
}

TEST(ExecStatTest, UnknownNamesReadAsTheFirstValue) {
  TExecStat stat = StartedStat(srFinish);
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(stat,
                                              "<Palvero><Statistics><OperationMode>Fast</OperationMode><Stop "
                                              "Type=\"Later\"/></Statistics></Palvero>"));
  // Names the reader does not know fall back to the first value, overwriting the srFinish set
  // before.
  EXPECT_EQ(stat.OperationMode, TExecStat::ModeNormal);
  EXPECT_EQ(stat.StopReason, srNotStopped);
}

struct ResultCase {
  bool started;
  int stopReason;
  int errors;
  int warnings;
  const char* result;
};

TEST(ExecStatTest, ResultTexts) {
  // Not started gives N/A. Otherwise the stop reason's word comes first, with none for a finish or
  // an unstopped run, then errors and warnings, singular at one, joined by commas; OK when nothing
  // shows.
  const ResultCase cases[] = {
      {false, srNotStopped, 0, 0, "N/A"},
      {true, srNotStopped, 0, 0, "OK"},
      {true, srFinish, 0, 0, "OK"},
      {true, srFinish, 1, 0, "1 Error"},
      {true, srFinish, 3, 0, "3 Errors"},
      {true, srFinish, 0, 1, "1 Warning"},
      {true, srFinish, 2, 5, "2 Errors, 5 Warnings"},
      {true, srCanceled, 0, 0, "Canceled"},
      {true, srAbort, 3, 0, "Abort, 3 Errors"},
      {true, srTimeLimit, 1, 1, "Abort (Time Limit), 1 Error, 1 Warning"},
  };
  for (const ResultCase& c : cases) {
    // The not-started case uses a default stat, whose Start is unset.
    TExecStat stat = c.started ? StartedStat(c.stopReason) : TExecStat();
    stat.Errors = c.errors;
    stat.Warnings = c.warnings;
    EXPECT_EQ(stat.ResultText(), c.result) << "stop " << c.stopReason << " errors " << c.errors;
  }
}

TEST(ExecStatTest, StartStopAndDurationTexts) {
  TExecStat never;
  EXPECT_EQ(never.StartText(), "Not yet run");
  EXPECT_EQ(never.StartTextWithMode(), "Not yet run");
  EXPECT_EQ(never.DurationText(RunStart()), "N/A");
  EXPECT_EQ(never.StopText(), "N/A");
  EXPECT_EQ(never.FoldersText(skAdded), "N/A");
  EXPECT_EQ(never.FilesText(skTotal), "N/A");

  TExecStat run = StartedStat(srTimeLimit);
  run.OperationMode = TExecStat::ModeSimulation;
  EXPECT_EQ(run.StartText(), "03/05/2024 14:07:09");
  EXPECT_EQ(run.StartTextWithMode(), "03/05/2024 14:07:09 (Simulation)");
  EXPECT_EQ(run.StartTypeText(), "On Demand");
  // srTimeLimit reads as "Abort (Time Limit)", the same words the result text uses.
  EXPECT_EQ(run.StopText(), "Abort (Time Limit)");

  // The duration counts one second more, so a short run never shows zero.
  run.Stop = RunStart() + Seconds(0.4);
  // Stop lies 0.4 s after Start: that counts as 0 whole seconds, plus one gives 00:00:01. The
  // argument, five days later, is ignored because the run has stopped.
  EXPECT_EQ(run.DurationText(RunStart() + 5.0), "00:00:01");
  run.Stop = RunStart() + Seconds(3599);
  // 3599 + 1 = 3600 s, one hour.
  EXPECT_EQ(run.DurationText(), "01:00:00");
  run.Stop = RunStart() + Seconds(25 * 3600);
  // Hours do not wrap at 24: 90000 + 1 s reads as 25:00:01.
  EXPECT_EQ(run.DurationText(), "25:00:01");
  // While running, the end is now.
  run.StopReason = srNotStopped;
  // Now is 61 s after Start: 61 + 1 = 62 s, 00:01:02.
  EXPECT_EQ(run.DurationText(RunStart() + Seconds(61)), "00:01:02");
}

TEST(ExecStatTest, CountAndByteTextsIncludeTheFileBeingCopied) {
  TExecStat stat = StartedStat();
  stat.CountIn(skAdded, 1, 1000, 2);
  stat.CountIn(skUpdated, 0, 1024 * 1024, 1);
  stat.BytesAdded = 24;
  EXPECT_EQ(stat.FoldersText(skAdded), "1");
  EXPECT_EQ(stat.FilesText(skAdded), "2");
  // BytesAdded, the part of the current file added so far, joins the Added kind: 1000 + 24 = 1024
  // bytes, 1.00 KB, so a KB here is 1024 bytes.
  EXPECT_EQ(stat.BytesText(skAdded), "1.00 KB");  // 1000 + 24 bytes
  EXPECT_EQ(stat.BytesText(skUpdated), "1.00 MB");
  EXPECT_EQ(stat.BytesText(skDeleted), "0 Byte");
  stat.BytesUpdated = 1;
  stat.BytesAdded = 0;
  // BytesUpdated counts toward Updated, not Added, so Added falls back to 1000 bytes: 1000 / 1024
  // = 0.977, shown as 0.98 KB.
  EXPECT_EQ(stat.BytesText(skAdded), "0.98 KB");
}

TEST(ExecStatTest, ClientProgressValues) {
  TExecStat stat = StartedStat();
  EXPECT_TRUE(stat.IsRunning());
  // With no file size and no source folder both texts read N/A.
  EXPECT_EQ(stat.CurrentFileText(), "N/A");
  EXPECT_EQ(stat.SourceFolderText(), "N/A");
  stat.FileSize = 2048;
  EXPECT_EQ(stat.CurrentFileText(), "2.00 KB");
  stat.BytesAdded = 512;
  // Once bytes are added the text shows progress: 512 of 2048 is 25 %.
  EXPECT_EQ(stat.CurrentFileText(), "512 Bytes of 2.00 KB");
  EXPECT_EQ(stat.CurrentFilePercent(), 25);

  // Nothing to do: 0 % while running, 100 % once stopped.
  EXPECT_EQ(stat.FilesPercent(), 0);
  stat.StopReason = srFinish;
  EXPECT_EQ(stat.FilesPercent(), 100);
  stat.StopReason = srNotStopped;
  // Skipped files leave both sides: 10 in total minus 2 skipped leaves 8 to do, of which added and
  // updated make 4.
  stat.CountIn(skTotal, 0, 0, 10);
  stat.CountIn(skSkipped, 0, 0, 2);
  stat.CountIn(skAdded, 0, 0, 2);
  stat.CountIn(skUpdated, 0, 0, 2);
  EXPECT_EQ(stat.FilesPercent(), 50);  // 4 of 8
  // A stat never started reads 0.
  EXPECT_EQ(TExecStat().FilesPercent(), 0);
}

TEST(ExecStatTest, RemainingTimeScalesTheElapsedTimeByTheBytesLeft) {
  TExecStat stat = StartedStat();
  EXPECT_EQ(stat.RemainingTimeText(RunStart() + Seconds(10)), "N/A");  // nothing done yet
  stat.CountIn(skAdded, 0, 1000, 1);
  stat.CountIn(skPending, 0, 3000, 1);
  // 1000 bytes done in 10 s with 3000 pending: 3000 / 1000 × 10 s = 30 s.
  EXPECT_EQ(stat.RemainingTimeText(RunStart() + Seconds(10)), "00:00:30");
  stat.BytesAdded = 1000;  // half of the rest is being copied
  // The bytes of the current file count as done and come off the pending: 2000 done, 2000 left, so
  // 10 s more.
  EXPECT_EQ(stat.RemainingTimeText(RunStart() + Seconds(10)), "00:00:10");
  stat.BytesAdded = 5000;  // pending lags behind: never negative
  // 5000 added bytes exceed the 3000 pending, and the remainder is clamped at zero.
  EXPECT_EQ(stat.RemainingTimeText(RunStart() + Seconds(10)), "00:00:00");
  stat.StopReason = srFinish;
  // A stopped run has nothing left to estimate.
  EXPECT_EQ(stat.RemainingTimeText(RunStart() + Seconds(10)), "N/A");
}

TEST(ExecStatTest, OrderByStartPutsRunsNotStartedFirst) {
  const TExecStat never;
  TExecStat early = StartedStat();
  TExecStat late = StartedStat();
  // One day later.
  late.Start = RunStart() + 1.0;
  // CompareByStart returns negative, zero or positive like a sort comparator, with never-started
  // runs ordered first.
  EXPECT_LT(TExecStat::CompareByStart(never, early), 0);
  EXPECT_GT(TExecStat::CompareByStart(early, never), 0);
  EXPECT_LT(TExecStat::CompareByStart(early, late), 0);
  EXPECT_GT(TExecStat::CompareByStart(late, early), 0);
  // Two runs never started compare equal.
  EXPECT_EQ(TExecStat::CompareByStart(never, TExecStat()), 0);
}

}  // namespace
}  // namespace palvero
