// Tests of placeholder expansion: the expansion algorithm with its failure
// cases, every variable of the table, and the date variables against the
// clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "model/CommonFunc.h"
#include "model/DateTime.h"
#include "model/PathVar.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// True only for non-empty text made solely of decimal digits, so an empty date fails the check.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(PathVarExpand, JobNameAndDate) {
  TPathParser parser("Daily", "/srv/jobs");
  TDateTime before = Now();
  std::string result;
  ASSERT_TRUE(parser.Expand("/backup/<JobName>/<Date>", result));
  TDateTime after = Now();
  // "/backup/Daily/" is 14 characters (8 for "/backup/", 5 for "Daily", 1 for the slash), so
  // everything from index 14 on is the expanded <Date>.
  ASSERT_EQ(result.substr(0, 14), "/backup/Daily/");
  std::string date = result.substr(14);
  EXPECT_EQ(date.size(), 8u);
  EXPECT_TRUE(AllDigits(date));
  // The date is the one of the moment of expansion (midnight may pass).
  std::string expectedBefore, expectedAfter;
  // ResolveVariableAt computes the variable for a given moment, so it gives the reference value
  // for the two clock readings that bracket the expansion.
  parser.ResolveVariableAt("Date", before, expectedBefore);
  parser.ResolveVariableAt("Date", after, expectedAfter);
  EXPECT_TRUE(date == expectedBefore || date == expectedAfter) << date;
}

TEST(PathVarExpand, BackslashTextKeepsItsForm) {
  TPathParser parser("Daily", "/srv/jobs");
  std::string result;
  // Backslashes are plain text to the expander; only the placeholders change, and each separator
  // keeps its written form.
  ASSERT_TRUE(parser.Expand("D:\\Backup\\<JobName>\\<Year>", result));
  EXPECT_EQ(result.rfind("D:\\Backup\\Daily\\", 0), 0u) << result;
  // The expanded <Year> must add exactly 4 characters after the prefix.
  EXPECT_EQ(result.size(), std::string("D:\\Backup\\Daily\\").size() + 4);
}

TEST(PathVarExpand, SuccessTable) {
  TPathParser parser("Daily", "/srv/jobs/Team");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"<jobname>", "Daily"},  // names without letter case
      {"<JOBPATH>/log.txt", "/srv/jobs/Team/log.txt"},
      {"<JobName><JobName>", "DailyDaily"},
      {"a<JobName>b<JobPath>c", "aDailyb/srv/jobs/Teamc"},
  };
  for (const Case& c : cases) {
    // Starting from "stale" proves Expand replaces the result instead of appending, even for the
    // empty input.
    std::string result = "stale";
    EXPECT_TRUE(parser.Expand(c.text, result)) << c.text;
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST(PathVarExpand, FailureTableEmptiesResult) {
  TPathParser parser("Daily", "/srv/jobs");
  const char* cases[] = {
      "/a>b<JobName>",    // ">" before the first "<"
      "/a/<NoSuchName>",  // unknown name
      "/a/<JobName",      // single "<"
      "/a/JobName>",      // single ">"
      "<JobName>/x<",     // lone "<" after a good placeholder
      "<JobName>>",       // ">" left over
      "<>",               // empty name
      "<Job<Name>",       // the name would hold a "<"
  };
  for (const char* text : cases) {
    // A failed expansion must leave the result empty, not partly expanded and not the old "stale"
    // text.
    std::string result = "stale";
    EXPECT_FALSE(parser.Expand(text, result)) << text;
    EXPECT_EQ(result, "") << text;
  }
}

TEST(PathVarResolve, EveryVariableIsKnown) {
  TPathParser parser("J", "/p");
  const char* names[] = {"JobName",       "JobPath",      "ComputerName", "UserName",     "Date",
                         "Time",          "Year",         "Month",        "Day",          "Hour",
                         "Minute",        "Second",       "DayOfWeek",    "DayOfTheWeek", "DayOfYear",
                         "ShortDate",     "LongDate",     "ShortTime",    "LongTime",     "ShortMonthName",
                         "LongMonthName", "ShortDayName", "LongDayName"};
  // The public list offers them in the editors' order.
  ASSERT_EQ(kPathVariables.size(), std::size(names));
  // Compared index by index, so a reordered list fails even when every name is present.
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(kPathVariables[i], names[i]) << i;
  for (const char* name : names) {
    std::string value = "stale";
    EXPECT_TRUE(parser.ResolveVariable(name, value)) << name;
    // The upper-case spelling must resolve as well, since names are matched without letter case.
    EXPECT_TRUE(parser.ResolveVariable(UpperCaseText(name), value)) << name;
  }
  std::string value = "stale";
  // An unknown name fails and also clears the value that held "stale".
  EXPECT_FALSE(parser.ResolveVariable("Weekday", value));
  EXPECT_EQ(value, "");
}

TEST(PathVarResolve, NumericDateVariablesAtFixedMoment) {
  TPathParser parser("J", "/p");
  // Thursday, 29 February 2024, 07:05:09.
  TDateTime moment = EncodeDateTime(2024, 2, 29, 7, 5, 9);
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Date", "20240229"}, {"Time", "070509"},    {"Year", "2024"},    {"Month", "02"},
      {"Day", "29"},        {"Hour", "07"},        {"Minute", "05"},    {"Second", "09"},
      {"DayOfWeek", "5"},   {"DayOfTheWeek", "4"}, {"DayOfYear", "60"},
  };
  for (const Case& c : cases) {
    std::string value;
    ASSERT_TRUE(parser.ResolveVariableAt(c.name, moment, value)) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

TEST(PathVarResolve, LocaleVariablesAreValidFileNames) {
  TPathParser parser("J", "/p");
  TDateTime moment = EncodeDateTime(2024, 12, 31, 23, 59, 58);
  for (const char* name : {"ShortDate", "LongDate", "ShortTime", "LongTime"}) {
    std::string value;
    ASSERT_TRUE(parser.ResolveVariableAt(name, moment, value)) << name;
    EXPECT_FALSE(value.empty()) << name;
    // Equality with MakeValidFileName shows the formatted text holds nothing that function would
    // change, so it can stand in a path as it is.
    EXPECT_EQ(value, MakeValidFileName(value)) << name << ": " << value;
  }
  std::string shortTime, longTime, year;
  parser.ResolveVariableAt("ShortTime", moment, shortTime);
  parser.ResolveVariableAt("LongTime", moment, longTime);
  // The variable named year receives LongDate; the check below looks for the year inside that long
  // date.
  parser.ResolveVariableAt("LongDate", moment, year);
  EXPECT_NE(longTime.find("58"), std::string::npos) << longTime;    // seconds shown
  EXPECT_EQ(shortTime.find("58"), std::string::npos) << shortTime;  // and left out
  EXPECT_NE(year.find("2024"), std::string::npos) << year;
  // The name variables are only checked for being non-empty, not compared to fixed text.
  for (const char* name : {"ShortMonthName", "LongMonthName", "ShortDayName", "LongDayName"}) {
    std::string value;
    ASSERT_TRUE(parser.ResolveVariableAt(name, moment, value)) << name;
    EXPECT_FALSE(value.empty()) << name;
  }
}

TEST(PathVarResolve, DateVariablesFollowTheClockInAnyZone) {
  // Zones far from UTC on both sides make the local date and hour differ from UTC for most of the
  // day, so a value read in the wrong zone would fail.
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Adak"}) {
    test::ScopedTimeZone tz(zone);
    // tzset makes the C library reread the zone that ScopedTimeZone has just set before any clock
    // reading.
    tzset();
    TPathParser parser("J", "/p");
    // At most three attempts; if the hour turns over during every one, no value is compared for
    // that zone.
    for (int attempt = 0; attempt < 3; ++attempt) {
      DateTimeParts before = DecodeDateTime(Now());
      std::string year, month, day, hour;
      ASSERT_TRUE(parser.ResolveVariable("Year", year));
      ASSERT_TRUE(parser.ResolveVariable("Month", month));
      ASSERT_TRUE(parser.ResolveVariable("Day", day));
      ASSERT_TRUE(parser.ResolveVariable("Hour", hour));
      DateTimeParts after = DecodeDateTime(Now());
      // Retry when the hour turned over while reading.
      if (before.hour != after.hour) continue;
      EXPECT_EQ(TextToInt(year, 0), after.year) << zone;
      EXPECT_EQ(TextToInt(month, 0), after.month) << zone;
      EXPECT_EQ(TextToInt(day, 0), after.day) << zone;
      // Hour passes -1 instead of 0 as the second argument because 0 is a real hour, while year,
      // month and day are never 0.
      EXPECT_EQ(TextToInt(hour, -1), after.hour) << zone;
      break;
    }
  }
  // Rereads the zone setting once the last scoped zone is gone, so later tests do not use the last
  // zone's data.
  tzset();
}

TEST(PathVarResolve, ComputerAndUserName) {
  TPathParser parser("J", "/p");
  char host[256] = {};
  // Passing one byte less than the buffer keeps its zero-filled last byte, so the name stays
  // terminated even if it is cut short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string value;
  ASSERT_TRUE(parser.ResolveVariable("ComputerName", value));
  EXPECT_EQ(value, host);
  ASSERT_TRUE(parser.ResolveVariable("UserName", value));
  EXPECT_FALSE(value.empty());
  // The resolved value must be exactly what UserNameText returns.
  EXPECT_EQ(value, UserNameText());
}

}  // namespace
}  // namespace palvero
