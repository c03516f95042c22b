/*
 * Implements the TDateTime calendar arithmetic on top of the std::chrono civil calendar. Nearly
 * every operation first turns the value into whole milliseconds with DateTimeToMs. It then splits
 * that into days and time of day with FloorDiv, works in integers and converts back once with
 * FromMs, so floating error does not build up across steps. Invalid parts give 0, the "not set"
 * value. Local wall time is mapped to and from moments through localtime_r and mktime, and the
 * text readers pick digit runs out of free text.
 */
#include "model/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace palvero {
namespace {

// Milliseconds per day as a double, so FromMs divides in floating point and DateTimeToMs
// multiplies without integer truncation.
constexpr double kMsPerDay = 86400000.0;

namespace chr = std::chrono;

// Day 0 of TDateTime. Constant, so that other files' static initialisers
// can encode dates safely.
constexpr chr::sys_days kEpoch = chr::year{1899} / chr::December / 30;

// Whole days since the epoch of a civil date (proleptic Gregorian).
constexpr long long DaysOf(const chr::year_month_day& date) {
  // Days are counted from kEpoch, so the epoch is 0 and 1900-01-01 is 2.
  return (chr::sys_days{date} - kEpoch).count();
}
// Inverse of DaysOf; negative counts give dates before the epoch.
chr::year_month_day DateAt(long long days) {
  return chr::year_month_day{kEpoch + chr::days{days}};
}
// The casts to unsigned assume the caller has already checked the parts, as EncodeDate and
// EncodeDateTime do through IsValidDate.
chr::year_month_day Civil(int year, int month, int day) {
  return chr::year{year} / chr::month(static_cast<unsigned>(month)) / chr::day(static_cast<unsigned>(day));
}

// 43200000 ms gives 0.5, noon of the epoch day.
TDateTime FromMs(long long ms) {
  return static_cast<double>(ms) / kMsPerDay;
}

// Rounds toward negative infinity, where C++ division truncates toward zero: FloorDiv(-1,
// 86400000) is 0 - 1 = -1, the day before the epoch, rather than 0.
long long FloorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Digit runs for the lenient readers.
std::vector<int> DigitRuns(std::string_view text, size_t wanted) {
  // Collects up to `wanted` runs of decimal digits, skipping everything else, minus signs
  // included; "12/31/2023" gives 12, 31, 2023.
  std::vector<int> runs;
  size_t i = 0;
  // Stops early at the end of the text, so callers must check how many runs came back.
  while (runs.size() < wanted) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    if (i >= text.size()) break;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Further digits are ignored once the value reaches 100000000, keeping it below nine digits
      // and inside an int.
      if (value < 100000000) value = value * 10 + (text[i] - '0');
      ++i;
    }
    runs.push_back(static_cast<int>(value));
  }
  return runs;
}

}  // namespace

bool IsLeapYear(int year) {
  return chr::year{year}.is_leap();
}

// Returns 0 for a month outside 1 to 12, which makes IsValidDate reject every day of it; February
// 2024 gives 29.
int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const chr::year_month_day_last last{chr::year{year},
                                      chr::month_day_last{chr::month(static_cast<unsigned>(month))}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// Years are limited to 1 through 9999.
bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

// A valid date that is the epoch itself also encodes as 0.
TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return 0;
  return static_cast<double>(DaysOf(Civil(year, month, day)));
}

// Gives only the fraction of a day: 12:00:00 is 0.5 and midnight is 0.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return 0;
  return FromMs(((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

// Date and time are added as integer milliseconds before the single division, so the two parts are
// rounded together once.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  if (!IsValidDate(year, month, day)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return 0;
  const long long days = DaysOf(Civil(year, month, day));
  return FromMs(days * 86400000LL + ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

// Rounds to the nearest millisecond: 0.5 gives 43200000.
long long DateTimeToMs(TDateTime value) {
  return std::llround(value * kMsPerDay);
}

// FloorDiv keeps the remainder non-negative for values before the epoch: -0.25 gives -21600000 ms,
// day -1 and a rest of 64800000 ms, so 1899-12-29 18:00.
DateTimeParts DecodeDateTime(TDateTime value) {
  const long long ms = DateTimeToMs(value);
  const long long days = FloorDiv(ms, 86400000LL);
  long long rest = ms - days * 86400000LL;
  DateTimeParts parts;
  const chr::year_month_day date = DateAt(days);
  parts.year = static_cast<int>(date.year());
  parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
  // The rest lies in [0, 86400000), so the hour comes out 0 to 23.
  parts.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  parts.second = static_cast<int>(rest % 60);
  rest /= 60;
  parts.minute = static_cast<int>(rest % 60);
  parts.hour = static_cast<int>(rest / 60);
  return parts;
}

// Floors rather than truncates, so -0.25 gives -1.0.
TDateTime DateOf(TDateTime value) {
  return static_cast<double>(FloorDiv(DateTimeToMs(value), 86400000LL));
}
TDateTime TimeOf(TDateTime value) {
  return value - DateOf(value);
}

// ISO encoding, 1 for Monday through 7 for Sunday; the epoch day, a Saturday, gives 6.
int DayOfTheWeek(TDateTime value) {
  const chr::weekday weekday{kEpoch + chr::days{FloorDiv(DateTimeToMs(value), 86400000LL)}};
  return static_cast<int>(weekday.iso_encoding());
}

// Shifts ISO numbering to Sunday first: Sunday 7 % 7 + 1 = 1, Monday 2, Saturday 7.
int DayOfWeek(TDateTime value) {
  return DayOfTheWeek(value) % 7 + 1;
}

// Counts from the first of January of the same year: 1 January gives 1 and 31 December of a leap
// year gives 366.
int DayOfTheYear(TDateTime value) {
  const long long days = FloorDiv(DateTimeToMs(value), 86400000LL);
  const chr::year_month_day date = DateAt(days);
  return static_cast<int>(days - DaysOf(date.year() / chr::January / 1)) + 1;
}

// The step is applied to integer milliseconds, so repeated small steps do not drift.
TDateTime IncMinute(TDateTime value, long long minutes) {
  return FromMs(DateTimeToMs(value) + minutes * 60000LL);
}
TDateTime IncHour(TDateTime value, long long hours) {
  return IncMinute(value, hours * 60);
}
// Adds exact 24-hour days of wall time, so the time of day stays the same.
TDateTime IncDay(TDateTime value, long long days) {
  return FromMs(DateTimeToMs(value) + days * 86400000LL);
}

// Moves the calendar date by whole months and puts the original time of day back; 31 January plus
// one month becomes the last day of February.
TDateTime IncMonth(TDateTime value, int months) {
  const long long ms = DateTimeToMs(value);
  const long long days = FloorDiv(ms, 86400000LL);
  chr::year_month_day date = DateAt(days) + chr::months{months};
  // The 31st of a shorter month becomes its last day.
  if (!date.ok()) date = date.year() / date.month() / chr::last;
  // A result outside years 1 to 9999 gives 0.
  if (date.year() < chr::year{1} || date.year() > chr::year{9999}) return 0;
  return FromMs(DaysOf(date) * 86400000LL + (ms - days * 86400000LL));
}

// Integer division truncates toward zero: 90 s is 1 minute and -90 s is -1.
long long MinutesBetween(TDateTime from, TDateTime to) {
  return (DateTimeToMs(to) - DateTimeToMs(from)) / 60000LL;
}
long long SecondsBetween(TDateTime from, TDateTime to) {
  return (DateTimeToMs(to) - DateTimeToMs(from)) / 1000LL;
}

// Reads the real-time clock and maps it to local wall time through FromUnixTime.
TDateTime Now() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromUnixTime(now);
}

// localtime_r breaks the seconds into local fields; the sub-second part is truncated to whole
// milliseconds.
TDateTime FromUnixTime(const std::timespec& moment) {
  std::tm local{};
  const std::time_t seconds = moment.tv_sec;
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(moment.tv_nsec / 1000000));
}

// mktime does not read tm_wday and tm_yday, so they are left at 0.
std::tm ToTm(const DateTimeParts& parts, int isDst) {
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month - 1;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = parts.second;
  tm.tm_isdst = isDst;
  return tm;
}

std::timespec ToUnixTime(TDateTime localValue) {
  const DateTimeParts p = DecodeDateTime(localValue);
  // The zone rules decide, also inside a change.
  std::tm local = ToTm(p);
  std::timespec result{};
  // mktime works in whole seconds, so the milliseconds travel separately in tv_nsec below.
  result.tv_sec = mktime(&local);
  result.tv_nsec = static_cast<long>(p.millisecond) * 1000000L;
  return result;
}

// Milliseconds are not shown; 0.5 gives "12/30/1899 12:00:00".
std::string DateTimeToText(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year, p.hour, p.minute,
                p.second);
  return text;
}

std::string DateToText(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", p.month, p.day, p.year);
  return text;
}

// "12/31/2023 23:59:58" yields runs 12, 31, 2023, 23, 59, 58, read as month, day, year, hour,
// minute, second; text without seconds has too few runs and gives 0.
TDateTime TextToDateTime(std::string_view text) {
  const std::vector<int> n = DigitRuns(text, 6);
  if (n.size() < 6) return 0;
  return EncodeDateTime(n[2], n[0], n[1], n[3], n[4], n[5]);
}

// Only the first three runs are read, so "12/31/2023 10:00" still gives the date.
TDateTime TextToDate(std::string_view text) {
  const std::vector<int> n = DigitRuns(text, 3);
  if (n.size() < 3) return 0;
  return EncodeDate(n[2], n[0], n[1]);
}

}  // namespace palvero
