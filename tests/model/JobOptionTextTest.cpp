// How the option groups present themselves: their entries in a job's
// property list and their lines in a run log heading, with the exact texts
// the user sees.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/Info.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/LogSink.h"

namespace palvero {
namespace {

// Records what the options write into a log heading.
class TRecordingSink : public TLogSink {
 public:
  // Each Write or banner call appends one pair here in call order, so a test can compare the whole
  // sequence, categories included, with one EXPECT_EQ.
  std::vector<std::pair<int, std::string>> Lines;
  // The text is copied into a std::string because the string_view only has to stay valid during
  // the call.
  void Write(int category, std::string_view text) override {
    Lines.emplace_back(category, std::string(text));
  }
  // A banner is recorded as its own line "[ch title]", so the '-' banner titled "Options" shows up
  // as "[- Options]" ahead of the plain lines.
  void WriteCategoryBanner(int category, char ch, std::string_view title) override {
    Lines.emplace_back(category, std::string("[") + ch + " " + std::string(title) + "]");
  }
};

// Runs the group's WriteLogLines into a fresh sink and fails, printing the text, for any line
// whose category is not liProperty. It returns only the texts, and the result is empty when the
// group writes nothing.
std::vector<std::string> LogTexts(const TJobOption& group) {
  TRecordingSink sink;
  group.WriteLogLines(sink);
  std::vector<std::string> texts;
  for (const auto& [category, text] : sink.Lines) {
    EXPECT_EQ(category, liProperty) << text;
    texts.push_back(text);
  }
  return texts;
}

// One property-list entry flattened for comparison: name, image, text and
// its children the same way.
struct TEntry {
  // Name, Image, Value and Children copy TInfo's Name, ImageIndex, Value and Children. The
  // defaulted operator== compares them member by member, recursing through Children, so one
  // comparison checks the whole tree.
  std::string Name;
  int Image;
  std::string Value;
  std::vector<TEntry> Children;
  bool operator==(const TEntry&) const = default;
};

// Lets gtest print a mismatched tree in nested form, for example {Operation #18 '...' {Operation
// #18 '...'}}.
std::ostream& operator<<(std::ostream& out, const TEntry& entry) {
  out << "{" << entry.Name << " #" << entry.Image << " '" << entry.Value << "'";
  for (const TEntry& child : entry.Children) out << " " << child;
  return out << "}";
}

// Copies depth first and keeps the children in their original order, because the tests compare
// positions.
TEntry Flatten(const TInfo& info) {
  TEntry entry{info.Name, info.ImageIndex, info.Value, {}};
  for (const auto& child : info.Children) entry.Children.push_back(Flatten(*child));
  return entry;
}

// The entries a group adds under an empty parent.
std::vector<TEntry> Entries(const TJobOption& group) {
  // The parent starts empty and only its children are returned, so a Value a group writes on the
  // parent itself (see the operation test) is dropped here.
  TInfo parent;
  group.Describe(parent);
  return Flatten(parent).Children;
}

// ---- With default options ------------------------------------------------------------

TEST(JobOptionTextTest, DefaultOptionsDescribeOperationLogComparisonAndPerformance) {
  TInfo job;
  TJobOptions().Describe(job);
  // TJobOptions adds exactly one child, the Options entry; every group entry sits under it.
  ASSERT_EQ(job.Children.Count(), 1);
  const TEntry options = Flatten(*job.Children.At(0));
  // A group entry with several children joins them as "(n) text" followed by four spaces. A single
  // child gives "text" plus four spaces with no number. The log file entry has no children and
  // shows the default file, and groups left at their defaults, such as Deletion, add no entry.
  const TEntry expected{
      "Options",
      17,
      "Operation Mode: Normal",
      {
          {"Operation",
           18,
           "(1) Operation Mode: Normal    (2) Perform Sync Action: After a scan of each folder    ",
           {{"Operation", 18, "Operation Mode: Normal", {}},
            {"Operation", 18, "Perform Sync Action: After a scan of each folder", {}}}},
          {"Log File", 19, TLogOption().File(), {}},
          {"Comparison",
           20,
           "(1) Method: Time & Size    (2) Ignore time difference up to 2 seconds    ",
           {{"Comparison", 20, "Method: Time & Size", {}},
            {"Comparison", 20, "Ignore time difference up to 2 seconds", {}}}},
          {"Performance",
           22,
           "Thread Priority: Normal    ",
           {{"Performance", 22, "Thread Priority: Normal", {}}}},
      }};
  EXPECT_EQ(options, expected);
}

TEST(JobOptionTextTest, DefaultOptionsWriteTheHeadingAndFiveLines) {
  TRecordingSink sink;
  TJobOptions().WriteLogLines(sink);
  // The log file writes no line even though it has an entry. Comparison lines carry a "Comparison:
  // " prefix, while operation and performance lines carry none.
  const std::vector<std::pair<int, std::string>> expected{
      {liProperty, "[- Options]"},
      {liProperty, "Operation Mode: Normal"},
      {liProperty, "Perform Sync Action: After a scan of each folder"},
      {liProperty, "Comparison: Method: Time & Size"},
      {liProperty, "Comparison: Ignore time difference up to 2 seconds"},
      {liProperty, "Thread Priority: Normal"},
  };
  EXPECT_EQ(sink.Lines, expected);
}

// Besides its own entry, the operation group sets the parent's Value to its mode line, which is
// why the Options entry reads "Operation Mode: ...".
TEST(JobOptionTextTest, TheOperationModeAlsoBecomesTheTextOfTheOptionsEntry) {
  TOperationOption operation;
  operation.Mode = omSimulation;
  operation.PerformSyncAction = psAfterFullScan;
  TInfo parent;
  operation.Describe(parent);
  EXPECT_EQ(parent.Value, "Operation Mode: Simulation");
  EXPECT_EQ(LogTexts(operation),
            (std::vector<std::string>{
                "Operation Mode: Simulation",
                "Perform Sync Action: After a full scan of directory tree (memory consuming)"}));
}

TEST(JobOptionTextTest, ADisabledLogHasNoEntry) {
  TLogOption log;
  // Setting a file is enough for an entry because the log is enabled until SetEnabled(false).
  // Disabling then removes both the entry and any log output.
  log.SetFile("/var/log/job.log");
  EXPECT_EQ(Entries(log), (std::vector<TEntry>{{"Log File", 19, "/var/log/job.log", {}}}));
  log.SetEnabled(false);
  EXPECT_TRUE(Entries(log).empty());
  EXPECT_TRUE(LogTexts(log).empty());
}

// ---- Groups with representative values ------------------------------------------------
// For each group: the texts of the child entries (empty: no entry at all)
// and the log lines.
struct TTextCase {
  // label tags failures. make is a plain function pointer, which works because the case lambdas
  // capture nothing. An empty childTexts means the group adds no entry at all.
  const char* label;
  std::unique_ptr<TJobOption> (*make)();
  std::vector<std::string> childTexts;
  std::vector<std::string> logLines;
};

// Checks that the group adds at most one entry and returns that entry's child values. No entry and
// an entry without children both give an empty vector.
std::vector<std::string> ChildTexts(const TJobOption& group) {
  std::vector<TEntry> entries = Entries(group);
  EXPECT_LE(entries.size(), 1u);
  std::vector<std::string> texts;
  if (!entries.empty())
    for (const TEntry& child : entries[0].Children) texts.push_back(child.Value);
  return texts;
}

// Default-constructs T, lets the setter change it through a T& (the auto& parameter is deduced
// from *group), and hands it back as the base type.
template <class T, class F>
std::unique_ptr<TJobOption> Make(F set) {
  auto group = std::make_unique<T>();
  set(*group);
  return group;
}

const TTextCase kTextCases[] = {
    {"comparison, every rule",
     [] {
       // With every rule on, the children follow a fixed order: method, time window, DST, same
       // size. The value 5 appears as "up to 5 seconds".
       return Make<TComparisonOption>([](auto& o) {
         o.Method = cmCRC32;
         o.IgnoreTimeDiff = 5;
         o.IgnoreOneHourTimeDiffForDST = true;
         o.IgnoreTimeBySameSize = true;
       });
     },
     {"Method: CRC32", "Ignore time difference up to 5 seconds",
      "Ignore 1 hour time difference for Daylight Saving Time",
      "Ignore different modification time by the same file size"},
     {"Comparison: Method: CRC32", "Comparison: Ignore time difference up to 5 seconds",
      "Comparison: Ignore 1 hour time difference for Daylight Saving Time",
      "Comparison: Ignore different modification time by the same file size"}},
    {"comparison, no time rule",
     [] { return Make<TComparisonOption>([](auto& o) { o.IgnoreTimeDiff = 0; }); },
     {"Method: Time & Size"},
     {"Comparison: Method: Time & Size"}},
    {"transfer, none", [] { return Make<TTransferOption>([](auto&) {}); }, {}, {}},
    {"transfer, first and last flag",
     [] {
       // The children list UseIntermediateFile before FolderModificationTime, so the text order is
       // fixed by the group, not by how the bits are combined.
       return Make<TTransferOption>(
           [](auto& o) { o.Flags = FlagBit(tfFolderModificationTime) | FlagBit(tfUseIntermediateFile); });
     },
     {"Use intermediate file while copying", "Transfer folder modification time (not for Win9x/Me)"},
     {"Transfer: Use intermediate file while copying",
      "Transfer: Transfer folder modification time (not for Win9x/Me)"}},
    {"performance, every limit",
     [] {
       // Performance log lines equal the child texts with no group prefix. 512 is shown as KB/s
       // and 90 as minutes.
       return Make<TPerformanceOption>([](auto& o) {
         o.Priority = tpBelowNormal;
         o.BandwidthThrottling = 512;
         o.MaxExecutionTime = 90;
         o.SimultaneousLimit = 2;
       });
     },
     {"Thread Priority: Below Normal", "Bandwidth throttling: 512 KB/s", "Maximum execution time: 90 minutes",
      "Simultaneous running limit: 2"},
     {"Thread Priority: Below Normal", "Bandwidth throttling: 512 KB/s", "Maximum execution time: 90 minutes",
      "Simultaneous running limit: 2"}},
    {"deletion, folder only",
     [] { return Make<TDeletionOption>([](auto& o) { o.Folder = "/trash"; }); },
     {},
     {}},
    {"deletion, moved to the deletion folder and purged",
     [] {
       // A folder alone (previous case) shows nothing. Here moving to the deletion folder brings
       // in the folder line, and DaysBeforePurge 30 appends "(Purge files after 30 days)".
       return Make<TDeletionOption>([](auto& o) {
         o.Folder = "/trash";
         o.DaysBeforePurge = 30;
         o.MoveDeletionFiles = true;
       });
     },
     {"Deletion Folder: /trash (Purge files after 30 days)", "Move Deletion Files to: Deletion Folder"},
     {"Deletion Folder: /trash (Purge files after 30 days)", "Move Deletion Files to: Deletion Folder"}},
    {"deletion, recycle bin and own revision folder: no folder, no purge",
     [] {
       // Neither the recycle bin nor an own revision folder uses the deletion folder, so the
       // folder line and its purge suffix disappear although both are still set.
       return Make<TDeletionOption>([](auto& o) {
         o.Folder = "/trash";
         o.DaysBeforePurge = 30;
         o.MoveDeletionFiles = true;
         o.MovePlace = mpRecycleBin;
         o.Revisioning = true;
         o.RevisionPlace = rpOwnFolder;
       });
     },
     {"Move Deletion Files to: Recycle Bin (for local files)", "File Revisioning in: Own Folder"},
     {"Move Deletion Files to: Recycle Bin (for local files)", "File Revisioning in: Own Folder"}},
    {"process, none enabled",
     [] { return Make<TProcessOption>([](auto& o) { o.PreProcess().SetCommandLine("/bin/prepare"); }); },
     {},
     {}},
    {"process, both enabled",
     [] {
       // A command line alone gives nothing (previous case); each process needs SetEnabled(true)
       // as well.
       return Make<TProcessOption>([](auto& o) {
         o.PreProcess().SetCommandLine("/bin/prepare --all");
         o.PreProcess().SetEnabled(true);
         o.PostProcess().SetCommandLine("/bin/finish");
         o.PostProcess().SetEnabled(true);
       });
     },
     {"Pre-Sync Process: /bin/prepare --all", "Post-Sync Process: /bin/finish"},
     {"Pre-Sync Process: /bin/prepare --all", "Post-Sync Process: /bin/finish"}},
    {"error handling, off", [] { return Make<TErrorOption>([](auto&) {}); }, {}, {}},
    {"error handling, limit and retries with a wait",
     [] {
       // In the log each error line gets an "Error Handling: " prefix. A nonzero WaitBeforeRetry
       // appends "(Wait 15 seconds before retry)".
       return Make<TErrorOption>([](auto& o) {
         o.MaxErrorCount = 50;
         o.RetryOnErrors = 3;
         o.WaitBeforeRetry = 15;
       });
     },
     {"Stop when error count reach 50", "Retry 3 times on each error (Wait 15 seconds before retry)"},
     {"Error Handling: Stop when error count reach 50",
      "Error Handling: Retry 3 times on each error (Wait 15 seconds before retry)"}},
    {"error handling, retries without a wait",
     [] {
       // With WaitBeforeRetry 0 the wait suffix is left out, and a count of 1 still reads "times".
       return Make<TErrorOption>([](auto& o) {
         o.RetryOnErrors = 1;
         o.WaitBeforeRetry = 0;
       });
     },
     {"Retry 1 times on each error"},
     {"Error Handling: Retry 1 times on each error"}},
};

TEST(JobOptionTextTest, GroupsDescribeAndLogTheirValues) {
  for (const TTextCase& c : kTextCases) {
    // Each case builds a fresh group, so no setting carries over from one case to the next.
    const std::unique_ptr<TJobOption> group = c.make();
    EXPECT_EQ(ChildTexts(*group), c.childTexts) << c.label;
    EXPECT_EQ(LogTexts(*group), c.logLines) << c.label;
  }
}

TEST(JobOptionTextTest, EntriesCarryTheirNamesImagesAndSummary) {
  TDeletionOption deletion;
  deletion.Folder = "/trash";
  deletion.MoveDeletionFiles = true;
  deletion.Revisioning = true;
  // Revisioning without a place reads "Deletion Folder". Its child is named "Revisioning" with
  // image 29, unlike the group's 23, yet it stays under the Deletion entry.
  const TEntry expected{"Deletion",
                        23,
                        "(1) Deletion Folder: /trash    (2) Move Deletion Files to: Deletion Folder    "
                        "(3) File Revisioning in: Deletion Folder    ",
                        {{"Deletion", 23, "Deletion Folder: /trash", {}},
                         {"Deletion", 23, "Move Deletion Files to: Deletion Folder", {}},
                         {"Revisioning", 29, "File Revisioning in: Deletion Folder", {}}}};
  EXPECT_EQ(Entries(deletion), std::vector<TEntry>{expected});

  TProcessOption process;
  // With only the post process enabled there is a single child, so the summary has no "(1)"
  // prefix.
  process.PostProcess().SetCommandLine("/bin/after");
  process.PostProcess().SetEnabled(true);
  EXPECT_EQ(Entries(process),
            (std::vector<TEntry>{{"Process",
                                  24,
                                  "Post-Sync Process: /bin/after    ",
                                  {{"Process", 24, "Post-Sync Process: /bin/after", {}}}}}));

  TTransferOption transfer;
  transfer.Flags = FlagBit(tfValidateFile);
  EXPECT_EQ(Entries(transfer),
            (std::vector<TEntry>{{"Transfer",
                                  21,
                                  "Validate file after copying    ",
                                  {{"Transfer", 21, "Validate file after copying", {}}}}}));

  TErrorOption error;
  // A limit of 1 already produces an entry; the off case above, left at its defaults, produces
  // none.
  error.MaxErrorCount = 1;
  EXPECT_EQ(Entries(error),
            (std::vector<TEntry>{{"Error Handling",
                                  26,
                                  "Stop when error count reach 1    ",
                                  {{"Error Handling", 26, "Stop when error count reach 1", {}}}}}));
}

TEST(JobOptionTextTest, ReportingNamesRecipientsAndTheOccasionInLowerCase) {
  TReportingOption reporting;
  reporting.Recipients = "ops@example.org";
  reporting.Sender = "palvero@example.org";
  reporting.Occasion = moNoErrorsAndWarnings;
  // Recipients and occasion are set, but nothing appears until Enabled is true.
  EXPECT_TRUE(Entries(reporting).empty());  // not enabled
  EXPECT_TRUE(LogTexts(reporting).empty());
  reporting.Enabled = true;
  // The reporting entry has no children; its Value is the whole sentence, the sender is not shown,
  // and the occasion appears in lowercase in parentheses.
  EXPECT_EQ(Entries(reporting),
            (std::vector<TEntry>{
                {"Reporting", 25, "Send an e-mail to ops@example.org (no errors and warnings)", {}}}));
  EXPECT_EQ(
      LogTexts(reporting),
      std::vector<std::string>{"Reporting: Send an e-mail to ops@example.org (no errors and warnings)"});
}

TEST(JobOptionTextTest, EveryGroupAppearsInKindOrder) {
  TJobOptions options;
  // GetGroup<T> returns a reference into options, so these assignments are what Describe and
  // WriteLogLines see below. The groups are set in a different order from the one expected.
  options.GetGroup<TTransferOption>().Flags = FlagBit(tfValidateFile);
  options.GetGroup<TDeletionOption>().Revisioning = true;
  options.GetGroup<TDeletionOption>().RevisionPlace = rpOwnFolder;
  auto& process = options.GetGroup<TProcessOption>().PreProcess();
  process.SetCommandLine("/bin/p");
  process.SetEnabled(true);
  auto& reporting = options.GetGroup<TReportingOption>();
  reporting.Enabled = true;
  reporting.Recipients = "a@b";
  options.GetGroup<TErrorOption>().MaxErrorCount = 2;

  TInfo job;
  options.Describe(job);
  std::vector<std::string> names;
  // At(0) is the single Options entry; its children's names give the group order.
  for (const auto& entry : job.Children.At(0)->Children) names.push_back(entry->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Operation", "Log File", "Comparison", "Transfer", "Performance",
                                             "Deletion", "Process", "Reporting", "Error Handling"}));

  TRecordingSink sink;
  options.WriteLogLines(sink);
  std::vector<std::string> texts;
  // Only texts are kept, because LogTexts' category check needs a single group rather than the
  // whole options.
  for (const auto& line : sink.Lines) texts.push_back(line.second);
  // Log File writes nothing. Deletion writes only its revision line and, like Process, without a
  // prefix. Reporting without an occasion set reads "(on errors)".
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          "[- Options]", "Operation Mode: Normal", "Perform Sync Action: After a scan of each folder",
          "Comparison: Method: Time & Size", "Comparison: Ignore time difference up to 2 seconds",
          "Transfer: Validate file after copying", "Thread Priority: Normal",
          "File Revisioning in: Own Folder", "Pre-Sync Process: /bin/p",
          "Reporting: Send an e-mail to a@b (on errors)", "Error Handling: Stop when error count reach 2"}));
}

}  // namespace
}  // namespace palvero
