// Date-time values: a floating-point count of days since 30 December 1899 in
// local time, the fraction being the time of day; 0 means "not set". The
// text forms are "mm/dd/yyyy" and "mm/dd/yyyy hh:nn:ss".
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace palvero {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);

// 0 when the parts do not form a valid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
DateTimeParts DecodeDateTime(TDateTime value);
// Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond:
// the value's exact time as every text and comparison of times takes it.
long long DateTimeToMs(TDateTime value);
// The calendar fields of `parts` as mktime and strftime take them (no
// weekday or day of the year); `isDst` -1 lets the zone rules decide.
std::tm ToTm(const DateTimeParts& parts, int isDst = -1);

// Whole-day part and time-of-day part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
int DayOfTheYear(TDateTime value);

// Arithmetic in whole units, rounding away floating error.
TDateTime IncMinute(TDateTime value, long long minutes);
TDateTime IncHour(TDateTime value, long long hours);
TDateTime IncDay(TDateTime value, long long days);
TDateTime IncMonth(TDateTime value, int months);
// Whole minutes or seconds from `from` to `to` (negative when `to` is earlier).
long long MinutesBetween(TDateTime from, TDateTime to);
long long SecondsBetween(TDateTime from, TDateTime to);

// The current local date and time.
TDateTime Now();

// Local wall-clock value of a moment in time and back, through the local
// time-zone rules in force at that moment.
TDateTime FromUnixTime(const std::timespec& moment);
std::timespec ToUnixTime(TDateTime local);
inline TDateTime FileTimeToLocal(const std::timespec& fileTime) {
  return FromUnixTime(fileTime);
}
inline std::timespec LocalToFileTime(TDateTime local) {
  return ToUnixTime(local);
}

std::string DateTimeToText(TDateTime value);  // "mm/dd/yyyy hh:nn:ss"
std::string DateToText(TDateTime value);      // "mm/dd/yyyy"
// Lenient readers: the first runs of digits in the order month, day, year
// (then hour, minute, second); 0 when they form no valid value.
TDateTime TextToDateTime(std::string_view text);
TDateTime TextToDate(std::string_view text);

}  // namespace palvero
