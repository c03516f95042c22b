/*
 * Holds fixed name tables that map enumeration ordinals to stored names and display texts, and
 * looks items up by table number and ordinal or by name. Tables() builds all the lists once,
 * inside a function-local static. VocabularyItems checks the table number, and every other
 * function reaches the lists through it, so an unknown table throws std::out_of_range. Looking up
 * by name returns the first match and falls back to 0. FindVocabularyName tells that fallback
 * apart from a real match.
 */
#include "model/Constants.h"

#include <array>
#include <stdexcept>

#include "platform/Environment.h"

namespace palvero {
namespace {

using Items = std::vector<std::string>;

// The position in the array is the table number. Several tables come in pairs: a stored name list
// followed by its display list, which must keep the same order and length so one ordinal serves
// both.
const std::array<Items, vtTableCount>& Tables() {
  // The static is initialized on the first call, and C++ makes that first initialization
  // thread-safe. More initializers than vtTableCount would not compile, but fewer would leave the
  // trailing tables as empty vectors.
  static const std::array<Items, vtTableCount> tables = {{
      /* 0 */ {"Log files (*.log)|*.log|All files (*.*)|*.*", "log"},
      /* 1 */ {"Program Files (*.exe;*.com;*.bat;*.cmd)|*.exe;*.com;*.bat;*.cmd|All Files (*.*)|*.*", ""},
      /* 2 */ {"AddSingle", "UpdateMatched", "DeleteSingle"},
      /* 3 */ {"Add Single", "Update Matched", "Delete Single"},
      /* 4 */ {"Add Single", "Update Matched", "Delete Single", "Bidirectional", "Restore Files"},
      /* 5 */ {"Oneway", "Bidirectional", "AdvBidirectional", "Restore"},
      /* 6 */ {"Include", "Exclude"},
      /* 7 */ {"FolderName", "FileName", "FileDate", "FileSize", "FileAttr"},
      /* 8 */ {"Folders", "Files", "Files Modified", "Files with Size", "Files with Attribute"},
      /* 9 */ {"name", "name", "date", "size", "attribute"},
      /* 10 */ {"Readonly", "Hidden", "System", "Archive"},
      /* 11 */ {"both", "source", "target"},
      /* 12 */ {"OneTime", "Hourly", "Daily", "DaysOfWeek", "Weekly", "Monthly", "Interval"},
      /* 13 */ {"One Time", "Hourly", "Daily", "Days of Week", "Weekly", "Monthly", "Interval"},
      /* 14 */ {"Mon", "Tue", "Wed", "Thur", "Fri", "Sat", "Sun"},
      /* 15 */ {"DayNumber", "WeekNumber", "LastWeek", "LastDayNumber"},
      /* 16 */ {"day", "hour", "minute"},
      /* 17 */ {"OneDay", "Daily", "Weekly", "Monthly"},
      /* 18 */ {"Day", "Week"},
      /* 19 */ {"1st", "2nd", "3rd", "4th", "last"},
      /* 20 */ {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      /* 21 */ {"Time", "Duration"},
      /* 22 */
      {"Operation", "Log", "Comparison", "Transfer", "Performance", "Deletion", "Process", "Reporting",
       "ErrorHandling"},
      /* 23 */
      {"Operation Options", "Log Options", "Comparison Options", "Transfer Options", "Performance Options",
       "Deletion Options", "Processes", "Reporting Options", "Error Handling"},
      /* 24 */ {"Normal", "Simulation"},
      /* 25 */ {"Normal", "Simulation"},
      /* 26 */ {"AfterFullScan", "AfterEachScan"},
      /* 27 */ {"After a full scan of directory tree (memory consuming)", "After a scan of each folder"},
      /* 28 */
      {"Property", "Summary", "Error", "Warning", "ComputerName", "UserName", "FileAdded", "FileUpdated",
       "FileDeleted", "FileSkipped", "FileExcluded", "FileInfo", "FolderCreated", "FolderRemoved",
       "FolderScanned", "FolderSkipped", "FolderExcluded"},
      /* 29 */
      {"Property", "Summary", "Error", "Warning", "Computer Name", "User Name", "Added", "Updated", "Deleted",
       "Skipped", "Excluded", "File Info", "Created", "Removed", "Scanned", "Skipped", "Excluded"},
      /* 30 */ {"TimeSize", "CRC32"},
      /* 31 */ {"Time & Size", "CRC32"},
      /* 32 */
      {"UseIntermediateFile", "ValidateFile", "SetFileReadonly", "FileSecurityAttributes",
       "FolderSecurityAttributes", "FolderCreationTime", "FolderModificationTime"},
      /* 33 */
      {"Use intermediate file while copying", "Validate file after copying",
       "Set file read-only after copying", "Transfer file Security Attributes (DACL) (not for Win9x/Me)",
       "Transfer folder Security Attributes (DACL) (not for Win9x/Me)",
       "Transfer folder creation time (not for Win9x/Me)",
       "Transfer folder modification time (not for Win9x/Me)"},
      /* 34 */ {"Highest", "AboveNormal", "Normal", "BelowNowmal", "Lowest", "Idle"},
      /* 35 */ {"Highest", "Above Normal", "Normal", "Below Normal", "Lowest", "Idle"},
      /* 36 */ {"RelativePath", "PreservePath"},
      /* 37 */ {"Relative Path", "Preserve Path"},
      /* 38 */ {"DeletionFolder", "RecycleBin"},
      /* 39 */ {"Deletion Folder", "Recycle Bin (for local files)"},
      /* 40 */ {"DeletionFolder", "OwnFolder"},
      /* 41 */ {"Deletion Folder", "Own Folder"},
      /* 42 */ {"PreProcess", "PostProcess"},
      /* 43 */ {"Pre-Sync Process", "Post-Sync Process"},
      /* 44 */ {"Errors", "Warnings", "EachRun", "NoErrors", "NoErrorsAndWarnings"},
      /* 45 */
      {"On Errors", "On Errors or Warnings", "After Each Run", "No Errors", "No Errors and Warnings"},
      /* 46 */ {"Normal", "Editing", "Waiting", "Running", "Paused"},
      /* 47 */ {"Idle", "Editing", "Waiting", "Running", "Paused"},
      /* 48 */ {"Added", "Updated", "Deleted", "Skipped", "Excluded", "Total", "Pending"},
      /* 49 */ {"Info", "Error", "Warning"},
      /* 50 */ {"Name", "Last Run", "Result", "Frequency", "Next Launch", "Status"},
      /* 51 */ {"NotRun", "OnDemand", "OnSchedule"},
      /* 52 */ {"Not yet run", "On Demand", "On Schedule"},
      /* 53 */ {"NotStopped", "Canceled", "Abort", "TimeLimit", "Finish"},
      /* 54 */ {"N/A", "Canceled", "Abort", "Abort (Time Limit)", "Finish"},
      /* 55 */ {"Run", "RunAlone", "Simulate", "SimulateAlone", "Stop"},
  }};
  return tables;
}

}  // namespace

// The returned reference stays valid for the life of the program, because it points into the
// static array.
const std::vector<std::string>& VocabularyItems(int table) {
  // Rejecting the number before indexing keeps std::array from being read out of bounds.
  if (table < 0 || table >= vtTableCount) throw std::out_of_range("unknown vocabulary table");
  return Tables()[table];
}

// For example, table 6 ("Include", "Exclude") gives 2.
int VocabularyCount(int table) {
  return static_cast<int>(VocabularyItems(table).size());
}

// The ordinal is checked against the chosen table's own length, because the tables differ in size.
const std::string& EnumToName(int table, int ordinal) {
  const auto& items = VocabularyItems(table);
  if (ordinal < 0 || ordinal >= static_cast<int>(items.size()))
    throw std::out_of_range("ordinal outside vocabulary table");
  return items[ordinal];
}

// The table is searched in order through SameAsciiNoCase, so a name listed twice always gives its
// first index. In table 9, for example, "name" gives 0 and never 1.
int NameToEnum(int table, std::string_view name) {
  const auto& items = VocabularyItems(table);
  for (size_t i = 0; i < items.size(); ++i)
    if (SameAsciiNoCase(items[i], name)) return static_cast<int>(i);
  // An unknown name gives 0, just like a match on the first item, so callers that must tell the
  // two apart use FindVocabularyName.
  return 0;
}

// `ordinal` is written even when the name is not found, and is then 0.
bool FindVocabularyName(int table, std::string_view name, int& ordinal) {
  ordinal = NameToEnum(table, name);
  // This check only matters when NameToEnum returned 0. In table 6, "exclude" gives ordinal 1 and
  // true. "foo" gives ordinal 0, but "Include" does not match it, so the result is false.
  return SameAsciiNoCase(EnumToName(table, ordinal), name);
}

}  // namespace palvero
