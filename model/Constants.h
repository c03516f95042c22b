// The vocabulary: XML and display names of every enumeration of the job
// model, addressed by table number so that job files, the wire and the
// property pages all map the same ordinals to the same names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace palvero {

// Table numbers.
enum VocabularyTableNo : int {
  vtLogFileFilter = 0,
  vtProcessFileFilter = 1,
  vtSyncDetailXml = 2,
  vtSyncDetailDisplay = 3,
  vtPresetBitDisplay = 4,
  vtSyncModeXml = 5,
  vtFilterAction = 6,
  vtFilterKindXml = 7,
  vtFilterKindDisplay = 8,
  vtFilterKindWord = 9,
  vtFileAttribute = 10,
  vtFilterSide = 11,
  vtOldFrequencyXml = 12,
  vtOldFrequencyDisplay = 13,
  vtDayOfWeek = 14,
  vtOldMonthlyKind = 15,
  vtIntervalUnit = 16,
  vtFrequencyKind = 17,
  vtMonthlyRule = 18,
  vtWeekOfMonth = 19,
  vtMonth = 20,
  vtRepeatEnd = 21,
  vtOptionGroupXml = 22,
  vtOptionGroupDisplay = 23,
  vtOperationModeXml = 24,
  vtOperationModeDisplay = 25,
  vtScanStrategyXml = 26,
  vtScanStrategyDisplay = 27,
  vtLogLineTypeXml = 28,
  vtLogLineTypeDisplay = 29,
  vtCompareMethodXml = 30,
  vtCompareMethodDisplay = 31,
  vtTransferFlagXml = 32,
  vtTransferFlagDisplay = 33,
  vtPriorityXml = 34,
  vtPriorityDisplay = 35,
  vtDeletionStructureXml = 36,
  vtDeletionStructureDisplay = 37,
  vtDeletionTargetXml = 38,
  vtDeletionTargetDisplay = 39,
  vtRevisionPlaceXml = 40,
  vtRevisionPlaceDisplay = 41,
  vtProcessKindXml = 42,
  vtProcessKindDisplay = 43,
  vtMailOccasionXml = 44,
  vtMailOccasionDisplay = 45,
  vtJobStatusXml = 46,
  vtJobStatusDisplay = 47,
  vtStatCounter = 48,
  vtMessageKind = 49,
  vtJobTreeColumn = 50,
  vtRunStartXml = 51,
  vtRunStartDisplay = 52,
  vtStopReasonXml = 53,
  vtStopReasonDisplay = 54,
  vtRunCommand = 55,
  vtTableCount = 56
};

// Product words that stand beside the tables.
inline constexpr std::string_view kProductName = "Palvero";
inline constexpr std::string_view kServerName = "Palvero Server";
inline constexpr std::string_view kServiceName = "Palvero Service";

// All items of a table in ordinal order. Throws std::out_of_range for an
// unknown table number.
const std::vector<std::string>& VocabularyItems(int table);
int VocabularyCount(int table);

// Item `ordinal` of `table`; throws std::out_of_range when the ordinal is
// outside the table.
const std::string& EnumToName(int table, int ordinal);

// Index of the first item equal to `name` ignoring the case of A to Z;
// 0 when nothing matches, so unknown names read as the first ordinal.
int NameToEnum(int table, std::string_view name);

// Like NameToEnum, but tells an unknown name apart from the first item:
// true with `ordinal` set when `name` is an item of the table.
bool FindVocabularyName(int table, std::string_view name, int& ordinal);

}  // namespace palvero
