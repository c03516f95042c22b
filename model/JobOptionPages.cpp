// The job editor's option pages: every group fills its page of the option
// tree from its values and reads its values back from the edited page.
// What a node shows while its option is off (1000 KB, 60 seconds, ...) is
// only a proposal for when the user switches it on; reading back takes the
// check boxes first, so an unchecked node always reads as off.
#include <algorithm>

#include "model/Constants.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"

namespace palvero {

namespace {

// Upper bound for every whole-number editor: a typed 123456789 reads back as 99999999, so the
// value always fits in an int.
constexpr long long kMaxWholeNumber = 99999999;

// The node at `index`; a page that lacks it (one not built by the group)
// reads as an empty node, all off.
const TMiscData& At(const TMiscData& node, int index) {
  // Static so the returned reference stays valid after the call. Chained calls such as At(At(node,
  // 2), 0) on a missing branch keep landing here, so a whole absent subtree reads as off.
  static const TMiscData empty;
  const TMiscData* child = node.GetChild(index);
  return child ? *child : empty;
}

// The proposal shown for an option that is off.
long long Shown(int value, int whenOff) {
  // Negative values also show the proposal. For example, MaxSize 0 with whenOff 1000 shows 1000,
  // while MaxSize 500 shows 500.
  return value > 0 ? value : whenOff;
}

// A whole-number editor's value, 0 to 99999999.
int Number(const TMiscData& node) {
  // Clamped as a long long before narrowing, so an editor value of -5 reads as 0 and a huge one
  // cannot overflow the int.
  return static_cast<int>(std::clamp(node.IntValue(), 0LL, kMaxWholeNumber));
}

// The value of a checked whole-number node, else 0 (off).
int NumberWhenChecked(const TMiscData& node) {
  // The number in an unchecked box is ignored. A log size box that shows 1000 but is unchecked
  // reads back as MaxSize 0, which means no limit.
  return node.Checked ? Number(node) : 0;
}

// A choice's index as an item of `table`; one outside the list reads as the
// first item.
template <class Enum>
Enum Choice(const TMiscData& node, int table) {
  // An index of -1, or one equal to the table's item count, falls back to ordinal 0 before the
  // cast to Enum.
  const long long index = node.IntValue();
  return static_cast<Enum>(index >= 0 && index < VocabularyCount(table) ? index : 0);
}

// Each group's page is a new top-level node of root, so pages appear in the order the groups are
// filled.
TMiscData& Page(TMiscData& root, const TJobOption& group) {
  return *root.AddNode(group.GetDisplayName());
}

TMiscData* AddNumber(TMiscData& parent, const std::string& caption, int value, int whenOff) {
  // The box is checked only for a positive value. The node is returned so that a dependent setting
  // can be nested under it, as the retry wait is.
  return parent.AddNode(caption, ctCheckBox, 0, Shown(value, whenOff), ekNumber, value > 0);
}

TMiscData* AddChoice(TMiscData& parent, const std::string& caption, int table, int value) {
  // The enum's ordinal is used directly as the list index into `table`.
  return parent.AddEditNode(caption, ekList, table, static_cast<long long>(value));
}

// Info types 0-5, 6-11 and 12-16 of the log, each under its tri-state node.
struct InfoTypeGroup {
  const char* Caption;
  int First, Last;
};
// The three ranges are contiguous and cover types 0 to 16, all 17 types. A leaf's position inside
// its group is type minus First.
constexpr InfoTypeGroup kInfoTypeGroups[] = {{"General", 0, 5}, {"File", 6, 11}, {"Folder", 12, 16}};

}  // namespace

// ---- TJobOptions ------------------------------------------------------------------------

void TJobOptions::FillProperties(TMiscData& root) const {
  // Pages are appended in Groups order, but ReadProperties looks up page i for kind i. Groups must
  // therefore stay ordered by kind.
  for (const auto& group : Groups) group->FillProperties(root);
}

void TJobOptions::ReadProperties(const TMiscData& root) {
  // A root that lacks the page for a kind hands that group the empty node, so the group reads as
  // off.
  for (int kind = 0; kind < kOptionKindCount; ++kind) GetGroup(kind).ReadProperties(At(root, kind));
}

// ---- Operation --------------------------------------------------------------------------

void TOperationOption::FillProperties(TMiscData& root) const {
  // Node 0 is the mode and node 1 the scan strategy, the positions ReadProperties reads.
  TMiscData& page = Page(root, *this);
  AddChoice(page, "Operation Mode", vtOperationModeDisplay, Mode);
  AddChoice(page, "Perform Sync Action", vtScanStrategyDisplay, PerformSyncAction);
}

void TOperationOption::ReadProperties(const TMiscData& page) {
  Mode = Choice<TOperationMode>(At(page, 0), vtOperationModeDisplay);
  PerformSyncAction = Choice<TPerformSyncAction>(At(page, 1), vtScanStrategyDisplay);
}

// ---- Log --------------------------------------------------------------------------------

void TLogOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  // The file node's children sit at fixed positions: 0 is the size limit, 1 is Overwrite and 2 is
  // the info types. ReadProperties reads them by those positions.
  TMiscData* file = page.AddNode("Log File", ctCheckBox, vtLogFileFilter, File(), ekFileName, Enabled());
  AddNumber(*file, "Max Size (KB)", MaxSize, 1000);
  file->AddCheckNode("Overwrite each run", ctCheckBox, 0, Overwrite);
  // The tri-state parents are created with false. Only the leaf boxes under them are read back.
  TMiscData* types = file->AddCheckNode("Info types to be logged", ctTriState, 0, false);
  for (const InfoTypeGroup& group : kInfoTypeGroups) {
    TMiscData* node = types->AddCheckNode(group.Caption, ctTriState, 0, false);
    for (int type = group.First; type <= group.Last; ++type)
      node->AddCheckNode(EnumToName(vtLogLineTypeDisplay, type), ctCheckBox, 0, HasInfoType(type));
  }
}

void TLogOption::ReadProperties(const TMiscData& page) {
  const TMiscData& file = At(page, 0);
  // The file is set before the box is applied, so SetEnabled is judged against the newly typed
  // text. An empty text therefore leaves the log off even when its box is checked.
  SetFile(file.TextValue());
  SetEnabled(file.Checked);
  MaxSize = NumberWhenChecked(At(file, 0));
  Overwrite = At(file, 1).Checked;
  // Starts from no types and sets one bit per checked leaf. For example, leaf 2 of the "File"
  // group is type 8, which sets bit 0x100.
  InfoType = 0;
  const TMiscData& types = At(file, 2);
  for (int g = 0; g < static_cast<int>(std::size(kInfoTypeGroups)); ++g) {
    const TMiscData& node = At(types, g);
    for (int type = kInfoTypeGroups[g].First; type <= kInfoTypeGroups[g].Last; ++type)
      if (At(node, type - kInfoTypeGroups[g].First).Checked) InfoType |= FlagBit(type);
  }
}

// ---- Comparison -------------------------------------------------------------------------

void TComparisonOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  AddChoice(page, "Comparison Method", vtCompareMethodDisplay, Method);
  TMiscData* ignore = page.AddCheckNode("Ignore time difference", ctCheckBox, 0, IgnoresTimeDiff());
  // The two-second radio is also selected while the option is off, so switching it on proposes 2
  // seconds. The custom radio proposes 60 unless a custom value is set.
  ignore->AddCheckNode("Up to 2 seconds", ctRadioButton, 0, IsTwoSecondRule() || !IgnoresTimeDiff());
  ignore->AddNode("Up to specified time (seconds)", ctRadioButton, 0,
                  HasCustomTimeDiff() ? IgnoreTimeDiff : 60LL, ekNumber, HasCustomTimeDiff());
  page.AddCheckNode("Ignore 1 hour time difference for Daylight Saving Time", ctCheckBox, 0,
                    IgnoreOneHourTimeDiffForDST);
  page.AddCheckNode("Ignore different modification time by the same file size", ctCheckBox, 0,
                    IgnoreTimeBySameSize);
}

void TComparisonOption::ReadProperties(const TMiscData& page) {
  Method = Choice<TCompareMethod>(At(page, 0), vtCompareMethodDisplay);
  const TMiscData& ignore = At(page, 1);
  // Unchecked gives 0. The two-second radio gives 2. Otherwise the custom number is used, so a
  // custom 45 gives 45, and a custom 0 turns the option off again.
  if (!ignore.Checked)
    IgnoreTimeDiff = 0;
  else if (At(ignore, 0).Checked)
    IgnoreTimeDiff = 2;
  else
    IgnoreTimeDiff = Number(At(ignore, 1));
  IgnoreOneHourTimeDiffForDST = At(page, 2).Checked;
  IgnoreTimeBySameSize = At(page, 3).Checked;
}

// ---- Transfer ---------------------------------------------------------------------------

void TTransferOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  // One box per flag in ordinal order, so a box's position equals its flag. Position 1, for
  // example, is tfValidateFile.
  for (int flag = 0; flag < kTransferFlagCount; ++flag)
    page.AddCheckNode(EnumToName(vtTransferFlagDisplay, flag), ctCheckBox, 0, HasFlag(flag));
}

void TTransferOption::ReadProperties(const TMiscData& page) {
  Flags = 0;
  // Flags are rebuilt from nothing, so a box absent from the page clears its flag.
  for (int flag = 0; flag < kTransferFlagCount; ++flag)
    if (At(page, flag).Checked) Flags |= FlagBit(flag);
}

// ---- Performance ------------------------------------------------------------------------

void TPerformanceOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  AddChoice(page, "Thread Priority", vtPriorityDisplay, Priority);
  // The off-state proposals are 0, 0 and 1. Switching on throttling or the time limit without
  // typing a number still reads back as 0, which is off.
  AddNumber(page, "Bandwidth throttling (KB/s)", BandwidthThrottling, 0);
  AddNumber(page, "Maximum execution time (minutes)", MaxExecutionTime, 0);
  AddNumber(page, "Simultaneous running limit", SimultaneousLimit, 1);
}

void TPerformanceOption::ReadProperties(const TMiscData& page) {
  Priority = Choice<TThreadPriority>(At(page, 0), vtPriorityDisplay);
  BandwidthThrottling = NumberWhenChecked(At(page, 1));
  MaxExecutionTime = NumberWhenChecked(At(page, 2));
  SimultaneousLimit = NumberWhenChecked(At(page, 3));
}

// ---- Deletion ---------------------------------------------------------------------------

void TDeletionOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  // The folder is an edit node, not a check box. Its children are the structure choice (0) and the
  // purge days (1).
  TMiscData* folder = page.AddEditNode("Deletion Folder", ekFolder, 0, Folder);
  AddChoice(*folder, "Folder Structure", vtDeletionStructureDisplay, Structure);
  AddNumber(*folder, "Purge files after (days)", DaysBeforePurge, 30);
  // This one node carries both the list value (MovePlace) and the check box (MoveDeletionFiles).
  // Both are read back from the same node.
  page.AddNode("Move Deletion Files to", ctCheckBox, vtDeletionTargetDisplay,
               static_cast<long long>(MovePlace), ekList, MoveDeletionFiles);
  TMiscData* revisions =
      page.AddNode("Revisioning - Keep backup of overwritten files in", ctCheckBox, vtRevisionPlaceDisplay,
                   static_cast<long long>(RevisionPlace), ekList, Revisioning);
  // The maximum revision count is nested under the revisioning node, which is why it is read
  // through At(revisions, 0).
  AddNumber(*revisions, "Max number of backup", MaxNumber, 10);
}

void TDeletionOption::ReadProperties(const TMiscData& page) {
  const TMiscData& folder = At(page, 0);
  // The folder text is stored as typed, with no trimming and no effect on any other flag.
  Folder = folder.TextValue();
  Structure = Choice<TDeletionStructure>(At(folder, 0), vtDeletionStructureDisplay);
  DaysBeforePurge = NumberWhenChecked(At(folder, 1));
  const TMiscData& move = At(page, 1);
  // The place is read even while the box is unchecked, so the chosen target survives switching the
  // option off and on.
  MovePlace = Choice<TMovePlace>(move, vtDeletionTargetDisplay);
  MoveDeletionFiles = move.Checked;
  const TMiscData& revisions = At(page, 2);
  RevisionPlace = Choice<TRevisionPlace>(revisions, vtRevisionPlaceDisplay);
  Revisioning = revisions.Checked;
  MaxNumber = NumberWhenChecked(At(revisions, 0));
}

// ---- Processes --------------------------------------------------------------------------

void TProcessOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  for (const auto& process : Processes) {
    // Processes holds the pre-process first and the post-process second, so node index equals
    // process kind as ReadProperties expects.
    TMiscData* node = page.AddCheckNode(process->GetDisplayName(), ctCheckBox, 0, process->Enabled());
    node->AddEditNode("Command Line", ekFileName, vtProcessFileFilter, process->CommandLine());
    node->AddEditNode("Working Directory", ekFolder, 0, process->WorkingDirectory);
    TMiscData* wait =
        node->AddCheckNode("Wait for process to end before continuing", ctCheckBox, 0, process->WaitUntilEnd);
    AddNumber(*wait, "Max wait time (seconds)", process->MaxWaitTime, 60);
  }
}

void TProcessOption::ReadProperties(const TMiscData& page) {
  for (int kind = 0; kind < kProcessKindCount; ++kind) {
    const TMiscData& node = At(page, kind);
    TProcess& process = GetProcess(kind);
    // The command line is set before the box is applied, so an empty command line keeps the
    // process disabled even when its box is checked.
    process.SetCommandLine(At(node, 0).TextValue());
    process.WorkingDirectory = At(node, 1).TextValue();
    process.SetEnabled(node.Checked);
    process.WaitUntilEnd = At(node, 2).Checked;
    // The wait time sits under the wait node. Its own box decides the value, independent of
    // WaitUntilEnd.
    process.MaxWaitTime = NumberWhenChecked(At(At(node, 2), 0));
  }
}

// ---- Reporting --------------------------------------------------------------------------

void TReportingOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  // The whole reporting group hangs under one check node. Its children are To (0), From (1), When
  // (2) and Attach (3).
  TMiscData* mail = page.AddCheckNode("E-Mail Reporting", ctCheckBox, 0, Enabled);
  mail->AddEditNode("To", ekText, 0, Recipients);
  mail->AddEditNode("From", ekText, 0, Sender);
  AddChoice(*mail, "When", vtMailOccasionDisplay, Occasion);
  mail->AddCheckNode("Attach a zipped log file", ctCheckBox, 0, AttachLog);
}

void TReportingOption::ReadProperties(const TMiscData& page) {
  const TMiscData& mail = At(page, 0);
  Recipients = At(mail, 0).TextValue();
  Sender = At(mail, 1).TextValue();
  Occasion = Choice<TMailOccasion>(At(mail, 2), vtMailOccasionDisplay);
  AttachLog = At(mail, 3).Checked;
  // Only the box decides Enabled here. IsComplete is a separate test on Recipients and Sender.
  Enabled = mail.Checked;
}

// ---- Error handling ---------------------------------------------------------------------

void TErrorOption::FillProperties(TMiscData& root) const {
  TMiscData& page = Page(root, *this);
  // The off-state proposals are 1 error, 3 retries and 10 seconds.
  AddNumber(page, "Stop when error count reach", MaxErrorCount, 1);
  TMiscData* retry = AddNumber(page, "Retry on each error (times)", RetryOnErrors, 3);
  AddNumber(*retry, "Wait before retry (seconds)", WaitBeforeRetry, 10);
}

void TErrorOption::ReadProperties(const TMiscData& page) {
  MaxErrorCount = NumberWhenChecked(At(page, 0));
  RetryOnErrors = NumberWhenChecked(At(page, 1));
  // The wait is read through its own box, nested under the retry node. Unchecking the wait gives
  // 0, meaning no pause, even while retries are on.
  WaitBeforeRetry = NumberWhenChecked(At(At(page, 1), 0));
}

}  // namespace palvero
