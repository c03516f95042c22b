// The nine option groups and their container: defaults, helpers, the exact
// XML they write, lenient reading, deep copies and placeholder expansion.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "model/Constants.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// SaveObjectToText yields an optional; a failed save is recorded by EXPECT_TRUE and gives an empty
// string, so the comparison that follows fails too instead of the test stopping.
std::string Save(const TCloneable& object) {
  auto text = TXmlHandler::SaveObjectToText(object);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// A document holding `body` as the root's content.
std::string Doc(const std::string& body) {
  // Wraps the body in the same declaration and root element, with version 3.0, that Save writes.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">" + body + "</Palvero>";
}

TJobOptions LoadOptions(const std::string& optionsBody) {
  TJobOptions options;
  // A failed load is recorded but the options are returned anyway, so the later checks still run.
  EXPECT_TRUE(TXmlHandler::LoadObjectFromText(options, Doc("<Options>" + optionsBody + "</Options>")));
  return options;
}

// One group read from its element alone, starting from defaults.
template <class T>
T LoadGroup(const std::string& element) {
  // The group's element sits directly under the root, and LoadObjectFromText reads it into a
  // default-constructed group.
  T group;
  EXPECT_TRUE(TXmlHandler::LoadObjectFromText(group, Doc(element)));
  return group;
}

// ---- Defaults and kinds -------------------------------------------------------

TEST(JobOptionsTest, FreshOptionsHoldEveryGroupAtItsKindWithItsNames) {
  const TJobOptions options;
  // Both name tables are indexed by kind, so their order is the kind order.
  const char* xml[] = {"Operation", "Log",     "Comparison", "Transfer",     "Performance",
                       "Deletion",  "Process", "Reporting",  "ErrorHandling"};
  const char* display[] = {"Operation Options", "Log Options",         "Comparison Options",
                           "Transfer Options",  "Performance Options", "Deletion Options",
                           "Processes",         "Reporting Options",   "Error Handling"};
  // For each kind, Groups holds a non-null group of that kind with its XML and display names, and
  // CreateJobOption builds a new group of the same kind.
  for (int kind = 0; kind < kOptionKindCount; ++kind) {
    SCOPED_TRACE(kind);
    ASSERT_NE(options.Groups[kind], nullptr);
    EXPECT_EQ(options.GetGroup(kind).GetKind(), kind);
    EXPECT_EQ(options.GetGroup(kind).GetXmlName(), xml[kind]);
    EXPECT_EQ(options.GetGroup(kind).GetDisplayName(), display[kind]);
    EXPECT_EQ(CreateJobOption(kind)->GetKind(), kind);
  }
  // Kinds outside 0 to kOptionKindCount - 1 give no object rather than a default group.
  EXPECT_EQ(CreateJobOption(9), nullptr);
  EXPECT_EQ(CreateJobOption(-1), nullptr);
}

TEST(JobOptionsTest, DefaultsOfEveryGroup) {
  const TJobOptions options;
  const auto& op = options.GetGroup<TOperationOption>();
  EXPECT_EQ(op.Mode, omNormal);
  EXPECT_EQ(op.PerformSyncAction, psAfterEachScan);

  const auto& log = options.GetGroup<TLogOption>();
  EXPECT_TRUE(log.Enabled());
  EXPECT_EQ(log.File(), "<JobPath>/<JobName>.log");
  EXPECT_EQ(log.MaxSize, 1000);
  EXPECT_FALSE(log.Overwrite);
  // The mask is checked as a whole and then type by type below, so a changed default shows which
  // type moved.
  EXPECT_EQ(log.InfoType, 0x31CFu);
  for (int type : {liProperty, liSummary, liError, liWarning, liFileAdded, liFileUpdated, liFileDeleted,
                   liFolderCreated, liFolderRemoved})
    EXPECT_TRUE(log.HasInfoType(type)) << type;
  for (int type : {liComputerName, liUserName, liFileSkipped, liFileExcluded, liFileInfo, liFolderScanned,
                   liFolderSkipped, liFolderExcluded})
    EXPECT_FALSE(log.HasInfoType(type)) << type;

  const auto& cmp = options.GetGroup<TComparisonOption>();
  EXPECT_EQ(cmp.Method, cmTimeSize);
  EXPECT_EQ(cmp.IgnoreTimeDiff, 2);
  EXPECT_FALSE(cmp.IgnoreOneHourTimeDiffForDST);
  EXPECT_FALSE(cmp.IgnoreTimeBySameSize);

  EXPECT_EQ(options.GetGroup<TTransferOption>().Flags, 0u);

  const auto& perf = options.GetGroup<TPerformanceOption>();
  EXPECT_EQ(perf.Priority, tpNormal);
  EXPECT_EQ(perf.BandwidthThrottling, 0);
  EXPECT_EQ(perf.MaxExecutionTime, 0);
  // SimultaneousLimit defaults to 0, no limit, though the option pages propose 1 once the box is
  // checked.
  EXPECT_EQ(perf.SimultaneousLimit, 0);

  const auto& del = options.GetGroup<TDeletionOption>();
  EXPECT_EQ(del.Folder, "");
  EXPECT_EQ(del.Structure, dsRelativePath);
  EXPECT_EQ(del.DaysBeforePurge, 0);
  EXPECT_FALSE(del.MoveDeletionFiles);
  EXPECT_EQ(del.MovePlace, mpDeletionFolder);
  EXPECT_FALSE(del.Revisioning);
  EXPECT_EQ(del.RevisionPlace, rpDeletionFolder);
  EXPECT_EQ(del.MaxNumber, 0);

  const auto& proc = options.GetGroup<TProcessOption>();
  for (int kind = 0; kind < kProcessKindCount; ++kind) {
    const TProcess& p = proc.GetProcess(kind);
    EXPECT_EQ(p.GetKind(), kind);
    // Only the process built for pkPostProcess reports itself as a post process.
    EXPECT_EQ(p.IsPostProcess(), kind == pkPostProcess);
    EXPECT_FALSE(p.Enabled());
    EXPECT_EQ(p.CommandLine(), "");
    EXPECT_EQ(p.WorkingDirectory, "");
    EXPECT_TRUE(p.WaitUntilEnd);
    EXPECT_EQ(p.MaxWaitTime, 60);
  }
  EXPECT_EQ(proc.PreProcess().GetXmlName(), "PreProcess");
  EXPECT_EQ(proc.PostProcess().GetXmlName(), "PostProcess");
  EXPECT_EQ(proc.PreProcess().GetDisplayName(), "Pre-Sync Process");
  EXPECT_EQ(proc.PostProcess().GetDisplayName(), "Post-Sync Process");

  const auto& rep = options.GetGroup<TReportingOption>();
  EXPECT_FALSE(rep.Enabled);
  EXPECT_EQ(rep.Recipients, "");
  EXPECT_EQ(rep.Sender, "");
  EXPECT_EQ(rep.Occasion, moErrors);
  EXPECT_FALSE(rep.AttachLog);

  const auto& err = options.GetGroup<TErrorOption>();
  EXPECT_EQ(err.MaxErrorCount, 0);
  EXPECT_EQ(err.RetryOnErrors, 0);
  EXPECT_EQ(err.WaitBeforeRetry, 10);
}

// ---- Invariants and helpers ------------------------------------------------------

TEST(JobOptionHelpersTest, LogEnabledOnlyWithAFile) {
  TLogOption log;
  // SetFile trims spaces and tabs on both sides.
  log.SetFile("  \t/var/log/job.log  ");
  EXPECT_EQ(log.File(), "/var/log/job.log");
  EXPECT_TRUE(log.Enabled());
  // A file of blanks only is stored as empty and switches logging off.
  log.SetFile("   ");
  EXPECT_EQ(log.File(), "");
  EXPECT_FALSE(log.Enabled());
  // Enabling has no effect while the file is empty.
  log.SetEnabled(true);
  EXPECT_FALSE(log.Enabled());
  log.SetFile("a.log");
  EXPECT_FALSE(log.Enabled());  // a new file does not switch logging back on
  log.SetEnabled(true);
  EXPECT_TRUE(log.Enabled());
  log.SetEnabled(false);
  EXPECT_FALSE(log.Enabled());
}

TEST(JobOptionHelpersTest, ProcessEnabledOnlyWithACommandLine) {
  TPreProcess process;
  process.SetEnabled(true);
  EXPECT_FALSE(process.Enabled());
  process.SetCommandLine("/usr/bin/true");
  process.SetEnabled(true);
  EXPECT_TRUE(process.Enabled());
  process.SetCommandLine("");
  EXPECT_FALSE(process.Enabled());
}

TEST(JobOptionHelpersTest, LogMustRestart) {
  struct Case {
    int maxSize;
    bool overwrite;
    long long bytes;
    bool restart;
  } cases[] = {
      {1000, false, 900 * 1024, true},  // exactly 90%
      {1000, false, 900 * 1024 - 1, false},
      {1000, false, 0, false},
      {1000, false, 5'000'000, true},
      {1000, true, 0, true},  // Overwrite restarts whatever the size
      {0, true, 123, true},
      {0, false, 0, false},
      {0, false, 1LL << 40, false},  // no limit
      {-5, false, 1LL << 40, false},
      {1, false, 921, false},  // 0.9 KB is 921.6 bytes
      {1, false, 922, true},
  };
  // Restart when Overwrite is set, or when MaxSize is positive and the size reaches 90% of MaxSize
  // KB: 1000 KB gives 0.9 × 1000 × 1024 = 921600 = 900 × 1024 bytes, so exactly that size restarts
  // and one byte less does not. Zero or negative MaxSize never restarts by size.
  for (const Case& c : cases) {
    TLogOption log;
    log.MaxSize = c.maxSize;
    log.Overwrite = c.overwrite;
    // IsSizeLimited holds only for a positive MaxSize.
    EXPECT_EQ(log.IsSizeLimited(), c.maxSize > 0);
    EXPECT_EQ(log.MustRestart(c.bytes), c.restart) << c.maxSize << " " << c.overwrite << " " << c.bytes;
  }
}

TEST(JobOptionHelpersTest, NumericHelpersTreatEveryValueBelowOneAsOff) {
  // Values are taken as they come (from XML without range checks), so the
  // helpers must hold for negative and extreme values too.
  struct Case {
    int value;
    bool on;
  } cases[] = {{INT_MIN, false}, {-1, false}, {0, false}, {1, true}, {2, true}, {3, true}, {INT_MAX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TComparisonOption cmp;
    cmp.IgnoreTimeDiff = c.value;
    EXPECT_EQ(cmp.IgnoresTimeDiff(), c.on);
    // Exactly 2 is the two-second rule; any other positive value is a custom time difference.
    EXPECT_EQ(cmp.IsTwoSecondRule(), c.value == 2);
    EXPECT_EQ(cmp.HasCustomTimeDiff(), c.on && c.value != 2);

    TPerformanceOption perf;
    perf.BandwidthThrottling = perf.MaxExecutionTime = perf.SimultaneousLimit = c.value;
    EXPECT_EQ(perf.IsThrottled(), c.on);
    EXPECT_EQ(perf.HasTimeLimit(), c.on);
    EXPECT_EQ(perf.HasSimultaneousLimit(), c.on);
    // When off, the effective limit is INT_MAX, so a count compared with it never reaches the
    // limit.
    EXPECT_EQ(perf.EffectiveSimultaneousLimit(), c.on ? c.value : 2147483647);

    TDeletionOption del;
    del.MaxNumber = c.value;
    EXPECT_EQ(del.HasMaxNumber(), c.on);

    TErrorOption err;
    err.MaxErrorCount = err.RetryOnErrors = err.WaitBeforeRetry = c.value;
    EXPECT_EQ(err.HasErrorLimit(), c.on);
    EXPECT_EQ(err.HasRetries(), c.on);
    EXPECT_EQ(err.HasRetryWait(), c.on);
  }
}

TEST(JobOptionHelpersTest, DeletionFolderUseAndPurge) {
  // Four bits give all 16 combinations of the two switches and their two places.
  for (int bits = 0; bits < 16; ++bits) {
    TDeletionOption del;
    del.MoveDeletionFiles = bits & 1;
    del.MovePlace = (bits & 2) ? mpRecycleBin : mpDeletionFolder;
    del.Revisioning = bits & 4;
    del.RevisionPlace = (bits & 8) ? rpOwnFolder : rpDeletionFolder;
    // The deletion folder is in use when either switch is on with its place set to the deletion
    // folder.
    const bool uses = (del.MoveDeletionFiles && del.MovePlace == mpDeletionFolder) ||
                      (del.Revisioning && del.RevisionPlace == rpDeletionFolder);
    SCOPED_TRACE(bits);
    EXPECT_EQ(del.UsesDeletionFolder(), uses);
    for (int days : {-1, 0, 1, 30}) {
      del.DaysBeforePurge = days;
      // Purging needs the folder in use and a positive day count; 0 and -1 both leave it off.
      EXPECT_EQ(del.PurgeActive(), uses && days > 0) << days;
    }
  }
  // The combinations spelled out, as the engine depends on them.
  TDeletionOption del;
  del.MoveDeletionFiles = true;
  del.MovePlace = mpRecycleBin;
  del.Revisioning = true;
  del.RevisionPlace = rpOwnFolder;
  EXPECT_FALSE(del.UsesDeletionFolder());
  del.RevisionPlace = rpDeletionFolder;
  EXPECT_TRUE(del.UsesDeletionFolder());
  del.Revisioning = false;
  EXPECT_FALSE(del.UsesDeletionFolder());
}

TEST(JobOptionHelpersTest, ReportingIsCompleteNeedsBothAddresses) {
  struct Case {
    const char* recipients;
    const char* sender;
    bool complete;
  } cases[] = {{"", "", false}, {"a@x", "", false}, {"", "b@x", false}, {"a@x", "b@x", true}};
  for (const Case& c : cases) {
    TReportingOption rep;
    rep.Recipients = c.recipients;
    rep.Sender = c.sender;
    // Complete needs both the recipients and the sender to be non-empty.
    EXPECT_EQ(rep.IsComplete(), c.complete) << c.recipients << "|" << c.sender;
  }
}

// ---- Exact XML --------------------------------------------------------------------

TEST(JobOptionsXmlTest, DefaultOptionsWriteExactly) {
  // Defaults leave out Deletion, Reporting and ErrorHandling entirely, write Transfer and Process
  // as empty elements, write no element for a switch that is off, and escape the angle brackets of
  // the log file.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Palvero Version=\"3.0\">\n"
      "\t<Options>\n"
      "\t\t<Operation>\n"
      "\t\t\t<Mode PerformSyncAction=\"AfterEachScan\">Normal</Mode>\n"
      "\t\t</Operation>\n"
      "\t\t<Log Enabled=\"1\" Overwrite=\"0\" MaxSize=\"1000\">\n"
      "\t\t\t<File>&lt;JobPath&gt;/&lt;JobName&gt;.log</File>\n"
      "\t\t\t<InfoType>\n"
      "\t\t\t\t<Property />\n"
      "\t\t\t\t<Summary />\n"
      "\t\t\t\t<Error />\n"
      "\t\t\t\t<Warning />\n"
      "\t\t\t\t<FileAdded />\n"
      "\t\t\t\t<FileUpdated />\n"
      "\t\t\t\t<FileDeleted />\n"
      "\t\t\t\t<FolderCreated />\n"
      "\t\t\t\t<FolderRemoved />\n"
      "\t\t\t</InfoType>\n"
      "\t\t</Log>\n"
      "\t\t<Comparison>\n"
      "\t\t\t<Method>TimeSize</Method>\n"
      "\t\t\t<IgnoreTimeDiff>2</IgnoreTimeDiff>\n"
      "\t\t</Comparison>\n"
      "\t\t<Transfer />\n"
      "\t\t<Performance>\n"
      "\t\t\t<Priority>Normal</Priority>\n"
      "\t\t\t<BandwidthThrottling>0</BandwidthThrottling>\n"
      "\t\t\t<MaxExecutionTime>0</MaxExecutionTime>\n"
      "\t\t\t<SimultaneousLimit>0</SimultaneousLimit>\n"
      "\t\t</Performance>\n"
      "\t\t<Process />\n"
      "\t</Options>\n"
      "</Palvero>\n";
  EXPECT_EQ(Save(TJobOptions()), expected);
}

// Every group with every optional part present and non-default values.
TJobOptions FullOptions() {
  // Every group gets non-default values, and each optional part that saving can leave out is
  // present.
  TJobOptions options;
  auto& op = options.GetGroup<TOperationOption>();
  op.Mode = omSimulation;
  op.PerformSyncAction = psAfterFullScan;
  auto& log = options.GetGroup<TLogOption>();
  log.SetFile("/var/log/<JobName>.log");
  log.Overwrite = true;
  log.MaxSize = 0;
  log.InfoType = FlagBit(liError) | FlagBit(liFolderExcluded);
  auto& cmp = options.GetGroup<TComparisonOption>();
  cmp.Method = cmCRC32;
  cmp.IgnoreTimeDiff = 0;
  cmp.IgnoreOneHourTimeDiffForDST = true;
  cmp.IgnoreTimeBySameSize = true;
  options.GetGroup<TTransferOption>().Flags =
      FlagBit(tfUseIntermediateFile) | FlagBit(tfFolderModificationTime);
  auto& perf = options.GetGroup<TPerformanceOption>();
  perf.Priority = tpBelowNormal;
  perf.BandwidthThrottling = 512;
  perf.MaxExecutionTime = 90;
  perf.SimultaneousLimit = 3;
  auto& del = options.GetGroup<TDeletionOption>();
  del.Folder = "/srv/deleted";
  del.Structure = dsPreservePath;
  del.DaysBeforePurge = 14;
  del.MoveDeletionFiles = true;
  del.MovePlace = mpRecycleBin;
  del.Revisioning = true;
  del.RevisionPlace = rpOwnFolder;
  del.MaxNumber = 5;
  auto& proc = options.GetGroup<TProcessOption>();
  // The command line is set before enabling, since enabling needs one; the post process gets a
  // command line but stays disabled, which writes Enabled="0".
  proc.PreProcess().SetCommandLine("mount /mnt/backup");
  proc.PreProcess().SetEnabled(true);
  proc.PreProcess().WorkingDirectory = "/tmp";
  proc.PostProcess().SetCommandLine("umount /mnt/backup");
  proc.PostProcess().WaitUntilEnd = false;
  proc.PostProcess().MaxWaitTime = 0;
  auto& rep = options.GetGroup<TReportingOption>();
  rep.Enabled = true;
  rep.Recipients = "ops@example.org";
  rep.Sender = "palvero@example.org";
  rep.Occasion = moNoErrorsAndWarnings;
  rep.AttachLog = true;
  auto& err = options.GetGroup<TErrorOption>();
  err.MaxErrorCount = 50;
  err.RetryOnErrors = 3;
  err.WaitBeforeRetry = 0;
  return options;
}

// The priority word is written as "BelowNowmal", and the post process writes its empty working
// directory as an open and close tag pair.
const char* const kFullOptionsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Palvero Version=\"3.0\">\n"
    "\t<Options>\n"
    "\t\t<Operation>\n"
    "\t\t\t<Mode PerformSyncAction=\"AfterFullScan\">Simulation</Mode>\n"
    "\t\t</Operation>\n"
    "\t\t<Log Enabled=\"1\" Overwrite=\"1\" MaxSize=\"0\">\n"
    "\t\t\t<File>/var/log/&lt;JobName&gt;.log</File>\n"
    "\t\t\t<InfoType>\n"
    "\t\t\t\t<Error />\n"
    "\t\t\t\t<FolderExcluded />\n"
    "\t\t\t</InfoType>\n"
    "\t\t</Log>\n"
    "\t\t<Comparison>\n"
    "\t\t\t<Method>CRC32</Method>\n"
    "\t\t\t<IgnoreTimeDiff>0</IgnoreTimeDiff>\n"
    "\t\t\t<IgnoreOneHourTimeDiffForDST />\n"
    "\t\t\t<IgnoreTimeBySameSize />\n"
    "\t\t</Comparison>\n"
    "\t\t<Transfer>\n"
    "\t\t\t<UseIntermediateFile />\n"
    "\t\t\t<FolderModificationTime />\n"
    "\t\t</Transfer>\n"
    "\t\t<Performance>\n"
    "\t\t\t<Priority>BelowNowmal</Priority>\n"
    "\t\t\t<BandwidthThrottling>512</BandwidthThrottling>\n"
    "\t\t\t<MaxExecutionTime>90</MaxExecutionTime>\n"
    "\t\t\t<SimultaneousLimit>3</SimultaneousLimit>\n"
    "\t\t</Performance>\n"
    "\t\t<Deletion>\n"
    "\t\t\t<Folder Structure=\"PreservePath\" DaysBeforePurge=\"14\">/srv/deleted</Folder>\n"
    "\t\t\t<MoveDeletionFiles>RecycleBin</MoveDeletionFiles>\n"
    "\t\t\t<Revisioning MaxNumber=\"5\">OwnFolder</Revisioning>\n"
    "\t\t</Deletion>\n"
    "\t\t<Process>\n"
    "\t\t\t<PreProcess Enabled=\"1\" WaitUntilEnd=\"1\" MaxWaitTime=\"60\">\n"
    "\t\t\t\t<CommandLine>mount /mnt/backup</CommandLine>\n"
    "\t\t\t\t<WorkingDirectory>/tmp</WorkingDirectory>\n"
    "\t\t\t</PreProcess>\n"
    "\t\t\t<PostProcess Enabled=\"0\" WaitUntilEnd=\"0\" MaxWaitTime=\"0\">\n"
    "\t\t\t\t<CommandLine>umount /mnt/backup</CommandLine>\n"
    "\t\t\t\t<WorkingDirectory></WorkingDirectory>\n"
    "\t\t\t</PostProcess>\n"
    "\t\t</Process>\n"
    "\t\t<Reporting>\n"
    "\t\t\t<EMail Enabled=\"1\" Recipients=\"ops@example.org\" Sender=\"palvero@example.org\" "
    "Occasion=\"NoErrorsAndWarnings\" AttachLog=\"1\" />\n"
    "\t\t</Reporting>\n"
    "\t\t<ErrorHandling>\n"
    "\t\t\t<MaxErrorCount>50</MaxErrorCount>\n"
    "\t\t\t<RetryOnErrors WaitBeforeRetry=\"0\">3</RetryOnErrors>\n"
    "\t\t</ErrorHandling>\n"
    "\t</Options>\n"
    "</Palvero>\n";

TEST(JobOptionsXmlTest, FullOptionsWriteExactlyAndReadBackEqual) {
  const TJobOptions full = FullOptions();
  // ASSERT stops here when the save differs, because the load checks below build on this exact
  // text.
  ASSERT_EQ(Save(full), kFullOptionsXml);

  TJobOptions loaded;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, kFullOptionsXml));
  // Saving the loaded options gives the same text, so every written field is read back.
  EXPECT_EQ(Save(loaded), kFullOptionsXml);
  // Spot checks on fields whose loss would not show in a re-save alone.
  EXPECT_EQ(loaded.GetGroup<TPerformanceOption>().Priority, tpBelowNormal);
  EXPECT_EQ(loaded.GetGroup<TLogOption>().File(), "/var/log/<JobName>.log");
  EXPECT_TRUE(loaded.GetGroup<TProcessOption>().PreProcess().Enabled());
  EXPECT_FALSE(loaded.GetGroup<TProcessOption>().PostProcess().Enabled());
  EXPECT_TRUE(loaded.GetGroup<TProcessOption>().PostProcess().IsPostProcess());
  EXPECT_EQ(loaded.GetGroup<TErrorOption>().WaitBeforeRetry, 0);
  EXPECT_EQ(loaded.GetGroup<TDeletionOption>().DaysBeforePurge, 14);
}

TEST(JobOptionsXmlTest, OptionalElementsAreLeftOutAndReadBackAsDefaults) {
  TJobOptions options;
  auto& log = options.GetGroup<TLogOption>();
  // With a blank file the log is off and its element is not written at all, so MaxSize 5 and the
  // empty info types are lost too.
  log.SetFile("");
  log.MaxSize = 5;
  log.InfoType = 0;
  auto& rep = options.GetGroup<TReportingOption>();
  rep.Enabled = true;
  rep.Recipients = "ops@example.org";  // no sender: incomplete
  auto& proc = options.GetGroup<TProcessOption>();
  proc.PreProcess().WorkingDirectory = "/tmp";  // no command line
  proc.PreProcess().MaxWaitTime = 5;
  auto& err = options.GetGroup<TErrorOption>();
  err.WaitBeforeRetry = 99;  // only written along with retries
  auto& del = options.GetGroup<TDeletionOption>();
  del.DaysBeforePurge = 7;  // only written along with a folder

  const std::string text = Save(options);
  for (const char* absent : {"<Log", "<Reporting", "<PreProcess", "<ErrorHandling", "<Deletion"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The only difference from the default file is the missing Log element, cut from its opening
  // line up to the Comparison line.
  std::string expected = Save(TJobOptions());
  const size_t logStart = expected.find("\t\t<Log");
  expected.erase(logStart, expected.find("\t\t<Comparison") - logStart);
  EXPECT_EQ(text, expected);

  TJobOptions loaded;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, text));
  const auto& loadedLog = loaded.GetGroup<TLogOption>();
  // The missing Log element reads back as the default, enabled log, not as the disabled log that
  // was saved.
  EXPECT_TRUE(loadedLog.Enabled());
  EXPECT_EQ(loadedLog.File(), "<JobPath>/<JobName>.log");
  EXPECT_EQ(loadedLog.MaxSize, 1000);
  EXPECT_EQ(loadedLog.InfoType, kDefaultLogInfoTypes);
  const auto& loadedRep = loaded.GetGroup<TReportingOption>();
  EXPECT_FALSE(loadedRep.Enabled);
  EXPECT_EQ(loadedRep.Recipients, "");
  const TProcess& pre = loaded.GetGroup<TProcessOption>().PreProcess();
  EXPECT_FALSE(pre.Enabled());
  EXPECT_TRUE(pre.WaitUntilEnd);
  EXPECT_EQ(pre.MaxWaitTime, 60);
  EXPECT_EQ(pre.WorkingDirectory, "");
  EXPECT_EQ(loaded.GetGroup<TErrorOption>().WaitBeforeRetry, 10);
  EXPECT_EQ(loaded.GetGroup<TDeletionOption>().DaysBeforePurge, 0);
}

TEST(JobOptionsXmlTest, DeletionWritesEachPartOnlyWhenInUse) {
  struct Case {
    const char* folder;
    bool move;
    bool revisioning;
    const char* expectedBody;  // the Deletion element's children, "" for no element
  } cases[] = {
      {"", false, false, nullptr},
      {"/d", false, false, "<Folder Structure=\"RelativePath\" DaysBeforePurge=\"0\">/d</Folder>"},
      {"", true, false, "<MoveDeletionFiles>DeletionFolder</MoveDeletionFiles>"},
      {"", false, true, "<Revisioning MaxNumber=\"0\">DeletionFolder</Revisioning>"},
  };
  for (const Case& c : cases) {
    TDeletionOption del;
    del.Folder = c.folder;
    del.MoveDeletionFiles = c.move;
    del.Revisioning = c.revisioning;
    // Saving into a bare Options parent makes the Deletion element its only possible child.
    pugi::xml_document doc;
    pugi::xml_node parent = doc.append_child("Options");
    del.SaveToXml(parent);
    pugi::xml_node element = parent.child("Deletion");
    if (!c.expectedBody) {
      // Neither a folder nor a switch in use: nothing at all is written under the parent.
      EXPECT_FALSE(parent.first_child()) << c.folder;
      continue;
    }
    ASSERT_TRUE(element);
    std::ostringstream out;
    // The element's first child is printed raw, without indentation or line breaks, to match the
    // one-line expectation.
    element.first_child().print(out, "", pugi::format_raw);
    EXPECT_EQ(out.str(), c.expectedBody);
    // Only the part in use is written, nothing after it.
    EXPECT_FALSE(element.first_child().next_sibling());

    TDeletionOption back;
    // LoadFromXml takes the group's element and the file's version text.
    back.LoadFromXml(element, "3.0");
    EXPECT_EQ(back.Folder, c.folder);
    EXPECT_EQ(back.MoveDeletionFiles, c.move);
    EXPECT_EQ(back.Revisioning, c.revisioning);
  }
}

// Only a positive retry count is written, carrying WaitBeforeRetry as an attribute; the
// MaxErrorCount of 0 is left out.
TEST(JobOptionsXmlTest, ErrorHandlingWritesOnlyActiveLimits) {
  TErrorOption err;
  err.RetryOnErrors = 2;
  pugi::xml_document doc;
  err.SaveToXml(doc.append_child("Options"));
  std::ostringstream out;
  doc.print(out, "", pugi::format_raw);
  EXPECT_EQ(out.str(),
            "<Options><ErrorHandling><RetryOnErrors WaitBeforeRetry=\"10\">2</RetryOnErrors>"
            "</ErrorHandling></Options>");
}

// ---- Reading ----------------------------------------------------------------------

TEST(JobOptionsReadTest, MissingOptionsOrGroupsKeepDefaults) {
  TJobOptions options;
  // An empty Options element leaves every group at its default, so it saves like fresh options.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(options, Doc("<Options/>")));
  EXPECT_EQ(Save(options), Save(TJobOptions()));

  // Groups with elements but without their values keep defaults too.
  TJobOptions sparse = LoadOptions(
      "<Operation/><Log/><Comparison/><Performance/><Deletion/><Process/><Reporting/><ErrorHandling/>");
  // Elements present but without their values keep the defaults too.
  EXPECT_EQ(Save(sparse), Save(TJobOptions()));
}

TEST(JobOptionsReadTest, InfoTypeEmptyVersusMissing) {
  // An empty InfoType clears every type, a missing one keeps kDefaultLogInfoTypes, and unknown
  // children such as Bogus are skipped.
  EXPECT_EQ(LoadGroup<TLogOption>("<Log><File>/l</File><InfoType/></Log>").InfoType, 0u);
  EXPECT_EQ(LoadGroup<TLogOption>("<Log><File>/l</File></Log>").InfoType, kDefaultLogInfoTypes);
  EXPECT_EQ(LoadGroup<TLogOption>("<Log><InfoType><Summary/><Bogus/><FileInfo/></InfoType></Log>").InfoType,
            FlagBit(liSummary) | FlagBit(liFileInfo));
}

TEST(JobOptionsReadTest, LogEnabledFollowsAttributeAndFile) {
  struct Case {
    const char* element;
    bool enabled;
    const char* file;
  } cases[] = {
      {"<Log Enabled=\"0\"><File>/a.log</File></Log>", false, "/a.log"},
      {"<Log><File>/a.log</File></Log>", true, "/a.log"},                   // attribute missing: default
      {"<Log Enabled=\"1\"><File>  /b.log </File></Log>", true, "/b.log"},  // trimmed
      // Blanks only, as text or CDATA: no log.
      {"<Log Enabled=\"1\"><File>   </File></Log>", false, ""},
      {"<Log Enabled=\"1\"><File><![CDATA[   ]]></File></Log>", false, ""},
      {"<Log Enabled=\"1\"><File/></Log>", true, "<JobPath>/<JobName>.log"},  // empty element is absent
  };
  for (const Case& c : cases) {
    const TLogOption log = LoadGroup<TLogOption>(c.element);
    EXPECT_EQ(log.Enabled(), c.enabled) << c.element;
    EXPECT_EQ(log.File(), c.file) << c.element;
  }
}

TEST(JobOptionsReadTest, MalformedValuesReadAsZeroFalseOrFirstWord) {
  // Each value below is malformed in its own way; the checks that follow show what each reads as.
  const TJobOptions options = LoadOptions(
      "<Operation><Mode PerformSyncAction=\"Sometimes\">simulation</Mode></Operation>"
      "<Log Enabled=\"yes\" Overwrite=\"True\" MaxSize=\"12a\"><File>/l</File></Log>"
      "<Comparison><Method>crc32</Method><IgnoreTimeDiff>two</IgnoreTimeDiff></Comparison>"
      "<Performance><Priority>Realtime</Priority><BandwidthThrottling>-7</BandwidthThrottling>"
      "<MaxExecutionTime>99999999999</MaxExecutionTime><SimultaneousLimit> "
      "4</SimultaneousLimit></Performance>"
      "<Deletion><Folder Structure=\"Flat\" DaysBeforePurge=\"x\">/d</Folder>"
      "<MoveDeletionFiles>Trash</MoveDeletionFiles><Revisioning "
      "MaxNumber=\"3\">ownfolder</Revisioning></Deletion>"
      "<Process><PostProcess Enabled=\"2\" WaitUntilEnd=\"false\" "
      "MaxWaitTime=\"\"><CommandLine>x</CommandLine>"
      "</PostProcess></Process>"
      "<Reporting><EMail Enabled=\"1\" Recipients=\"r\" Sender=\"s\" Occasion=\"Never\" "
      "AttachLog=\"no\"/></Reporting>"
      "<ErrorHandling><MaxErrorCount>1e3</MaxErrorCount><RetryOnErrors "
      "WaitBeforeRetry=\"+5\">2</RetryOnErrors>"
      "</ErrorHandling>");
  const auto& op = options.GetGroup<TOperationOption>();
  EXPECT_EQ(op.Mode, omSimulation);  // words ignore letter case
  // The unknown word "Sometimes" gives psAfterFullScan, not the default psAfterEachScan.
  EXPECT_EQ(op.PerformSyncAction, psAfterFullScan);
  const auto& log = options.GetGroup<TLogOption>();
  // Enabled="yes" reads as false and switches the log off although a file is given, while
  // Overwrite="True" reads as true, as does the post process's Enabled="2" below.
  EXPECT_FALSE(log.Enabled());
  EXPECT_TRUE(log.Overwrite);
  // "12a" is not wholly a number and reads as 0, as "two" does for IgnoreTimeDiff.
  EXPECT_EQ(log.MaxSize, 0);
  const auto& cmp = options.GetGroup<TComparisonOption>();
  EXPECT_EQ(cmp.Method, cmCRC32);
  EXPECT_EQ(cmp.IgnoreTimeDiff, 0);
  const auto& perf = options.GetGroup<TPerformanceOption>();
  // The unknown word Realtime reads as tpHighest.
  EXPECT_EQ(perf.Priority, tpHighest);
  EXPECT_EQ(perf.BandwidthThrottling, -7);  // taken as it is, and off
  EXPECT_FALSE(perf.IsThrottled());
  EXPECT_EQ(perf.MaxExecutionTime, 0);  // out of range for 32 bits
  // " 4" starts with a blank and reads as 0.
  EXPECT_EQ(perf.SimultaneousLimit, 0);
  const auto& del = options.GetGroup<TDeletionOption>();
  EXPECT_EQ(del.Structure, dsRelativePath);
  EXPECT_EQ(del.DaysBeforePurge, 0);
  // The MoveDeletionFiles element switches moving on by being present; its unknown word Trash
  // reads as mpDeletionFolder, while "ownfolder" matches rpOwnFolder despite its letter case.
  EXPECT_TRUE(del.MoveDeletionFiles);
  EXPECT_EQ(del.MovePlace, mpDeletionFolder);
  EXPECT_EQ(del.RevisionPlace, rpOwnFolder);
  const TProcess& post = options.GetGroup<TProcessOption>().PostProcess();
  EXPECT_TRUE(post.Enabled());
  EXPECT_FALSE(post.WaitUntilEnd);
  // An empty attribute reads as 0.
  EXPECT_EQ(post.MaxWaitTime, 0);
  const auto& rep = options.GetGroup<TReportingOption>();
  // The unknown occasion Never reads as moErrors, and AttachLog="no" reads as false.
  EXPECT_EQ(rep.Occasion, moErrors);
  EXPECT_FALSE(rep.AttachLog);
  const auto& err = options.GetGroup<TErrorOption>();
  // "1e3" reads as 0, while "+5" reads as 5.
  EXPECT_EQ(err.MaxErrorCount, 0);
  EXPECT_EQ(err.WaitBeforeRetry, 5);
}

TEST(JobOptionsReadTest, PriorityWordKeepsItsHistoricSpelling) {
  struct Case {
    const char* word;
    TThreadPriority priority;
  } cases[] = {{"BelowNowmal", tpBelowNormal},
               {"belownowmal", tpBelowNormal},
               {"BelowNormal", tpHighest},
               {"Idle", tpIdle},
               {"AboveNormal", tpAboveNormal}};
  // The stored spelling matches in any letter case, while the correct spelling is an unknown word
  // and reads as tpHighest.
  for (const Case& c : cases) {
    const auto perf = LoadGroup<TPerformanceOption>(std::string("<Performance><Priority>") + c.word +
                                                    "</Priority></Performance>");
    EXPECT_EQ(perf.Priority, c.priority) << c.word;
  }
}

TEST(JobOptionsReadTest, FlagsAndSwitchesAreSetExactlyByTheirElements) {
  const auto transfer =
      LoadGroup<TTransferOption>("<Transfer><ValidateFile/><Unknown/><FolderCreationTime/></Transfer>");
  // The Unknown child is skipped; only the two named flags are set.
  EXPECT_EQ(transfer.Flags, FlagBit(tfValidateFile) | FlagBit(tfFolderCreationTime));
  // A group reading an element replaces, not merges: flags not named are clear.
  TTransferOption preset;
  preset.Flags = 0x7F;
  pugi::xml_document doc;
  doc.load_string("<Transfer><SetFileReadonly/></Transfer>");
  preset.LoadFromXml(doc.first_child(), "3.0");
  // Only the named flag remains; the preset flags are cleared.
  EXPECT_EQ(preset.Flags, FlagBit(tfSetFileReadonly));

  TComparisonOption cmp;
  cmp.IgnoreTimeBySameSize = true;
  doc.load_string("<Comparison><IgnoreOneHourTimeDiffForDST/></Comparison>");
  cmp.LoadFromXml(doc.first_child(), "3.0");
  EXPECT_TRUE(cmp.IgnoreOneHourTimeDiffForDST);
  // The switch not named in the element is cleared though it was set before.
  EXPECT_FALSE(cmp.IgnoreTimeBySameSize);
}

TEST(JobOptionsReadTest, LaterElementOfAKindWins) {
  const TJobOptions options = LoadOptions(
      "<Performance><SimultaneousLimit>1</SimultaneousLimit></Performance>"
      "<performance><SimultaneousLimit>2</SimultaneousLimit></performance>"
      "<Process><PreProcess><CommandLine>first</CommandLine></PreProcess>"
      "<PreProcess><CommandLine>second</CommandLine></PreProcess></Process>");
  // The lower-case performance element is read as the Performance group too, and being later it
  // wins; the second PreProcess wins the same way.
  EXPECT_EQ(options.GetGroup<TPerformanceOption>().SimultaneousLimit, 2);
  EXPECT_EQ(options.GetGroup<TProcessOption>().PreProcess().CommandLine(), "second");
}

TEST(JobOptionsReadTest, UnknownElementsAreSkippedWithoutTouchingKnownGroups) {
  const TJobOptions options = LoadOptions(
      "<Operation><Mode PerformSyncAction=\"AfterFullScan\">Simulation</Mode></Operation>"
      "<Scheduling><Mode>Normal</Mode></Scheduling>"
      "<!-- a comment -->"
      "<Process><PreProcess Enabled=\"1\"><CommandLine>mount</CommandLine></PreProcess>"
      "<OnErrorProcess Enabled=\"1\"><CommandLine>rm -rf /srv</CommandLine></OnErrorProcess></Process>");
  const auto& op = options.GetGroup<TOperationOption>();
  EXPECT_EQ(op.Mode, omSimulation);
  EXPECT_EQ(op.PerformSyncAction, psAfterFullScan);
  const auto& proc = options.GetGroup<TProcessOption>();
  EXPECT_EQ(proc.PreProcess().CommandLine(), "mount");
  EXPECT_TRUE(proc.PreProcess().Enabled());
  // The unknown Scheduling group and OnErrorProcess element are skipped without touching the
  // Operation group or the post process.
  EXPECT_EQ(proc.PostProcess().CommandLine(), "");
}

TEST(JobOptionsReadTest, ReportingWithoutEMailElementChangesNothing) {
  TReportingOption rep;
  rep.Recipients = "keep@x";
  pugi::xml_document doc;
  doc.load_string("<Reporting><Mail Recipients=\"other@x\"/></Reporting>");
  rep.LoadFromXml(doc.first_child(), "3.0");
  // Only an EMail child is read; a child of another name leaves every field as it was.
  EXPECT_EQ(rep.Recipients, "keep@x");
}

// ---- Copies and replacement ----------------------------------------------------------

TEST(JobOptionsCopyTest, CloneIsDeepAndAssignCopiesEveryGroup) {
  const TJobOptions full = FullOptions();
  auto clone = Clone(&full);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Save(*clone), kFullOptionsXml);
  for (int kind = 0; kind < kOptionKindCount; ++kind) {
    // Each group of the clone is a separate object, not shared with the original.
    EXPECT_NE(clone->Groups[kind].get(), full.Groups[kind].get());
    EXPECT_EQ(clone->GetGroup(kind).GetKind(), kind);
  }
  auto& cloneProc = clone->GetGroup<TProcessOption>();
  // The processes inside the process group are copied too, so changing the clone's command line
  // leaves the original's.
  EXPECT_NE(&cloneProc.PreProcess(), &full.GetGroup<TProcessOption>().PreProcess());
  EXPECT_TRUE(cloneProc.PostProcess().IsPostProcess());
  cloneProc.PreProcess().SetCommandLine("changed");
  EXPECT_EQ(full.GetGroup<TProcessOption>().PreProcess().CommandLine(), "mount /mnt/backup");

  TJobOptions target;
  // Assign copies every group into an existing object; emptying the target's log file afterwards
  // leaves the original's log enabled.
  target.Assign(full);
  EXPECT_EQ(Save(target), kFullOptionsXml);
  target.GetGroup<TLogOption>().SetFile("");
  EXPECT_TRUE(full.GetGroup<TLogOption>().Enabled());

  // Single groups clone through the base class with their dynamic class.
  const TJobOption& base = full.GetGroup(okDeletion);
  // Cloning through the base class keeps the group's dynamic class and its field values.
  auto groupClone = Clone(&base);
  ASSERT_NE(dynamic_cast<TDeletionOption*>(groupClone.get()), nullptr);
  EXPECT_EQ(static_cast<TDeletionOption&>(*groupClone).MaxNumber, 5);
}

TEST(JobOptionsCopyTest, ReplaceGroupAndProcessByKind) {
  TJobOptions options;
  TJobOption* before = options.Groups[okLog].get();
  // A null replacement is ignored and the slot keeps its group.
  options.ReplaceGroup(nullptr);
  EXPECT_EQ(options.Groups[okLog].get(), before);

  auto perf = std::make_unique<TPerformanceOption>();
  perf->SimultaneousLimit = 7;
  // ReplaceGroup puts the group in the slot of its own kind, here Performance; the Log slot keeps
  // its object.
  options.ReplaceGroup(std::move(perf));
  EXPECT_EQ(options.Groups[okLog].get(), before);
  EXPECT_EQ(options.GetGroup<TPerformanceOption>().SimultaneousLimit, 7);

  TProcessOption proc;
  auto post = std::make_unique<TPostProcess>();
  post->SetCommandLine("sync");
  TProcess* raw = post.get();
  TProcess* pre = &proc.PreProcess();
  // ReplaceProcess picks the slot by the process's kind, so the pre process stays; a null process
  // is ignored.
  proc.ReplaceProcess(std::move(post));
  EXPECT_EQ(&proc.PostProcess(), raw);
  EXPECT_EQ(&proc.PreProcess(), pre);
  proc.ReplaceProcess(nullptr);
  EXPECT_EQ(&proc.PostProcess(), raw);
}

// ---- Placeholder expansion ------------------------------------------------------------

TEST(JobOptionsExpandTest, PathsAreExpandedOrEmptiedOnFailure) {
  // The parser replaces <JobName> with "Daily" and <JobPath> with "/srv/jobs", as the results
  // below show.
  const TPathParser parser("Daily", "/srv/jobs");
  TJobOptions options;
  auto& del = options.GetGroup<TDeletionOption>();
  del.Folder = "/srv/deleted/<JobName>";
  auto& proc = options.GetGroup<TProcessOption>();
  proc.PreProcess().SetCommandLine("echo <JobName>");
  proc.PreProcess().SetEnabled(true);
  proc.PreProcess().WorkingDirectory = "<JobPath>";
  proc.PostProcess().SetCommandLine("echo <NoSuchVariable>");
  proc.PostProcess().SetEnabled(true);
  proc.PostProcess().WorkingDirectory = "/tmp/<JobName";
  auto& rep = options.GetGroup<TReportingOption>();
  rep.Recipients = "<JobName>@example.org";
  rep.Sender = "<Unknown>@example.org";

  // The default log file, never set here, is expanded as well.
  options.ExpandPaths(parser);

  const auto& log = options.GetGroup<TLogOption>();
  EXPECT_EQ(log.File(), "/srv/jobs/Daily.log");
  EXPECT_TRUE(log.Enabled());
  EXPECT_EQ(del.Folder, "/srv/deleted/Daily");
  EXPECT_EQ(proc.PreProcess().CommandLine(), "echo Daily");
  EXPECT_EQ(proc.PreProcess().WorkingDirectory, "/srv/jobs");
  EXPECT_TRUE(proc.PreProcess().Enabled());
  // The expanded command line is split at the blank into separate arguments.
  EXPECT_EQ(proc.PreProcess().Arguments(), (std::vector<std::string>{"echo", "Daily"}));
  // An unexpanded command line must never run: an unknown placeholder
  // leaves no arguments and is named, so that the run reports it as an
  // error; the text keeps its stored form for that report.
  EXPECT_EQ(proc.PostProcess().CommandLine(), "echo <NoSuchVariable>");
  EXPECT_TRUE(proc.PostProcess().Arguments().empty());
  EXPECT_EQ(proc.PostProcess().ExpansionFailure(), "<NoSuchVariable>");
  // In a process text a bracket that opens no placeholder is plain text.
  EXPECT_EQ(proc.PostProcess().WorkingDirectory, "/tmp/<JobName");
  // Mail addresses keep their text when they cannot be expanded.
  EXPECT_EQ(rep.Recipients, "Daily@example.org");
  EXPECT_EQ(rep.Sender, "<Unknown>@example.org");
}

TEST(JobOptionsExpandTest, FailedLogPathDisablesTheLog) {
  const TPathParser parser("Daily", "/srv/jobs");
  TLogOption log;
  // This text cannot be expanded, so the file is emptied and the log switched off, as for a blank
  // file.
  log.SetFile("/var/log/>odd<.log");
  log.ExpandPaths(parser);
  EXPECT_EQ(log.File(), "");
  EXPECT_FALSE(log.Enabled());

  TDeletionOption del;
  del.Folder = "/del/<Bogus>";
  del.ExpandPaths(parser);
  // A deletion folder that fails to expand becomes empty.
  EXPECT_EQ(del.Folder, "");

  // Groups without paths are unchanged by expansion.
  TJobOptions options = FullOptions();
  options.GetGroup<TLogOption>().SetFile("/plain.log");
  options.GetGroup<TProcessOption>().PreProcess().SetCommandLine("plain");
  options.GetGroup<TProcessOption>().PreProcess().SetEnabled(true);
  const std::string before = Save(options);
  options.ExpandPaths(parser);
  // With no placeholders anywhere, expansion leaves the saved text unchanged.
  EXPECT_EQ(Save(options), before);
}

}  // namespace
}  // namespace palvero
