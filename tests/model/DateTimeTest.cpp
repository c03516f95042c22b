// Date-time values: encoding and decoding, calendar arithmetic, the text
// forms, and conversions between local values and file-system times in real
// time zones, across daylight-saving changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "model/DateTime.h"
#include "model/FileInfo.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// Calendar and clock parts in the order EncodeDateTime takes them, with the millisecond last.
struct Parts {
  int year, month, day, hour, minute, second, millisecond;
};

TDateTime Encode(const Parts& p) {
  return EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

// Zero-padded text, used in failure labels and to compare every decoded part in one expectation.
std::string Describe(const Parts& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                p.minute, p.second, p.millisecond);
  return text;
}

// timegm reads the parts as UTC whatever zone ScopedTimeZone has set, so these moments stay fixed.
// tm_year counts from 1900 and tm_mon from 0.
std::timespec Utc(int year, int month, int day, int hour, int minute, int second, long nanoseconds = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return std::timespec{timegm(&t), nanoseconds};
}

// Day serials count from 1899-12-30 as 0, and the fraction is the time of day. For example,
// 1900-01-01 is 2, and 2007-12-31 12:00 is 39447 plus 0.5.
TEST(DateTimeTest, KnownDaySerials) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569);
  EXPECT_EQ(EncodeDate(2007, 12, 31), 39447);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDateTime(2007, 12, 31, 12, 0, 0), 39447.5);
  EXPECT_EQ(EncodeTime(6, 0, 0), 0.25);
}

// Each row breaks one part: month, day, a 29 February outside a leap year (1900 is a century year,
// not divisible by 400), year outside 1 to 9999, or hour, minute, second or millisecond out of
// range. Each encodes as 0, the same value as 1899-12-30 00:00.
TEST(DateTimeTest, InvalidPartsEncodeAsZero) {
  const std::vector<Parts> invalid = {
      {2007, 13, 1, 0, 0, 0, 0},   {2007, 0, 1, 0, 0, 0, 0},  {2007, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0},   {2007, 4, 31, 0, 0, 0, 0}, {2007, 1, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},       {10000, 1, 1, 0, 0, 0, 0}, {2007, 1, 1, 24, 0, 0, 0},
      {2007, 1, 1, 0, 60, 0, 0},   {2007, 1, 1, 0, 0, 60, 0}, {2007, 1, 1, -1, 0, 0, 0},
      {2007, 1, 1, 0, 0, 0, 1000}, {2007, 1, 1, 0, 0, 0, -1},
  };
  for (const Parts& p : invalid) EXPECT_EQ(Encode(p), 0) << Describe(p);
  EXPECT_NE(EncodeDate(2000, 2, 29), 0) << "2000 is a leap year";
  EXPECT_EQ(EncodeTime(0, 0, 0, 1000), 0);
}

// The values span the whole range, including the first and last representable days and moments
// before day 0, which have negative serials.
TEST(DateTimeTest, DecodeReturnsTheEncodedParts) {
  const std::vector<Parts> values = {
      {1899, 12, 30, 0, 0, 0, 0}, {2007, 12, 31, 23, 59, 59, 999}, {2008, 2, 29, 12, 30, 15, 500},
      {1, 1, 1, 0, 0, 0, 0},      {9999, 12, 31, 23, 59, 59, 999}, {1899, 12, 29, 6, 0, 0, 0},
      {1800, 3, 1, 18, 45, 1, 1}, {2038, 1, 19, 3, 14, 8, 0},      {1970, 1, 1, 0, 0, 0, 1},
  };
  for (const Parts& p : values) {
    const DateTimeParts d = DecodeDateTime(Encode(p));
    EXPECT_EQ(Describe({d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond}), Describe(p));
  }
}

// DayOfTheWeek counts Monday as 1 and Sunday as 7, while DayOfWeek counts Sunday as 1 and Saturday
// as 7. Day 0 was a Saturday.
TEST(DateTimeTest, WeekdaysAndDayOfYear) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(1899, 12, 30)), 6);                // Saturday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 1, 1)), 1);                  // Monday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 1, 7)), 7);                  // Sunday
  // A negative serial whose time part is late in the day still gives Sunday, so the time part does
  // not shift the weekday.
  EXPECT_EQ(DayOfTheWeek(EncodeDateTime(1899, 12, 24, 23, 0, 0)), 7);  // before day 0
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 6)), 7);
  // 2008 is a leap year, so 31 December is day 366. In 2007, 1 March is day 31 + 28 + 1 = 60.
  EXPECT_EQ(DayOfTheYear(EncodeDateTime(2008, 12, 31, 23, 0, 0)), 366);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2007, 3, 1)), 60);
  EXPECT_EQ(DateOf(EncodeDateTime(2007, 12, 31, 23, 59, 59)), EncodeDate(2007, 12, 31));
  // A moment before day 0 still splits into date -1 and a non-negative time of 0.25, which is six
  // hours.
  EXPECT_EQ(DateOf(EncodeDateTime(1899, 12, 29, 6, 0, 0)), -1);
  EXPECT_NEAR(TimeOf(EncodeDateTime(1899, 12, 29, 6, 0, 0)), 0.25, 1e-9);
}

struct MonthCase {
  Parts from;
  int months;
  Parts expected;
};

// The day is clamped to the end of the target month: 31 January plus one month gives 29 February
// in 2008 and 28 February in 2007. Thirteen months back from January 2008 gives December 2006. The
// time part is kept.
TEST(DateTimeTest, IncMonthClampsTheDayAndKeepsTheTime) {
  const std::vector<MonthCase> cases = {
      {{2008, 1, 31, 10, 20, 30, 0}, 1, {2008, 2, 29, 10, 20, 30, 0}},
      {{2007, 1, 31, 0, 0, 0, 0}, 1, {2007, 2, 28, 0, 0, 0, 0}},
      {{2008, 3, 31, 0, 0, 0, 0}, -1, {2008, 2, 29, 0, 0, 0, 0}},
      {{2008, 12, 15, 23, 59, 59, 0}, 1, {2009, 1, 15, 23, 59, 59, 0}},
      {{2008, 1, 15, 0, 0, 0, 0}, -13, {2006, 12, 15, 0, 0, 0, 0}},
      {{2008, 5, 31, 0, 0, 0, 0}, 0, {2008, 5, 31, 0, 0, 0, 0}},
      {{2008, 5, 31, 0, 0, 0, 0}, 24, {2010, 5, 31, 0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IncMonth(Encode(c.from), c.months), Encode(c.expected)) << Describe(c.from);
}

// 10000 minutes are 6 days, 22 hours and 40 minutes, so both the stepped and the single increment
// must land exactly on 7 January 22:40 with no rounding error.
TEST(DateTimeTest, WholeUnitArithmeticHasNoDrift) {
  const TDateTime start = EncodeDateTime(2008, 1, 1, 0, 0, 0);
  TDateTime stepped = start;
  for (int i = 0; i < 10000; ++i) stepped = IncMinute(stepped, 1);
  EXPECT_EQ(stepped, IncMinute(start, 10000));
  EXPECT_EQ(stepped, EncodeDateTime(2008, 1, 7, 22, 40, 0));
  EXPECT_EQ(IncMinute(start, 1440), IncDay(start, 1));
  EXPECT_EQ(IncHour(start, -24), EncodeDate(2007, 12, 31));
  EXPECT_EQ(IncDay(start, 366), EncodeDate(2009, 1, 1));

  const TDateTime a = EncodeDateTime(2008, 1, 1, 10, 0, 0);
  EXPECT_EQ(MinutesBetween(a, EncodeDateTime(2008, 1, 1, 10, 1, 0)), 1);
  EXPECT_EQ(MinutesBetween(EncodeDateTime(2008, 1, 1, 10, 1, 0), a), -1);
  // 59.999 seconds is short of a minute, so no whole minute lies between the two values.
  EXPECT_EQ(MinutesBetween(a, EncodeDateTime(2008, 1, 1, 10, 0, 59, 999)), 0);
  // One day plus one second: 86400 + 1.
  EXPECT_EQ(SecondsBetween(a, EncodeDateTime(2008, 1, 2, 10, 0, 1)), 86401);
}

TEST(DateTimeTest, TextForms) {
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2008, 1, 2, 3, 4, 5)), "01/02/2008 03:04:05");
  EXPECT_EQ(DateTimeToText(0), "12/30/1899 00:00:00");
  // Milliseconds are cut, never rounded into the next day.
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2007, 12, 31, 23, 59, 59, 999)), "12/31/2007 23:59:59");
  EXPECT_EQ(DateToText(EncodeDateTime(2007, 12, 31, 23, 59, 59, 999)), "12/31/2007");
  EXPECT_EQ(DateTimeToText(EncodeDateTime(9999, 12, 31, 0, 0, 0)), "12/31/9999 00:00:00");

  EXPECT_EQ(TextToDateTime("12/31/2007 23:59:00"), EncodeDateTime(2007, 12, 31, 23, 59, 0));
  // Leading blanks and other separators are accepted. The order stays month, day, year, so
  // 7.4.2010 is 4 July.
  EXPECT_EQ(TextToDateTime("  7.4.2010, 8h 9m 10s"), EncodeDateTime(2010, 7, 4, 8, 9, 10));
  // A month of 13, a missing seconds field and an oversized number each give 0. TextToDate reads
  // only the date part and rejects the year-first form.
  EXPECT_EQ(TextToDateTime("13/45/2007 10:00:00"), 0);
  EXPECT_EQ(TextToDateTime("12/31/2007 10:00"), 0);
  EXPECT_EQ(TextToDateTime("99999999999999/1/2007 10:00:00"), 0) << "huge numbers do not overflow";
  EXPECT_EQ(TextToDate("12/31/2007 23:59:00"), EncodeDate(2007, 12, 31));
  EXPECT_EQ(TextToDate("2007-12-31"), 0);
  EXPECT_EQ(TextToDate("12/31"), 0);
  EXPECT_EQ(TextToDate(""), 0);
}

// The zone name, a fixed UTC moment, the local wall time expected in that zone, and whether that
// wall time is ambiguous.
struct ZoneCase {
  const char* zone;
  std::timespec moment;
  Parts local;
  bool ambiguous;  // the local time occurs twice (the hour repeated in autumn)
};

// Berlin is UTC+1 in winter and UTC+2 in summer. Its clocks jump from 02:00 to 03:00 at 01:00 UTC
// in spring and fall back at 01:00 UTC in autumn. New York is UTC-5 and UTC-4, changing at 07:00
// UTC in spring and 06:00 UTC in autumn.
TEST(DateTimeTest, LocalValuesFollowTheZoneAcrossDaylightSavingChanges) {
  const std::vector<ZoneCase> cases = {
      {"Europe/Berlin", Utc(2021, 1, 15, 12, 0, 0), {2021, 1, 15, 13, 0, 0, 0}, false},
      {"Europe/Berlin", Utc(2021, 7, 1, 12, 0, 0), {2021, 7, 1, 14, 0, 0, 0}, false},
      {"Europe/Berlin", Utc(2021, 3, 28, 0, 59, 59), {2021, 3, 28, 1, 59, 59, 0}, false},
      {"Europe/Berlin", Utc(2021, 3, 28, 1, 0, 0), {2021, 3, 28, 3, 0, 0, 0}, false},
      {"Europe/Berlin", Utc(2021, 10, 31, 0, 30, 0), {2021, 10, 31, 2, 30, 0, 0}, true},
      {"Europe/Berlin", Utc(2021, 10, 31, 1, 30, 0), {2021, 10, 31, 2, 30, 0, 0}, true},
      {"Europe/Berlin", Utc(2021, 10, 31, 2, 0, 0), {2021, 10, 31, 3, 0, 0, 0}, false},
      {"America/New_York", Utc(2021, 3, 14, 6, 59, 59), {2021, 3, 14, 1, 59, 59, 0}, false},
      {"America/New_York", Utc(2021, 3, 14, 7, 0, 0), {2021, 3, 14, 3, 0, 0, 0}, false},
      {"America/New_York", Utc(2021, 11, 7, 5, 30, 0), {2021, 11, 7, 1, 30, 0, 0}, true},
      {"America/New_York", Utc(2021, 11, 7, 6, 30, 0), {2021, 11, 7, 1, 30, 0, 0}, true},
      {"America/New_York", Utc(2021, 11, 7, 7, 0, 0), {2021, 11, 7, 2, 0, 0, 0}, false},
      {"America/New_York", Utc(2022, 1, 1, 3, 0, 0, 250000000), {2021, 12, 31, 22, 0, 0, 250}, false},
  };
  for (const auto& c : cases) {
    // The zone object lives for one loop iteration, so each case is converted in its own zone.
    test::ScopedTimeZone zone(c.zone);
    const std::string label = std::string(c.zone) + " " + Describe(c.local);
    EXPECT_EQ(FromUnixTime(c.moment), Encode(c.local)) << label;
    const std::timespec back = ToUnixTime(Encode(c.local));
    // Sub-second parts must survive both ways; the last case carries 250000000 ns as 250 ms.
    EXPECT_EQ(back.tv_nsec, c.moment.tv_nsec) << label;
    // A repeated wall time may map back to either of its two moments, which are one hour apart, so
    // a difference of 0 or ±3600 seconds is accepted.
    if (c.ambiguous) {
      const long long diff = static_cast<long long>(back.tv_sec) - c.moment.tv_sec;
      EXPECT_TRUE(diff == 0 || diff == 3600 || diff == -3600) << label << " got " << back.tv_sec;
    } else {
      EXPECT_EQ(back.tv_sec, c.moment.tv_sec) << label;
    }
  }
}

TEST(DateTimeTest, LocalTimeInsideTheSpringGapMapsNearby) {
  test::ScopedTimeZone zone("Europe/Berlin");
  // 02:30 does not exist on that day; the moment must still be a sensible
  // one around the change, never an error value.
  const std::timespec moment = ToUnixTime(EncodeDateTime(2021, 3, 28, 2, 30, 0));
  // Read with the summer offset, 02:30 is 00:30 UTC; read with the winter offset, it is 01:30 UTC.
  // The window spans both readings.
  EXPECT_GE(moment.tv_sec, Utc(2021, 3, 28, 0, 30, 0).tv_sec);
  EXPECT_LE(moment.tv_sec, Utc(2021, 3, 28, 1, 30, 0).tv_sec);
}

// Now must lie between two wall-clock readings taken around it, both converted to local values in
// the same zone.
TEST(DateTimeTest, NowIsTheCurrentLocalTime) {
  test::ScopedTimeZone zone("America/New_York");
  std::timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const TDateTime now = Now();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_LE(FromUnixTime(before), now);
  EXPECT_GE(FromUnixTime(after), now);
}

TEST(FileTimeTest, StoredFormCountsHundredNanosecondsSince1601) {
  // File times count 100-nanosecond ticks since 1601-01-01. The Unix epoch lies 11644473600
  // seconds later, which is 116444736000000000 ticks.
  EXPECT_EQ(FileTimeFromUnix({0, 0}), 116444736000000000ULL);
  // One second adds 10000000 ticks, and 123456789 ns gives 1234567 ticks; the last 89 ns are cut
  // off.
  EXPECT_EQ(FileTimeFromUnix({1, 123456789}), 116444736000000000ULL + 10000000ULL + 1234567ULL);
  EXPECT_EQ(FileTimeFromUnix({-11644473600LL - 1, 0}), 0u) << "before 1601 clamps to 0";
  const std::timespec back = UnixFromFileTime(116444736000000000ULL + 10000000ULL + 1234567ULL);
  EXPECT_EQ(back.tv_sec, 1);
  // The cut 89 ns do not come back: 1234567 ticks read as 123456700 ns.
  EXPECT_EQ(back.tv_nsec, 123456700);
  const std::timespec early = UnixFromFileTime(0);
  EXPECT_EQ(early.tv_sec, -11644473600LL);
  EXPECT_EQ(early.tv_nsec, 0);
}

// Sandbox supplies WriteFile, which creates the file whose times these tests change.
class FileTimeZoneTest : public test::Sandbox {};

// Each case goes both ways: a modification time set on the file must read back as the expected
// local value, and that local value set on the file must reproduce the exact moment. The
// nanoseconds are multiples of 100, so they survive the 100-nanosecond stored form.
TEST_F(FileTimeZoneTest, FileModificationTimesConvertBothWays) {
  const std::string file = WriteFile("f.txt", "x").string();
  struct Case {
    const char* zone;
    std::timespec moment;
    Parts local;
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", Utc(2021, 3, 28, 0, 59, 59, 120000000), {2021, 3, 28, 1, 59, 59, 120}},
      {"Europe/Berlin", Utc(2021, 3, 28, 1, 0, 1, 0), {2021, 3, 28, 3, 0, 1, 0}},
      {"America/New_York", Utc(2021, 11, 7, 7, 0, 0, 999000000), {2021, 11, 7, 2, 0, 0, 999}},
      {"America/New_York", Utc(2021, 6, 1, 16, 0, 0), {2021, 6, 1, 12, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    test::ScopedTimeZone zone(c.zone);
    const std::string label = std::string(c.zone) + " " + Describe(c.local);
    // File system -> local value, the way a listed entry is shown.
    const std::timespec times[2] = {c.moment, c.moment};
    // The first timespec is the access time and the second the modification time. The flag 0
    // follows symbolic links.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The entry receives the time in the stored 100-nanosecond form, as a listing would, so
    // LocalWriteTime converts from that form.
    const TFileInfo entry("f.txt", 0, 1, FileTimeFromUnix(info.st_mtim));
    EXPECT_EQ(entry.LocalWriteTime(), Encode(c.local)) << label;
    EXPECT_EQ(FileTimeToLocal(info.st_mtim), Encode(c.local)) << label;

    // Local value -> file system, the way a time is set on a file.
    const std::timespec zero[2] = {{0, 0}, {0, 0}};
    // Zeroing the times first ensures that the stat below sees the value set from the local time,
    // not the one left by the previous step.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), zero, 0), 0);
    const std::timespec set[2] = {LocalToFileTime(Encode(c.local)), LocalToFileTime(Encode(c.local))};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), set, 0), 0);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, c.moment.tv_sec) << label;
    EXPECT_EQ(info.st_mtim.tv_nsec, c.moment.tv_nsec) << label;
  }
}

}  // namespace
}  // namespace palvero
