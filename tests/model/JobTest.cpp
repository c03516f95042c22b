// Jobs: their XML and transfer form, loading with defaults and the older
// schedule, the job file on disk (atomic save, load, delete, rename with the
// log file), the predicates per status, the schedule commands, the column
// texts and icons, the property list, placeholder expansion and the
// properties and summary sections of the run log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Filter.h"
#include "model/Freq.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Google Test cases that pin down the behaviour of TJob by saving and loading its XML, moving its
// file in a sandbox folder, and reading its predicates, texts and log output. The helpers at the
// top build expected documents from kHead. Each job part's own saved form is reused inside the
// expected job element, so these tests check only the order and nesting of the parts, not their
// contents. Jobs placed in a TJobLocation get their file path, placeholder values and name checks
// from that parent. The last tests capture log output through a sink that records every call as a
// line.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n";

// Wraps a body in the same declaration and root that SaveObjectToText writes, so the result can be
// fed to LoadObjectFromText or compared with saved text.
std::string Document(const std::string& body) {
  return kHead + body + "</Palvero>\n";
}

// A failed save yields the marker text instead of an empty string, so an equality check fails
// visibly rather than matching another empty result.
std::string Text(const TCloneable& object) {
  return TXmlHandler::SaveObjectToText(object).value_or("<failed>");
}

// The lines of one object's document without the declaration and root, one
// level of indentation added, as they stand inside a job element.
std::string InnerLines(const TCloneable& part) {
  std::string text = Text(part);
  // Cuts the declaration from the front and the closing root line from the back, so what is left
  // ends with a newline.
  text = text.substr(kHead.size(), text.size() - kHead.size() - std::string("</Palvero>\n").size());
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // Each line keeps its own newline, because the length end - start + 1 takes it in; the tab is
    // the extra indentation a part gets inside a job element.
    const size_t end = text.find('\n', start);
    out += "\t" + text.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

TJob* AddJob(TJobLocation& location, const std::string& name) {
  // AddChild hands ownership to the location and returns a base pointer; the cast is sound only
  // because a TJob was just passed in.
  return static_cast<TJob*>(location.AddChild(std::make_unique<TJob>(name)));
}

// ---- XML and transfer form -----------------------------------------------------------

TEST(JobXml, JobElementHasNameStatusAndTheSixPartsInOrder) {
  // The ampersand in the name checks that attribute text is escaped as &amp; on save.
  TJob job("Daily & Nightly");
  job.Status = jsPaused;
  job.FolderPairs->Add(std::make_unique<TFolderPair>("/a", "/b"));
  job.Statistics->Errors = 2;
  const std::string expected =
      Document("\t<Job Name=\"Daily &amp; Nightly\" Status=\"Paused\">\n" + InnerLines(*job.FolderPairs) +
               InnerLines(*job.Policy) + InnerLines(*job.Filters) + InnerLines(*job.Schedule) +
               InnerLines(*job.Options) + InnerLines(*job.Statistics) + "\t</Job>\n");
  EXPECT_EQ(Text(job), expected);

  // A second check parses the text and reads the child names directly; the schedule part is
  // written as Schedule2.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(Text(job).c_str()));
  std::vector<std::string> children;
  for (pugi::xml_node child : document.child("Palvero").child("Job").children())
    children.push_back(child.name());
  EXPECT_EQ(children, (std::vector<std::string>{"FolderPairs", "Policy", "Filters", "Schedule2", "Options",
                                                "Statistics"}));
}

TEST(JobXml, TransferRoundTripKeepsEverything) {
  // One value is set in each part, so losing any part in the round trip shows up in the field
  // checks below.
  TJob job("Daily");
  job.Status = jsRunning;
  job.FolderPairs->Add(std::make_unique<TFolderPair>("/data", "/backup", true, false));
  job.Policy->Mode = CreateMode(smAdvBidirectional);
  auto filter = std::make_unique<TFileFilter>();
  filter->Names = {"*.tmp"};
  job.Filters->Add(std::move(filter));
  job.Schedule->Enabled = true;
  job.Options->GetGroup<TLogOption>().MaxSize = 77;
  job.Statistics->Warnings = 4;
  const std::string text = Text(job);

  TJob copy;
  // Loading into a default job and saving again must give exactly the same text, status included.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(copy, text));
  EXPECT_EQ(Text(copy), text);
  EXPECT_EQ(copy.Name, "Daily");
  EXPECT_EQ(copy.Status, jsRunning);
  EXPECT_EQ(copy.Policy->Mode->GetKind(), smAdvBidirectional);
  EXPECT_EQ(copy.Options->GetGroup<TLogOption>().MaxSize, 77);
  EXPECT_EQ(copy.Statistics->Warnings, 4);
}

TEST(JobXml, MissingPartsStartAgainFromDefaults) {
  TJob job("Old");
  job.FolderPairs->Add(std::make_unique<TFolderPair>("/a", "/b"));
  job.Filters->Add(std::make_unique<TFileFilter>());
  job.Policy->Mode = CreateMode(smRestore);
  job.Schedule->Enabled = true;
  job.Options->GetGroup<TLogOption>().MaxSize = 5;
  job.Statistics->Errors = 9;
  job.Status = jsPaused;

  // A job element with no name, no parts and an unknown status: the name stays, and every part is
  // reset to its default rather than keeping the values set above.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(job, Document("<Job Status=\"Sleeping\"/>")));
  EXPECT_EQ(job.Name, "Old");
  EXPECT_EQ(job.Status, jsNormal);  // an unknown status reads as the first
  EXPECT_EQ(job.FolderPairs->Pairs.Count(), 0);
  EXPECT_EQ(job.Filters->Items.Count(), 0);
  EXPECT_EQ(job.Policy->Mode->GetKind(), smOneway);
  EXPECT_FALSE(job.Schedule->Enabled);
  // The default maximum log size, as loading resets it.
  EXPECT_EQ(job.Options->GetGroup<TLogOption>().MaxSize, 1000);
  EXPECT_EQ(job.Statistics->Errors, 0);
}

TEST(JobXml, OlderScheduleElementIsConverted) {
  TJob job;
  // The older Schedule element, with a StartTime text and a DaysOfWeek list, is read into the
  // current schedule part.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(
      job, Document("<Job Name=\"Old\"><Schedule Enabled=\"1\"><StartTime>10/05/2006 14:25:00</StartTime>"
                    "<Frequency><DaysOfWeek><Tue/><Sun/></DaysOfWeek></Frequency></Schedule></Job>")));
  EXPECT_TRUE(job.Schedule->Enabled);
  EXPECT_EQ(DateTimeToText(job.Schedule->StartTime), "10/05/2006 14:25:00");
  EXPECT_EQ(job.GetFrequencyText(), "On Tue, Sun of every week");
  // Saved again, it is written in the current form only.
  const std::string text = Text(job);
  EXPECT_NE(text.find("<Schedule2"), std::string::npos);
  // The space and the closing bracket are searched for separately because "<Schedule2" itself
  // starts with "<Schedule".
  EXPECT_EQ(text.find("<Schedule "), std::string::npos);
  EXPECT_EQ(text.find("<Schedule>"), std::string::npos);
}

TEST(JobXml, AJobInATreeNeverTakesAnInvalidName) {
  TJobLocation root("/srv/jobs");
  TJob* job = AddJob(root, "Daily");
  // A path that climbs out of the folder, an empty name and a backslash are each refused on load,
  // and the job keeps its last good name.
  for (const char* name : {"../../etc/cron.d/x", "", "a\\b"}) {
    ASSERT_TRUE(TXmlHandler::LoadObjectFromText(*job, Document("<Job Name=\"" + std::string(name) + "\"/>")));
    EXPECT_EQ(job->Name, "Daily") << name;
  }
  // A plain name is still taken, so the refusals above come from the name check and not from
  // loading as a whole.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(*job, Document("<Job Name=\"Weekly\"/>")));
  EXPECT_EQ(job->Name, "Weekly");
}

TEST(JobXml, AssignCopiesTheDefinitionButNotTheRunState) {
  TJobLocation root("/r");
  TJob* source = AddJob(root, "Source");
  source->FolderPairs->Add(std::make_unique<TFolderPair>("/a", "/b"));
  source->Schedule->Enabled = true;
  source->Status = jsRunning;
  source->Statistics->Errors = 5;

  TJob copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.Name, "Source");
  // The parent is copied as a pointer, so the copy resolves its file as the location path plus the
  // name plus ".pvj".
  EXPECT_EQ(copy.Parent, &root);
  EXPECT_EQ(copy.GetFileName(), "/r/Source.pvj");
  EXPECT_EQ(copy.FolderPairs->Pairs.Count(), 1);
  // The parts are copied deeply: the copy's folder pair and schedule are new objects, not shared
  // ones.
  EXPECT_NE(copy.FolderPairs->Pairs.At(0), source->FolderPairs->Pairs.At(0));
  EXPECT_TRUE(copy.Schedule->Enabled);
  EXPECT_NE(copy.Schedule.get(), source->Schedule.get());
  EXPECT_EQ(copy.Status, jsNormal);
  EXPECT_EQ(copy.Statistics->Errors, 0);

  // Status and statistics move only through AssignRunState, again into a separate statistics
  // object.
  copy.AssignRunState(*source);
  EXPECT_EQ(copy.Status, jsRunning);
  EXPECT_EQ(copy.Statistics->Errors, 5);
  EXPECT_NE(copy.Statistics.get(), source->Statistics.get());
}

TEST(JobXml, ReplacingAPartIgnoresNull) {
  TJob job;
  TPolicy* policy = job.Policy.get();
  // Each Replace call with null keeps the current part, so a job never loses a part this way.
  job.ReplacePolicy(nullptr);
  job.ReplaceSchedule(nullptr);
  job.ReplaceOptions(nullptr);
  job.ReplaceStatistics(nullptr);
  EXPECT_EQ(job.Policy.get(), policy);
  ASSERT_TRUE(job.Schedule && job.Options && job.Statistics);
  auto statistics = std::make_unique<TExecStat>();
  TExecStat* raw = statistics.get();
  // A non-null part is taken over as is; the job holds the very object passed in.
  job.ReplaceStatistics(std::move(statistics));
  EXPECT_EQ(job.Statistics.get(), raw);
}

// ---- The job file on disk -----------------------------------------------------------

class JobFile : public test::Sandbox {
 protected:
  void SetUp() override {
    // Sandbox::SetUp must run first so that Path resolves inside the sandbox; the job is owned by
    // root, so the raw pointer stays valid while root lives.
    Sandbox::SetUp();
    root = std::make_unique<TJobLocation>(Path("jobs").string());
    fs::create_directories(Path("jobs"));
    job = AddJob(*root, "Daily");
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("jobs"))) names.push_back(entry.path().filename());
    // Sorting makes the comparisons independent of the directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::unique_ptr<TJobLocation> root;
  TJob* job = nullptr;
};

TEST_F(JobFile, SaveWritesTheJobFileAndLoadReadsItBack) {
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/a", "/b"));
  job->Status = jsRunning;
  ASSERT_TRUE(job->SaveToDisk());
  // The file holds exactly the saved text form of the job.
  EXPECT_EQ(ReadFile(Path("jobs/Daily.pvj")), Text(*job));

  TJob* again = AddJob(*root, "Other");
  // The second job reads a copy of the first file under its own file name.
  fs::copy_file(Path("jobs/Daily.pvj"), Path("jobs/Other.pvj"));
  EXPECT_TRUE(again->LoadFromDisk());
  EXPECT_EQ(again->Name, "Other");  // the file's name, not the stored one
  // The saved running status is not restored from the file; a loaded job starts in jsNormal.
  EXPECT_EQ(again->Status, jsNormal);
  EXPECT_EQ(again->FolderPairs->Pairs.Count(), 1);
}

TEST_F(JobFile, FailedSaveIsObservableAndLeavesNoTrace) {
  // A folder at the file's path makes the save fail; the listing afterwards shows that no other
  // file was left beside it.
  fs::create_directories(Path("jobs/Daily.pvj"));  // a folder where the file should go
  EXPECT_FALSE(job->SaveToDisk());
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Daily.pvj"}));

  TJob loose("Loose");
  // A job with no parent location has no file path, so save, load and rename all report failure.
  EXPECT_FALSE(loose.SaveToDisk());
  EXPECT_FALSE(loose.LoadFromDisk());
  EXPECT_FALSE(loose.Rename("Other"));
}

TEST_F(JobFile, SaveReplacesTheOldFileWhole) {
  // The old file is far longer than the new text; reading back exactly the new text shows that no
  // tail of the old content is left.
  WriteFile("jobs/Daily.pvj", std::string(100000, 'x'));
  ASSERT_TRUE(job->SaveToDisk());
  EXPECT_EQ(ReadFile(Path("jobs/Daily.pvj")), Text(*job));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Daily.pvj"}));
}

TEST_F(JobFile, LoadOfABrokenFileReportsFailure) {
  // Truncated XML: loading fails, the name stays, and the status is still reset to jsNormal.
  WriteFile("jobs/Daily.pvj", "<Palvero><Job Name=");
  job->Status = jsEditing;
  EXPECT_FALSE(job->LoadFromDisk());
  EXPECT_EQ(job->Name, "Daily");
  EXPECT_EQ(job->Status, jsNormal);
}

TEST_F(JobFile, DeleteRemovesTheFile) {
  ASSERT_TRUE(job->SaveToDisk());
  EXPECT_TRUE(job->DeleteFromDisk());
  EXPECT_FALSE(fs::exists(Path("jobs/Daily.pvj")));
  // A second delete reports failure because the file is already gone.
  EXPECT_FALSE(job->DeleteFromDisk());
}

TEST_F(JobFile, RenameMovesTheJobFileAndItsLog) {
  ASSERT_TRUE(job->SaveToDisk());
  // A log named after the job moves with it.
  WriteFile("jobs/Daily.log", "old runs");
  ASSERT_TRUE(job->Rename("Nightly"));
  EXPECT_EQ(job->Name, "Nightly");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Nightly.log", "Nightly.pvj"}));
  EXPECT_EQ(ReadFile(Path("jobs/Nightly.log")), "old runs");
}

TEST_F(JobFile, RenameLeavesALogWhoseNameDoesNotDependOnTheJob) {
  // A log set to a fixed path does not follow the job's name, so rename leaves it where it is.
  job->Options->GetGroup<TLogOption>().SetFile(Path("jobs/shared.log").string());
  ASSERT_TRUE(job->SaveToDisk());
  WriteFile("jobs/shared.log", "runs");
  ASSERT_TRUE(job->Rename("Nightly"));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Nightly.pvj", "shared.log"}));
}

TEST_F(JobFile, RenameNeverReplacesAnotherFile) {
  ASSERT_TRUE(job->SaveToDisk());
  WriteFile("jobs/Taken.pvj", "someone else's job");
  // The target file exists, so rename fails and changes neither the job's name nor the other file.
  EXPECT_FALSE(job->Rename("Taken"));
  EXPECT_EQ(job->Name, "Daily");
  EXPECT_EQ(ReadFile(Path("jobs/Taken.pvj")), "someone else's job");

  // The job moves, but an existing log under the new name is kept.
  WriteFile("jobs/Daily.log", "mine");
  // Here the job file can move, so rename succeeds, but the log under the new name is kept and the
  // old log stays under the old name.
  WriteFile("jobs/Nightly.log", "theirs");
  ASSERT_TRUE(job->Rename("Nightly"));
  EXPECT_EQ(ReadFile(Path("jobs/Nightly.log")), "theirs");
  EXPECT_EQ(ReadFile(Path("jobs/Daily.log")), "mine");
}

TEST_F(JobFile, RenameRefusesInvalidNamesAndMissingFiles) {
  ASSERT_TRUE(job->SaveToDisk());
  // Empty, dot names, any slash or backslash, and a control character are each refused without
  // touching the folder.
  for (const char* name : {"", ".", "..", "../Daily", "a/b", "a\\b", "new\nline"}) {
    EXPECT_FALSE(job->Rename(name)) << name;
    EXPECT_EQ(job->Name, "Daily");
  }
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Daily.pvj"}));
  ASSERT_TRUE(job->DeleteFromDisk());
  // Once its file is gone, the job cannot be renamed.
  EXPECT_FALSE(job->Rename("Nightly"));
  EXPECT_EQ(job->Name, "Daily");
}

// ---- Predicates, commands, icons and texts --------------------------------------------

TEST(JobPredicates, PerStatusAndSchedule) {
  // One expected case: a status, whether the schedule is on, the twelve answers in the order of
  // the vector built below, and the icon for the name column.
  struct Row {
    TJobStatus status;
    bool scheduled;
    // edit, editing, delete, enable, disable, forward, postpone, run, pause, stop, simulate, autorun
    std::vector<bool> answers;
    int nameImage;
  };
  const Row rows[] = {
      {jsNormal, false, {1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0}, kJobImage},
      {jsNormal, true, {1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1}, kScheduledJobImage},
      {jsEditing, false, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kEditingJobImage},
      {jsEditing, true, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kEditingJobImage},
      {jsWaiting, true, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0}, kBusyJobImage},
      {jsRunning, false, {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}, kBusyJobImage},
      {jsPaused, true, {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0}, kPausedJobImage},
  };
  for (const Row& row : rows) {
    TJob job("J");
    job.Status = row.status;
    job.Schedule->Enabled = row.scheduled;
    // The predicates are collected in the same order as the answers column of the table, so one
    // comparison checks all twelve.
    const std::vector<bool> answers = {job.CanEditProperties(), job.IsEditing(),   job.CanDelete(),
                                       job.CanEnable(),         job.CanDisable(),  job.CanBringForward(),
                                       job.CanPostpone(),       job.CanRun(),      job.CanPause(),
                                       job.CanStop(),           job.CanSimulate(), job.CanAutoRun()};
    // Failure messages name the numeric status and whether the schedule was on.
    SCOPED_TRACE(std::to_string(row.status) + (row.scheduled ? " scheduled" : ""));
    EXPECT_EQ(answers, row.answers);
    // Rename and cut follow the same rule as delete, and copy is allowed in every row.
    EXPECT_EQ(job.CanRename(), job.CanDelete());
    EXPECT_EQ(job.CanCut(), job.CanDelete());
    EXPECT_TRUE(job.CanCopy());
    EXPECT_TRUE(job.IsJob());
    EXPECT_EQ(job.GetImageIndex(jcName), row.nameImage);
    EXPECT_EQ(job.GetStatusText(), EnumToName(vtJobStatusDisplay, row.status));
  }
  // A new job's status shows as Idle.
  EXPECT_EQ(TJob().GetStatusText(), "Idle");
}

TEST(JobCommands, ScheduleCommandsLeaveAnEditedJobAlone) {
  // Worked case: now is 1 Jan 2030 at noon, and a daily frequency starts on 3 Jan at 09:00.
  // Enabling sets the next launch to that start, and postponing moves it one day on, to 4 Jan.
  const TDateTime now = EncodeDateTime(2030, 1, 1, 12, 0, 0);
  TJob job("J");
  job.Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
  job.Schedule->SetStartTime(EncodeDateTime(2030, 1, 3, 9, 0, 0));
  // While the job is being edited, enabling changes nothing.
  job.Status = jsEditing;
  job.Enable(now);
  EXPECT_FALSE(job.Schedule->Enabled);

  job.Status = jsNormal;
  job.Enable(now);
  ASSERT_TRUE(job.Schedule->Enabled);
  EXPECT_EQ(DateTimeToText(job.Schedule->NextLaunch), "01/03/2030 09:00:00");

  // Postpone, bring forward and disable are likewise ignored while editing; both the launch time
  // and the enabled flag stay as they were.
  job.Status = jsEditing;
  job.Postpone(now);
  job.BringForward(now);
  job.Disable();
  EXPECT_TRUE(job.Schedule->Enabled);
  EXPECT_EQ(DateTimeToText(job.Schedule->NextLaunch), "01/03/2030 09:00:00");

  job.Status = jsNormal;
  job.Postpone(now);
  EXPECT_EQ(DateTimeToText(job.Schedule->NextLaunch), "01/04/2030 09:00:00");
  job.BringForward(now);
  // Bringing forward undoes the postponement and returns the launch to 3 Jan at 09:00.
  EXPECT_EQ(DateTimeToText(job.Schedule->NextLaunch), "01/03/2030 09:00:00");
  job.Disable();
  EXPECT_FALSE(job.Schedule->Enabled);
}

TEST(JobTexts, ColumnTextsAndResultIcons) {
  TJob job("Daily");
  EXPECT_EQ(job.GetNameText(), "Daily");
  EXPECT_EQ(job.GetNameSuffix(), "");
  EXPECT_EQ(job.GetLastRunText(), "Not yet run");
  EXPECT_EQ(job.GetResultText(), "N/A");
  EXPECT_EQ(job.GetNextLaunchText(), "Disabled");
  EXPECT_EQ(job.ChildCount(), 0);
  EXPECT_EQ(job.JobCount(), 1);
  EXPECT_EQ(job.LocationCount(), 0);
  // The frequency starts with a capital in the tree.
  const std::string frequency = job.Schedule->GetFrequencyText();
  ASSERT_FALSE(frequency.empty());
  EXPECT_EQ(job.GetFrequencyText(), Capitalize(frequency));
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(job.GetFrequencyText()[0])));

  // These columns never show an icon for a new job.
  for (int column : {jcLastRun, jcFrequency, jcNextLaunch, jcStatus})
    EXPECT_EQ(job.GetImageIndex(column), -1);
  EXPECT_EQ(job.GetImageIndex(jcResult), -1);
  job.Statistics->Warnings = 1;
  EXPECT_EQ(job.GetImageIndex(jcResult), kWarningImage);
  EXPECT_EQ(job.WarningCount(), 1);
  job.Statistics->Errors = 1;
  // With both counts set, the error icon wins over the warning icon.
  EXPECT_EQ(job.GetImageIndex(jcResult), kErrorImage);
  EXPECT_EQ(job.ErrorCount(), 1);
}

TEST(JobDescribe, PropertyListStartsWithFileFolderPairsAndPolicy) {
  TJobLocation root("/srv/jobs");
  TJob* job = AddJob(root, "Daily");
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/a", "/b"));
  TInfo info;
  // Describe fills the list in this order: the job file, then the folder pairs, then the policy,
  // with Options last.
  job->Describe(info);
  ASSERT_GE(info.Children.Count(), 4);
  const TInfo& file = *info.Children.At(0);
  EXPECT_EQ(file.Name, "Job File");
  EXPECT_EQ(file.Value, "/srv/jobs/Daily.pvj");
  EXPECT_EQ(file.ImageIndex, kJobImage);
  EXPECT_EQ(info.Children.At(1)->Name, "Folder Pairs");
  EXPECT_EQ(info.Children.At(1)->Children.At(0)->Value, "/a => /b");
  const TInfo& policy = *info.Children.At(2);
  EXPECT_EQ(policy.Name, "Policy");
  EXPECT_EQ(policy.Value, job->Policy->Mode->GetDescription());
  EXPECT_EQ(policy.ImageIndex, 14);
  EXPECT_EQ(info.Children.At(info.Children.Count() - 1)->Name, "Options");
  // No filter and no schedule: no entries for them.
  EXPECT_EQ(info.FindChild("Schedule"), nullptr);
  // Turning the schedule on adds its entry.
  job->Schedule->Enabled = true;
  TInfo scheduled;
  job->Describe(scheduled);
  EXPECT_NE(scheduled.FindChild("Schedule"), nullptr);
}

TEST(JobReverse, TurnsTheJobIntoARestore) {
  TJob job("J");
  job.FolderPairs->Add(std::make_unique<TFolderPair>("/src", "/dst"));
  job.Schedule->Enabled = true;
  // Reversing swaps source and target, sets the restore mode and turns the schedule off, so the
  // restore does not run on the old timetable.
  job.MakeReverse();
  EXPECT_EQ(job.FolderPairs->Pairs.At(0)->Source, "/dst");
  EXPECT_EQ(job.FolderPairs->Pairs.At(0)->Target, "/src");
  EXPECT_EQ(job.Policy->Mode->GetKind(), smRestore);
  EXPECT_FALSE(job.Schedule->Enabled);
}

// ---- Placeholders --------------------------------------------------------------------

TEST(JobExpand, NameAndLocationPathFillThePlaceholders) {
  TJobLocation root("/srv/jobs");
  TJobLocation* folder = static_cast<TJobLocation*>(root.AddChild(std::make_unique<TJobLocation>("Home")));
  // The job sits one folder below the root, so JobPath expands to the full location path, root
  // included.
  TJob* job = AddJob(*folder, "Docs");
  std::string out;
  ASSERT_TRUE(job->ExpandVariables("<JobPath>/<JobName>.log", out));
  EXPECT_EQ(out, "/srv/jobs/Home/Docs.log");
  // An unknown placeholder makes expansion fail and leaves the output empty.
  EXPECT_FALSE(job->ExpandVariables("<NoSuchThing>", out));
  EXPECT_EQ(out, "");

  job->FolderPairs->Add(std::make_unique<TFolderPair>("/data/<JobName>", "<JobPath>/copy"));
  // ExpandAllPaths rewrites both paths of each folder pair and also the log option's file name.
  job->ExpandAllPaths();
  EXPECT_EQ(job->FolderPairs->Pairs.At(0)->Source, "/data/Docs");
  EXPECT_EQ(job->FolderPairs->Pairs.At(0)->Target, "/srv/jobs/Home/copy");
  EXPECT_EQ(job->Options->GetGroup<TLogOption>().File(), "/srv/jobs/Home/Docs.log");
}

// The one place the log file's name comes from, for the run, the server's
// GetLog and palvero-run alike: the same before and after a run's copy is
// expanded, even where the expanded text holds angle brackets that a second
// expansion would take for broken placeholders.
TEST(JobExpand, LogFilePathIsTheSameBeforeAndAfterExpansion) {
  // Angle brackets in the root path are the case the comment above describes: once expanded, the
  // path would read as broken placeholders.
  TJobLocation root("/srv/a<b>c");
  TJob* job = AddJob(root, "Docs");
  EXPECT_EQ(job->LogFilePath(), "/srv/a<b>c/Docs.log");
  std::unique_ptr<TJob> copy = Clone(job);
  // The parent is set on the copy so that its placeholders resolve against the same root.
  copy->Parent = &root;
  copy->ExpandAllPaths();
  EXPECT_EQ(copy->LogFilePath(), "/srv/a<b>c/Docs.log");
  // Expanding twice changes nothing either.
  copy->ExpandAllPaths();
  EXPECT_EQ(copy->LogFilePath(), "/srv/a<b>c/Docs.log");

  // A log that is off still has its file (a client may read an old one);
  // a name that cannot be expanded has none.
  auto& log = job->Options->GetGroup<TLogOption>();
  // Turning the log off does not clear its path.
  log.SetEnabled(false);
  EXPECT_EQ(job->LogFilePath(), "/srv/a<b>c/Docs.log");
  // An unknown placeholder in the log file name yields an empty path.
  log.SetFile("/logs/<NoSuch>.log");
  EXPECT_EQ(job->LogFilePath(), "");
}

// ---- Run log sections ---------------------------------------------------------------

class RecordingSink : public TLogSink {
 public:
  void Write(int category, std::string_view text) override {
    // Each record starts with the category number, so a test can tell the properties section from
    // the summary.
    Lines.push_back(std::to_string(category) + " " + std::string(text));
  }
  void WriteCategoryBanner(int category, char ch, std::string_view title) override {
    // Banners are recorded as the category, then the fill character and the title in brackets.
    Lines.push_back(std::to_string(category) + " [" + ch + " " + std::string(title) + "]");
  }
  // Only the call is recorded, so tests check where the summary comes and not what it contains.
  void WriteStatisticsSummary() override { Lines.push_back("<statistics>"); }
  std::vector<std::string> Lines;
};

// The computer and user lines, written only for names the system gives.
std::vector<std::string> MachineLines() {
  // Lines are expected only for names that are not empty, so the tests pass on systems that report
  // no computer or user name.
  std::vector<std::string> lines;
  if (!ComputerNameText().empty()) lines.push_back("4 Computer : " + ComputerNameText());
  if (!UserNameText().empty()) lines.push_back("5 User     : " + UserNameText());
  return lines;
}

TEST(JobLog, HeaderWritesThePropertiesSection) {
  TJobLocation root("/srv/jobs");
  TJob* job = AddJob(root, "Daily");
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/src", "/dst"));
  RecordingSink sink;
  job->WriteLogHeader(sink);

  std::vector<std::string> head = {"0 [- Properties]", "0 Job Name : Daily",
                                   "0 Job File : /srv/jobs/Daily.pvj"};
  for (const std::string& line : MachineLines()) head.push_back(line);
  head.push_back("0 Sync Mode: " + job->Policy->Mode->GetDescription());
  // The two extra lines are the folder pair and the options banner that follow the head.
  ASSERT_GE(sink.Lines.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(sink.Lines.begin(), sink.Lines.begin() + head.size()), head);
  // Then the folder pair (no schedule line while it is off, no filters),
  // then the options.
  EXPECT_EQ(sink.Lines[head.size()], "0 Folders  : /src => /dst");
  EXPECT_EQ(sink.Lines[head.size() + 1], "0 [- Options]");
  // The header never writes the statistics; those belong to the summary.
  EXPECT_EQ(std::count(sink.Lines.begin(), sink.Lines.end(), "<statistics>"), 0);
}

TEST(JobLog, HeaderPutsTheScheduleBeforeTheFolderPairs) {
  TJob job("Daily");
  job.Schedule->Enabled = true;
  job.FolderPairs->Add(std::make_unique<TFolderPair>("/src", "/dst"));
  RecordingSink sink;
  job.WriteLogHeader(sink);
  const auto schedule = std::find_if(sink.Lines.begin(), sink.Lines.end(), [](const std::string& line) {
    // rfind from position zero is a starts-with test for the schedule line.
    return line.rfind("0 Schedule", 0) == 0;
  });
  const auto pair = std::find(sink.Lines.begin(), sink.Lines.end(), "0 Folders  : /src => /dst");
  ASSERT_NE(schedule, sink.Lines.end());
  ASSERT_NE(pair, sink.Lines.end());
  // Comparing the iterators checks that the schedule line comes earlier in the output than the
  // folder pair line.
  EXPECT_LT(schedule, pair);
}

TEST(JobLog, SummaryWritesNameMachineAndStatistics) {
  TJob job("Daily");
  RecordingSink sink;
  job.WriteLogSummary(sink);
  std::vector<std::string> expected = {"1 [- Summary]", "1 Job Name : Daily"};
  for (const std::string& line : MachineLines()) expected.push_back(line);
  expected.push_back("<statistics>");
  // The summary has exactly these lines: the banner, the name, the machine lines and the
  // statistics call at the end.
  EXPECT_EQ(sink.Lines, expected);
}

}  // namespace
}  // namespace palvero
