// The job editor's option pages: the tree each group builds, and the
// values read back from an edited tree.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "support/FullySetOptions.h"

namespace palvero {
namespace {

// One line per node: indentation by depth, the check mark ("[x]" check box,
// "(*)" radio button, "{~}" tri-state, computed), the caption, and for an
// editor its value and kind ("choice 25" is a choice from table 25).
void Dump(const TMiscData& node, int depth, std::string& out) {
  // Two spaces per level of depth, so a page line starts flush left and each level below it is
  // indented two more.
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  const int state = node.GetCheckState();
  // Check boxes and tri-state nodes print from GetCheckState, which can be mixed; radio buttons
  // print their own Checked flag instead.
  const char mark = state == csMixed ? '~' : state == csChecked ? 'x' : ' ';
  if (node.CheckType == ctCheckBox) line += std::string("[") + mark + "] ";
  if (node.CheckType == ctRadioButton) line += std::string("(") + (node.Checked ? '*' : ' ') + ") ";
  if (node.CheckType == ctTriState) line += std::string("{") + mark + "} ";
  line += node.Caption;
  if (node.EditorKind != ekNone) {
    line += " = ";
    // Value holds either text or a whole number; text is quoted so an empty string still shows,
    // and any other alternative prints nothing.
    if (const auto* text = std::get_if<std::string>(&node.Value)) line += "\"" + *text + "\"";
    if (const auto* number = std::get_if<long long>(&node.Value)) line += std::to_string(*number);
    // Indexed directly by EditorKind, so this order has to match the editor kinds, with ekNone at
    // index 0 printing no kind.
    static const char* const kinds[] = {"", "text", "file", "folder", "choice", "number"};
    line += std::string(" (") + kinds[node.EditorKind];
    // Only file and list editors carry a table index, printed after the kind, as in "file 0" or
    // "choice 25".
    if (node.EditorKind == ekFileName || node.EditorKind == ekList)
      line += " " + std::to_string(node.ListIndex);
    line += ")";
  }
  out += line + "\n";
  // Children are visited in order and depth-first, so the dump lists nodes in the order the tree
  // holds them.
  for (const auto& child : node.Children) Dump(*child, depth + 1, out);
}

std::string Pages(const TJobOptions& options) {
  // A fresh root for each dump; only its children, the pages, are printed, so the root itself has
  // no line.
  TMiscData root;
  options.FillProperties(root);
  std::string out;
  for (const auto& page : root.Children) Dump(*page, 0, out);
  return out;
}

// Each index picks a child of the node reached so far: {1, 0, 2} is page 1, its first node, then
// that node's third child.
TMiscData& Node(TMiscData& root, std::initializer_list<int> path) {
  TMiscData* node = &root;
  for (int index : path) node = node->GetChild(index);
  return *node;
}

TEST(JobOptionPagesTest, DefaultPages) {
  // Unchecked number entries still show a value, proposed for when the box is checked: the
  // simultaneous limit shows 1, retries 3, purge 30 days and backups 10, though
  // DefaultsOfEveryGroup has those fields at 0. The info-type nodes show mixed because the default
  // types switch some leaves on and others off.
  EXPECT_EQ(Pages(TJobOptions()),
            "Operation Options\n"
            "  Operation Mode = 0 (choice 25)\n"
            "  Perform Sync Action = 1 (choice 27)\n"
            "Log Options\n"
            "  [x] Log File = \"<JobPath>/<JobName>.log\" (file 0)\n"
            "    [x] Max Size (KB) = 1000 (number)\n"
            "    [ ] Overwrite each run\n"
            "    {~} Info types to be logged\n"
            "      {~} General\n"
            "        [x] Property\n"
            "        [x] Summary\n"
            "        [x] Error\n"
            "        [x] Warning\n"
            "        [ ] Computer Name\n"
            "        [ ] User Name\n"
            "      {~} File\n"
            "        [x] Added\n"
            "        [x] Updated\n"
            "        [x] Deleted\n"
            "        [ ] Skipped\n"
            "        [ ] Excluded\n"
            "        [ ] File Info\n"
            "      {~} Folder\n"
            "        [x] Created\n"
            "        [x] Removed\n"
            "        [ ] Scanned\n"
            "        [ ] Skipped\n"
            "        [ ] Excluded\n"
            "Comparison Options\n"
            "  Comparison Method = 0 (choice 31)\n"
            "  [x] Ignore time difference\n"
            "    (*) Up to 2 seconds\n"
            "    ( ) Up to specified time (seconds) = 60 (number)\n"
            "  [ ] Ignore 1 hour time difference for Daylight Saving Time\n"
            "  [ ] Ignore different modification time by the same file size\n"
            "Transfer Options\n"
            "  [ ] Use intermediate file while copying\n"
            "  [ ] Validate file after copying\n"
            "  [ ] Set file read-only after copying\n"
            "  [ ] Transfer file Security Attributes (DACL) (not for Win9x/Me)\n"
            "  [ ] Transfer folder Security Attributes (DACL) (not for Win9x/Me)\n"
            "  [ ] Transfer folder creation time (not for Win9x/Me)\n"
            "  [ ] Transfer folder modification time (not for Win9x/Me)\n"
            "Performance Options\n"
            "  Thread Priority = 2 (choice 35)\n"
            "  [ ] Bandwidth throttling (KB/s) = 0 (number)\n"
            "  [ ] Maximum execution time (minutes) = 0 (number)\n"
            "  [ ] Simultaneous running limit = 1 (number)\n"
            "Deletion Options\n"
            "  Deletion Folder = \"\" (folder)\n"
            "    Folder Structure = 0 (choice 37)\n"
            "    [ ] Purge files after (days) = 30 (number)\n"
            "  [ ] Move Deletion Files to = 0 (choice 39)\n"
            "  [ ] Revisioning - Keep backup of overwritten files in = 0 (choice 41)\n"
            "    [ ] Max number of backup = 10 (number)\n"
            "Processes\n"
            "  [ ] Pre-Sync Process\n"
            "    Command Line = \"\" (file 1)\n"
            "    Working Directory = \"\" (folder)\n"
            "    [x] Wait for process to end before continuing\n"
            "      [x] Max wait time (seconds) = 60 (number)\n"
            "  [ ] Post-Sync Process\n"
            "    Command Line = \"\" (file 1)\n"
            "    Working Directory = \"\" (folder)\n"
            "    [x] Wait for process to end before continuing\n"
            "      [x] Max wait time (seconds) = 60 (number)\n"
            "Reporting Options\n"
            "  [ ] E-Mail Reporting\n"
            "    To = \"\" (text)\n"
            "    From = \"\" (text)\n"
            "    When = 0 (choice 45)\n"
            "    [ ] Attach a zipped log file\n"
            "Error Handling\n"
            "  [ ] Stop when error count reach = 1 (number)\n"
            "  [ ] Retry on each error (times) = 3 (number)\n"
            "    [x] Wait before retry (seconds) = 10 (number)\n");
}

TEST(JobOptionPagesTest, FullySetPages) {
  // A tri-state group whose leaves are all off shows "{ }" while its parents stay mixed, and an
  // unchecked box can still carry a shown value, as Max Size and the pre-sync wait time do here.
  EXPECT_EQ(Pages(test::FullySetOptions()),
            "Operation Options\n"
            "  Operation Mode = 1 (choice 25)\n"
            "  Perform Sync Action = 0 (choice 27)\n"
            "Log Options\n"
            "  [x] Log File = \"/var/log/<JobName>.txt\" (file 0)\n"
            "    [ ] Max Size (KB) = 1000 (number)\n"
            "    [x] Overwrite each run\n"
            "    {~} Info types to be logged\n"
            "      {~} General\n"
            "        [ ] Property\n"
            "        [ ] Summary\n"
            "        [ ] Error\n"
            "        [ ] Warning\n"
            "        [x] Computer Name\n"
            "        [ ] User Name\n"
            "      {~} File\n"
            "        [ ] Added\n"
            "        [ ] Updated\n"
            "        [ ] Deleted\n"
            "        [ ] Skipped\n"
            "        [ ] Excluded\n"
            "        [x] File Info\n"
            "      { } Folder\n"
            "        [ ] Created\n"
            "        [ ] Removed\n"
            "        [ ] Scanned\n"
            "        [ ] Skipped\n"
            "        [ ] Excluded\n"
            "Comparison Options\n"
            "  Comparison Method = 1 (choice 31)\n"
            "  [x] Ignore time difference\n"
            "    ( ) Up to 2 seconds\n"
            "    (*) Up to specified time (seconds) = 7 (number)\n"
            "  [x] Ignore 1 hour time difference for Daylight Saving Time\n"
            "  [x] Ignore different modification time by the same file size\n"
            "Transfer Options\n"
            "  [ ] Use intermediate file while copying\n"
            "  [x] Validate file after copying\n"
            "  [ ] Set file read-only after copying\n"
            "  [ ] Transfer file Security Attributes (DACL) (not for Win9x/Me)\n"
            "  [ ] Transfer folder Security Attributes (DACL) (not for Win9x/Me)\n"
            "  [ ] Transfer folder creation time (not for Win9x/Me)\n"
            "  [x] Transfer folder modification time (not for Win9x/Me)\n"
            "Performance Options\n"
            "  Thread Priority = 5 (choice 35)\n"
            "  [x] Bandwidth throttling (KB/s) = 512 (number)\n"
            "  [x] Maximum execution time (minutes) = 90 (number)\n"
            "  [x] Simultaneous running limit = 2 (number)\n"
            "Deletion Options\n"
            "  Deletion Folder = \"/backup/deleted\" (folder)\n"
            "    Folder Structure = 1 (choice 37)\n"
            "    [x] Purge files after (days) = 14 (number)\n"
            "  [x] Move Deletion Files to = 1 (choice 39)\n"
            "  [x] Revisioning - Keep backup of overwritten files in = 1 (choice 41)\n"
            "    [x] Max number of backup = 5 (number)\n"
            "Processes\n"
            "  [x] Pre-Sync Process\n"
            "    Command Line = \"sh -c \"sort < in > out\"\" (file 1)\n"
            "    Working Directory = \"/tmp\" (folder)\n"
            "    [x] Wait for process to end before continuing\n"
            "      [ ] Max wait time (seconds) = 60 (number)\n"
            "  [ ] Post-Sync Process\n"
            "    Command Line = \"/usr/bin/true\" (file 1)\n"
            "    Working Directory = \"\" (folder)\n"
            "    [ ] Wait for process to end before continuing\n"
            "      [x] Max wait time (seconds) = 60 (number)\n"
            "Reporting Options\n"
            "  [x] E-Mail Reporting\n"
            "    To = \"ops@example.org\" (text)\n"
            "    From = \"backup@example.org\" (text)\n"
            "    When = 4 (choice 45)\n"
            "    [x] Attach a zipped log file\n"
            "Error Handling\n"
            "  [x] Stop when error count reach = 25 (number)\n"
            "  [x] Retry on each error (times) = 4 (number)\n"
            "    [ ] Wait before retry (seconds) = 10 (number)\n");
}

// Filling and reading back unchanged pages gives the same options, for the
// defaults and for every field set.
TEST(JobOptionPagesTest, UnchangedPagesReadBackAsFilled) {
  // Comparing page dumps rather than single fields checks every value the pages carry, in both the
  // default and the fully set case.
  for (const TJobOptions& original : {TJobOptions(), test::FullySetOptions()}) {
    TMiscData root;
    original.FillProperties(root);
    TJobOptions read;
    // ReadProperties starts from a fresh default object, so any value the pages fail to carry
    // would show up as a default in the dump.
    read.ReadProperties(root);
    EXPECT_EQ(Pages(read), Pages(original));
  }
}

TEST(JobOptionPagesTest, EditedPagesReadBack) {
  struct Case {
    const char* Name;
    std::function<void(TMiscData&)> Edit;
    std::function<void(TJobOptions&)> Expect;  // changes from the defaults
  };
  const Case cases[] = {
      {"BlankLogFileDisablesTheLog",
       [](TMiscData& r) {
         // Blanks only count as no file: the file becomes empty and logging is switched off.
         Node(r, {1, 0}).Value = std::string("   ");
       },
       [](TJobOptions& o) {
         o.GetGroup<TLogOption>().SetFile("");
         o.GetGroup<TLogOption>().SetEnabled(false);
       }},
      {"UncheckedMaxSizeIsNoLimit",
       [](TMiscData& r) {
         // {1, 0, 0} is Max Size under Log File; unchecking it reads as 0, no size limit.
         Node(r, {1, 0, 0}).Checked = false;
       },
       [](TJobOptions& o) { o.GetGroup<TLogOption>().MaxSize = 0; }},
      {"InfoTypesFromTheLeaves",
       [](TMiscData& r) {
         Node(r, {1, 0, 2, 0, 0}).Checked = false;  // Property
         Node(r, {1, 0, 2, 2, 4}).Checked = true;   // folder Excluded
         Node(r, {1, 0, 2, 1}).Checked = true;      // a tri-state node counts for nothing
       },
       [](TJobOptions& o) {
         o.GetGroup<TLogOption>().InfoType =
             (kDefaultLogInfoTypes & ~FlagBit(liProperty)) | FlagBit(liFolderExcluded);
       }},
      {"SpecifiedTimeOfTwoSeconds",
       [](TMiscData& r) {
         // Choosing the specified-time button with 2 seconds reads back as the default two-second
         // rule, so the expected options are the defaults unchanged.
         Node(r, {2, 1, 1}).SetChecked(true);
         Node(r, {2, 1, 1}).Value = 2LL;
       },
       [](TJobOptions&) {}},
      {"SpecifiedTime",
       [](TMiscData& r) {
         Node(r, {2, 1, 1}).SetChecked(true);
         Node(r, {2, 1, 1}).Value = 90LL;
       },
       [](TJobOptions& o) { o.GetGroup<TComparisonOption>().IgnoreTimeDiff = 90; }},
      {"NoTimeDifference",
       [](TMiscData& r) {
         // Unchecking the parent box reads as 0, whichever radio button below it is chosen.
         Node(r, {2, 1}).Checked = false;
       },
       [](TJobOptions& o) { o.GetGroup<TComparisonOption>().IgnoreTimeDiff = 0; }},
      {"ProposalsOnlyWhenChecked",
       [](TMiscData& r) {
         Node(r, {4, 3}).Checked = true;      // simultaneous limit, shown as 1
         Node(r, {8, 1}).Checked = true;      // retries, shown as 3
         Node(r, {8, 1, 0}).Checked = false;  // no wait between them
       },
       [](TJobOptions& o) {
         o.GetGroup<TPerformanceOption>().SimultaneousLimit = 1;
         o.GetGroup<TErrorOption>().RetryOnErrors = 3;
         o.GetGroup<TErrorOption>().WaitBeforeRetry = 0;
       }},
      {"NumbersAndChoicesStayInRange",
       [](TMiscData& r) {
         // 17 matches no priority and reads as tpHighest, the oversized bandwidth reads as
         // 99999999, and the negative purge time reads as the default 0 although its box is
         // checked.
         Node(r, {4, 0}).Value = 17LL;  // no such priority
         Node(r, {4, 1}).Checked = true;
         Node(r, {4, 1}).Value = 123456789012LL;
         Node(r, {5, 0, 1}).Checked = true;
         Node(r, {5, 0, 1}).Value = -3LL;
       },
       [](TJobOptions& o) {
         o.GetGroup<TPerformanceOption>().Priority = tpHighest;
         o.GetGroup<TPerformanceOption>().BandwidthThrottling = 99999999;
       }},
      {"CheckedProcessWithoutCommandStaysOff",
       [](TMiscData& r) {
         // Checking the box alone does not enable the pre-sync process, since it has no command
         // line.
         Node(r, {6, 0}).Checked = true;
       },
       [](TJobOptions&) {}},
      {"ProcessWithCommand",
       [](TMiscData& r) {
         Node(r, {6, 1}).Checked = true;
         Node(r, {6, 1, 0}).Value = std::string("  /usr/bin/report --all ");
         Node(r, {6, 1, 1}).Value = std::string("/srv");
       },
       [](TJobOptions& o) {
         // SetCommandLine comes before SetEnabled because enabling has no effect while the command
         // line is empty.
         TProcess& post = o.GetGroup<TProcessOption>().PostProcess();
         post.SetCommandLine("  /usr/bin/report --all ");
         post.WorkingDirectory = "/srv";
         post.SetEnabled(true);
       }},
      {"MailAndDeletion",
       [](TMiscData& r) {
         Node(r, {7, 0}).Checked = true;
         Node(r, {7, 0, 0}).Value = std::string("a@example.org");
         // Choice 2 of "When" reads as moEachRun; the unset sender stays empty.
         Node(r, {7, 0, 2}).Value = 2LL;
         Node(r, {5, 0}).Value = std::string("/trash");
         Node(r, {5, 2}).Checked = true;
         // Checking Max number of backup takes the shown proposal of 10 as the value.
         Node(r, {5, 2, 0}).Checked = true;
       },
       [](TJobOptions& o) {
         auto& mail = o.GetGroup<TReportingOption>();
         mail.Enabled = true;
         mail.Recipients = "a@example.org";
         mail.Occasion = moEachRun;
         auto& deletion = o.GetGroup<TDeletionOption>();
         deletion.Folder = "/trash";
         deletion.Revisioning = true;
         deletion.MaxNumber = 10;
       }},
  };
  for (const Case& c : cases) {
    TMiscData root;
    // Each case edits its own fresh default tree, so no edit carries over into the next case; the
    // expectation likewise starts from defaults plus the listed changes.
    TJobOptions().FillProperties(root);
    c.Edit(root);
    TJobOptions read, expected;
    read.ReadProperties(root);
    c.Expect(expected);
    EXPECT_EQ(Pages(read), Pages(expected)) << c.Name;
  }
}

TEST(JobOptionPagesTest, Clicks) {
  TMiscData root;
  TJobOptions().FillProperties(root);
  const auto leaves = [&](TMiscData& node) {
    std::string marks;
    // One mark per direct child, taken from its Checked flag; deeper levels are not included.
    for (const auto& child : node.Children) marks += child->Checked ? 'x' : '-';
    return marks;
  };
  TMiscData& general = Node(root, {1, 0, 2, 0});
  // By default Property, Summary, Error and Warning are on, Computer Name and User Name off.
  ASSERT_EQ(leaves(general), "xxxx--");
  general.Click();  // mixed: all on
  EXPECT_EQ(leaves(general), "xxxxxx");
  EXPECT_EQ(general.GetCheckState(), csChecked);
  general.Click();  // on: all off
  EXPECT_EQ(leaves(general), "------");
  general.Click();  // off: all on
  EXPECT_EQ(leaves(general), "xxxxxx");

  // The top tri-state node reaches the check boxes of every level below it.
  TMiscData& types = Node(root, {1, 0, 2});
  types.Click();
  TJobOptions read;
  read.ReadProperties(root);
  // One bit per info type, so FlagBit(kLogInfoTypeCount) - 1 has every type set; the top node was
  // mixed, so its click switched on the leaves of all three groups.
  EXPECT_EQ(read.GetGroup<TLogOption>().InfoType, FlagBit(kLogInfoTypeCount) - 1);
  types.Click();
  read.ReadProperties(root);
  // A second click on the now fully checked node clears every leaf, so no info type is left.
  EXPECT_EQ(read.GetGroup<TLogOption>().InfoType, 0u);

  // A radio button is chosen by a click, never unchosen.
  TMiscData& ignore = Node(root, {2, 1});
  // Up to 2 seconds is already chosen by default, so clicking it changes nothing.
  ignore.GetChild(0)->Click();
  EXPECT_EQ(leaves(ignore), "x-");
  ignore.GetChild(1)->Click();
  EXPECT_EQ(leaves(ignore), "-x");
  ignore.GetChild(1)->Click();
  EXPECT_EQ(leaves(ignore), "-x");

  TMiscData& overwrite = Node(root, {1, 0, 1});
  // A plain check box flips with each click.
  overwrite.Click();
  EXPECT_TRUE(overwrite.Checked);
  overwrite.Click();
  EXPECT_FALSE(overwrite.Checked);
}

}  // namespace
}  // namespace palvero
