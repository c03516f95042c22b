// Vocabulary: lookups by name ignore the case of A to Z and fall back to the
// first ordinal; names by ordinal are exact and range-checked.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/Constants.h"

namespace palvero {
namespace {

// One lookup row: the table index, the name looked up, and the ordinal it must give.
struct NameCase {
  int table;
  std::string name;
  int expected;
};

// Names must match whole, ignoring only A–Z case: no trimming, and non-ASCII letters match
// exactly. An unknown name gives 0, the same as the first item, so a 0 result cannot tell a miss
// from a hit. A name listed twice gives its first ordinal.
TEST(ConstantsTest, NameToEnumIgnoresCaseAndFallsBackToFirst) {
  const std::vector<NameCase> cases = {
      {vtJobStatusXml, "running", 3},
      {vtJobStatusXml, "RUNNING", 3},
      {vtJobStatusXml, "Stopped", 0},
      {vtJobStatusXml, "", 0},
      {vtJobStatusXml, " Running", 0},  // no trimming
      {vtJobStatusXml, "Running ", 0},
      {vtFilterKindWord, "name", 0},  // the first of two equal items
      {vtFilterKindWord, "ATTRIBUTE", 4},
      {vtPriorityXml, "belownowmal", 3},
      {vtPriorityXml, "BelowNormal", 0},  // the display spelling is not an XML name
      {vtDayOfWeek, "thur", 3},
      {vtDayOfWeek, "Thu", 0},
      {vtSyncModeXml, "ADVBIDIRECTIONAL", 2},
      {vtCompareMethodDisplay, "time & size", 0},
      {vtCompareMethodDisplay, "crc32", 1},
      {vtLogLineTypeDisplay, "skipped", 9},  // files and folders both say "Skipped"
      {vtWeekOfMonth, "LAST", 4},
      {vtStopReasonDisplay, "abort (time limit)", 3},
      {vtRunCommand, "simulatealone", 3},
      // Only A to Z fold: a non-ASCII letter must match exactly.
      {vtMonth, "M\xC3\xA4r", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NameToEnum(c.table, c.name), c.expected) << c.table << " " << c.name;
}

struct OrdinalCase {
  int table;
  int ordinal;
  std::string expected;
};

// The stored text comes back unaltered, including pipe-separated file filters and an empty item.
TEST(ConstantsTest, EnumToNameGivesTheExactItem) {
  const std::vector<OrdinalCase> cases = {
      {vtPriorityXml, 3, "BelowNowmal"},
      {vtPriorityDisplay, 3, "Below Normal"},
      {vtLogFileFilter, 0, "Log files (*.log)|*.log|All files (*.*)|*.*"},
      {vtLogFileFilter, 1, "log"},
      {vtProcessFileFilter, 0,
       "Program Files (*.exe;*.com;*.bat;*.cmd)|*.exe;*.com;*.bat;*.cmd|All Files (*.*)|*.*"},
      {vtProcessFileFilter, 1, ""},
      {vtJobStatusDisplay, 0, "Idle"},
      {vtStopReasonDisplay, 0, "N/A"},
      {vtCompareMethodDisplay, 0, "Time & Size"},
      {vtScanStrategyDisplay, 0, "After a full scan of directory tree (memory consuming)"},
      {vtTransferFlagDisplay, 3, "Transfer file Security Attributes (DACL) (not for Win9x/Me)"},
      {vtDeletionTargetDisplay, 1, "Recycle Bin (for local files)"},
      {vtMailOccasionXml, 4, "NoErrorsAndWarnings"},
      {vtLogLineTypeXml, 16, "FolderExcluded"},
      {vtMessageKind, 2, "Warning"},
      {vtRunStartDisplay, 0, "Not yet run"},
      {vtJobTreeColumn, 4, "Next Launch"},
      {vtMonth, 11, "Dec"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EnumToName(c.table, c.ordinal), c.expected) << c.table << "/" << c.ordinal;
}

TEST(ConstantsTest, EveryTableHasItsNumberOfItems) {
  // The counts are listed in table-index order. Entries missing from this array are
  // zero-initialised and fail, so a new table needs its count added here.
  const int counts[vtTableCount] = {
      2,  2,  3, 3, 5, 4, 2, 5, 5, 5, 4, 3, 7, 7, 7, 4, 3, 4, 2, 5, 12, 2, 9, 9, 2, 2, 2, 2,
      17, 17, 2, 2, 7, 7, 6, 6, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5, 5, 5, 7,  3, 6, 3, 3, 5, 5, 5,
  };
  for (int table = 0; table < vtTableCount; ++table)
    EXPECT_EQ(VocabularyCount(table), counts[table]) << table;
}

// The round trip holds up to duplicates. For a repeated name, NameToEnum returns the earliest
// equal ordinal, so that ordinal is the one expected.
TEST(ConstantsTest, EveryNameReadsBackAsItsFirstOccurrence) {
  for (int table = 0; table < vtTableCount; ++table) {
    const auto& items = VocabularyItems(table);
    for (int ordinal = 0; ordinal < static_cast<int>(items.size()); ++ordinal) {
      int first = ordinal;
      for (int earlier = 0; earlier < ordinal; ++earlier)
        if (items[earlier] == items[ordinal]) {
          first = earlier;
          break;
        }
      EXPECT_EQ(NameToEnum(table, EnumToName(table, ordinal)), first) << table << "/" << ordinal;
    }
  }
}

TEST(ConstantsTest, XmlNamesAreUsableAsElementNames) {
  // Flag sets are written as one empty element per flag, named by the flag.
  for (int table : {vtSyncDetailXml, vtSyncModeXml, vtFilterKindXml, vtOptionGroupXml, vtLogLineTypeXml,
                    vtTransferFlagXml, vtJobStatusXml, vtStatCounter, vtDayOfWeek, vtMonth})
    for (const std::string& name : VocabularyItems(table)) {
      ASSERT_FALSE(name.empty()) << table;
      // The first character must be a letter and the rest only ASCII letters and digits, since a
      // blank, "&" or other symbol cannot form an element name.
      EXPECT_TRUE(isalpha(static_cast<unsigned char>(name[0]))) << table << " " << name;
      EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                std::string::npos)
          << table << " " << name;
    }
}

// Both the ordinal and the table index are range-checked: 5 and -1 lie outside vtJobStatusXml's
// items, and -1 and vtTableCount are not tables. NameToEnum checks the table index too.
TEST(ConstantsTest, OutOfRangeIsAnError) {
  EXPECT_THROW(EnumToName(vtJobStatusXml, 5), std::out_of_range);
  EXPECT_THROW(EnumToName(vtJobStatusXml, -1), std::out_of_range);
  EXPECT_THROW(EnumToName(-1, 0), std::out_of_range);
  EXPECT_THROW(EnumToName(vtTableCount, 0), std::out_of_range);
  EXPECT_THROW(NameToEnum(vtTableCount, "x"), std::out_of_range);
}

}  // namespace
}  // namespace palvero
