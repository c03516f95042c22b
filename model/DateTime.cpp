#include "model/DateTime.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace palvero {
namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Computed at compile time so that other files' static initialisers can
// encode dates safely.
constexpr long long kEpochOffset = DaysFromCivil(1899, 12, 30);  // days 1899-12-30 -> 1970-01-01, negative

// Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
long long ToMs(TDateTime value) {
  return std::llround(value * kMsPerDay);
}
TDateTime FromMs(long long ms) {
  return static_cast<double>(ms) / kMsPerDay;
}

long long FloorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Digit runs for the lenient readers.
std::vector<int> DigitRuns(std::string_view text, size_t wanted) {
  std::vector<int> runs;
  size_t i = 0;
  while (runs.size() < wanted) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    if (i >= text.size()) break;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (value < 100000000) value = value * 10 + (text[i] - '0');
      ++i;
    }
    runs.push_back(static_cast<int>(value));
  }
  return runs;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return 0;
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return 0;
  return FromMs(((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  if (!IsValidDate(year, month, day)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return 0;
  const long long days = DaysFromCivil(year, month, day) - kEpochOffset;
  return FromMs(days * 86400000LL + ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

DateTimeParts DecodeDateTime(TDateTime value) {
  const long long ms = ToMs(value);
  const long long days = FloorDiv(ms, 86400000LL);
  long long rest = ms - days * 86400000LL;
  DateTimeParts parts;
  CivilFromDays(days + kEpochOffset, parts.year, parts.month, parts.day);
  parts.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  parts.second = static_cast<int>(rest % 60);
  rest /= 60;
  parts.minute = static_cast<int>(rest % 60);
  parts.hour = static_cast<int>(rest / 60);
  return parts;
}

TDateTime DateOf(TDateTime value) {
  return static_cast<double>(FloorDiv(ToMs(value), 86400000LL));
}
TDateTime TimeOf(TDateTime value) {
  return value - DateOf(value);
}

int DayOfTheWeek(TDateTime value) {
  // 1899-12-30 was a Saturday (6).
  const long long days = FloorDiv(ToMs(value), 86400000LL);
  return static_cast<int>(((days + 5) % 7 + 7) % 7) + 1;
}

int DayOfWeek(TDateTime value) {
  return DayOfTheWeek(value) % 7 + 1;
}

int DayOfTheYear(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  return static_cast<int>(DateOf(value) - EncodeDate(p.year, 1, 1)) + 1;
}

TDateTime IncMinute(TDateTime value, long long minutes) {
  return FromMs(ToMs(value) + minutes * 60000LL);
}
TDateTime IncHour(TDateTime value, long long hours) {
  return IncMinute(value, hours * 60);
}
TDateTime IncDay(TDateTime value, long long days) {
  return FromMs(ToMs(value) + days * 86400000LL);
}

TDateTime IncMonth(TDateTime value, int months) {
  DateTimeParts p = DecodeDateTime(value);
  long long total = static_cast<long long>(p.year) * 12 + (p.month - 1) + months;
  p.year = static_cast<int>(FloorDiv(total, 12));
  p.month = static_cast<int>(total - static_cast<long long>(p.year) * 12) + 1;
  if (p.day > DaysInMonth(p.year, p.month)) p.day = DaysInMonth(p.year, p.month);
  return EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

long long MinutesBetween(TDateTime from, TDateTime to) {
  return (ToMs(to) - ToMs(from)) / 60000LL;
}
long long SecondsBetween(TDateTime from, TDateTime to) {
  return (ToMs(to) - ToMs(from)) / 1000LL;
}

TDateTime Now() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromUnixTime(now);
}

TDateTime FromUnixTime(const std::timespec& moment) {
  std::tm local{};
  const std::time_t seconds = moment.tv_sec;
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(moment.tv_nsec / 1000000));
}

std::timespec ToUnixTime(TDateTime localValue) {
  const DateTimeParts p = DecodeDateTime(localValue);
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;  // let the zone rules decide, also inside a change
  std::timespec result{};
  result.tv_sec = mktime(&local);
  result.tv_nsec = static_cast<long>(p.millisecond) * 1000000L;
  return result;
}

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

TDateTime TextToDateTime(std::string_view text) {
  const std::vector<int> n = DigitRuns(text, 6);
  if (n.size() < 6) return 0;
  return EncodeDateTime(n[2], n[0], n[1], n[3], n[4], n[5]);
}

TDateTime TextToDate(std::string_view text) {
  const std::vector<int> n = DigitRuns(text, 3);
  if (n.size() < 3) return 0;
  return EncodeDate(n[2], n[0], n[1]);
}

}  // namespace palvero
