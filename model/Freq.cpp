/*
 * Implements the day arithmetic behind job schedules. Helpers map day numbers to two weekday
 * numberings, to month indexes counted from year 0 and back, and pass every result through AsDay
 * so that anything out of range becomes 0. Each frequency computes NextDay from a starting day and
 * today, steps backwards in PreviousDay, and in FirstDay decides whether the start day itself
 * counts. CreateFreq picks the class from the kind's name and LoadFromXml then reads its fields.
 * Loading falls back to Monday to Friday or to all months when a set is empty.
 */
#include "model/Freq.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

using X = TXmlHandler;

// The last day a date-time can hold (31 December 9999).
constexpr double kMaxDay = 2958465;

// Monday 0 ... Sunday 6: the numbering of the weekday sets.
int WeekdayMonday0(long long day) {
  return DayOfTheWeek(static_cast<double>(day)) - 1;
}
// Sunday 0 ... Saturday 6: the weeks of a weekly series run Sunday to Saturday.
int WeekdaySunday0(long long day) {
  return DayOfWeek(static_cast<double>(day)) - 1;
}
long long SundayOf(long long day) {
  // For example, a Wednesday has WeekdaySunday0 3, so the Sunday is three days earlier.
  return day - WeekdaySunday0(day);
}

// Counting months from year 0 keeps month arithmetic free of carries.
long long MonthIndexOf(long long day) {
  const DateTimeParts p = DecodeDateTime(static_cast<double>(day));
  // For example, March 2024 gives 2024 * 12 + 2 = 24290.
  return static_cast<long long>(p.year) * 12 + (p.month - 1);
}
long long FirstDayOfMonthIndex(long long index) {
  // The inverse of MonthIndexOf: 24290 / 12 = 2024 and 24290 % 12 + 1 = 3, which gives 1 March
  // 2024.
  return static_cast<long long>(
      EncodeDate(static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, 1));
}

// A day number that fits the model, or 0 ("no day").
int AsDay(long long day) {
  // The argument is long long, so a sum that overshoots the int range still fails the range test
  // before it is narrowed.
  return day > kLastValidDay && day <= kMaxDay ? static_cast<int>(day) : kNoDay;
}

// The first value anchor + k * period (k >= 1) that is not before today.
long long NextByPeriod(long long anchor, long long period, long long today) {
  // The -1 lets today itself count when it falls on the series: anchor 1000, period 5 and today
  // 1010 give (9 / 5 + 1) * 5 = 10, so 1010. With period 3 the result is (9 / 3 + 1) * 3 = 12, so
  // 1012.
  if (anchor < today) return anchor + period * (((today - anchor - 1) / period) + 1);
  // An anchor on or after today yields the step after it, so the anchor itself is never returned.
  return anchor + period;
}

// A hand-edited file may hold a count below 1; the computations divide by
// it, so such a value counts as 1.
int AtLeastOne(int value) {
  return std::max(value, 1);
}

std::string JoinedWords(unsigned set, int table, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    if (set & (1u << i)) text = AppendComma(text) + EnumToName(table, i);
  return text;
}

unsigned ReadWordSet(pugi::xml_node parent, int table, int count) {
  unsigned set = 0;
  for (int i = 0; i < count; ++i)
    if (X::HasEnumChild(parent, table, i)) set |= 1u << i;
  return set;
}

void WriteWordSet(pugi::xml_node parent, unsigned set, int table, int count) {
  for (int i = 0; i < count; ++i)
    if (set & (1u << i)) X::AddEnumNamedChild(parent, table, i);
}

}  // namespace

int DayNumberOf(TDateTime value) {
  // isfinite comes first because NaN fails every comparison and would otherwise slip past the
  // range tests. The bound kMaxDay + 1 admits every time on the last day.
  if (!std::isfinite(value) || value <= kLastValidDay || value >= kMaxDay + 1) return kNoDay;
  // DateOf rounds to the millisecond first, as every other date-time
  // operation does, so the day always agrees with the time of day.
  return AsDay(static_cast<long long>(DateOf(value)));
}

std::string ShortDateText(int day) {
  return DateToText(day);
}

std::string LongTimeText(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  return fmt::sprintf("%02d:%02d:%02d", p.hour, p.minute, p.second);
}

// ---- TFreq ---------------------------------------------------------------------

int TFreq::FirstDay(int day, int today) const {
  // The base class checks only the range; any day on or after today counts as the first, which
  // suits series anchored at their own start.
  if (day <= kLastValidDay) return kNoDay;
  return day >= today ? day : NextDay(day, today);
}

std::string TFreq::RangeText(int startDay, int endDay) const {
  std::string text = GetShortText() + fmt::sprintf(", starting %s", ShortDateText(startDay));
  if (endDay >= kLastValidDay) text += fmt::sprintf(" and ending %s", ShortDateText(endDay));
  return text;
}

std::unique_ptr<TFreq> CreateFreq(const std::string& word) {
  // OneDay and any unknown or misspelt word both yield a one-day frequency.
  switch (NameToEnum(vtFrequencyKind, word)) {
    case TFreq::Daily:
      return std::make_unique<TDailyFreq>();
    case TFreq::Weekly:
      return std::make_unique<TWeeklyFreq>();
    case TFreq::Monthly:
      return std::make_unique<TMonthlyFreq>();
    default:
      return std::make_unique<TOneDayFreq>();
  }
}

// ---- TOneDayFreq -------------------------------------------------------------------

void TOneDayFreq::SaveToXml(pugi::xml_node parent) const {
  // A one-day frequency has no fields, so only the kind element is written.
  X::AddEnumNamedChild(parent, vtFrequencyKind, OneDay);
}

std::string TOneDayFreq::GetText(int startDay, int endDay) const {
  return "on " + ShortDateText(startDay);
}

// ---- TDailyFreq ----------------------------------------------------------------------

void TDailyFreq::Assign(const TCloneable& source) {
  Every = SameClass<TDailyFreq>(source).Every;
}

void TDailyFreq::SaveToXml(pugi::xml_node parent) const {
  X::WriteIntAttr(X::AddEnumNamedChild(parent, vtFrequencyKind, Daily), "Every", Every);
}

void TDailyFreq::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // A missing attribute keeps the current Every.
  Every = X::ReadIntAttr(element, "Every", Every);
}

int TDailyFreq::NextDay(int day, int today) const {
  if (day <= kLastValidDay) return kNoDay;
  // The start day is the anchor; for example, Every 3, day 1000 and today 1010 give 1012. A result
  // beyond the year 9999 becomes 0.
  return AsDay(NextByPeriod(day, AtLeastOne(Every), today));
}

int TDailyFreq::PreviousDay(int day) const {
  if (day <= kLastValidDay) return kNoDay;
  // For example, an Every of 0 read from a file counts as 1, so the day before 1000 is 999.
  return AsDay(static_cast<long long>(day) - AtLeastOne(Every));
}

std::string TDailyFreq::GetShortText() const {
  return Every == 1 ? std::string("every day") : fmt::sprintf("every %d days", Every);
}

// ---- TWeeklyFreq -------------------------------------------------------------------------

void TWeeklyFreq::Assign(const TCloneable& source) {
  const auto& other = SameClass<TWeeklyFreq>(source);
  Every = other.Every;
  Days = other.Days;
}

void TWeeklyFreq::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddEnumNamedChild(parent, vtFrequencyKind, Weekly);
  X::WriteIntAttr(element, "Every", Every);
  // Only the chosen days are written, one child each, Monday first.
  WriteWordSet(element, Days, vtDayOfWeek, 7);
}

void TWeeklyFreq::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Every = X::ReadIntAttr(element, "Every", Every);
  Days = ReadWordSet(element, vtDayOfWeek, 7);
  // An empty set falls back to Monday to Friday, so a loaded weekly frequency always has at least
  // one day.
  if (Days == 0) Days = kWorkDays;
}

long long TWeeklyFreq::Period() const {
  // For example, Every 2 gives a period of 14 days: one series week, then one skipped week.
  return 7LL * AtLeastOne(Every);
}

bool TWeeklyFreq::HasDay(long long day) const {
  return (Days & (1u << WeekdayMonday0(day))) != 0;
}

int TWeeklyFreq::NextDay(int day, int today) const {
  if (day <= kLastValidDay) return kNoDay;
  long long b = day;
  for (int pass = 0; pass < 7; ++pass) {
    if (b < today) {
      // The series weeks start every Period() days from the Sunday of the
      // start week. When today's week is one of them, today itself is the
      // place to continue; otherwise the Sunday of the next series week.
      const long long offset = (SundayOf(today) - SundayOf(b)) % Period();
      // For example, with period 14 and today in the week after a series week, offset is 7 % 14 =
      // 7, so b becomes today's Sunday plus 7, the next series Sunday.
      b = offset == 0 ? today : SundayOf(today) + (Period() - offset);
    } else {
      // From a Saturday, this jumps over the skipped weeks so that the +1 lands on the Sunday of
      // the next series week; with Every 1 it adds 0.
      if (WeekdaySunday0(b) == 6) b += Period() - 7;
      b += 1;
    }
    // Every pass moves to the next day of a series week, so seven passes see each weekday once;
    // only an empty Days set runs the loop out and returns 0.
    if (HasDay(b)) return AsDay(b);
  }
  return kNoDay;
}

int TWeeklyFreq::PreviousDay(int day) const {
  if (day <= kLastValidDay) return kNoDay;
  long long d = day;
  for (int pass = 0; pass < 7; ++pass) {
    // This mirrors NextDay: from a Sunday, the jump back over the skipped weeks makes the -1 land
    // on the Saturday of the previous series week.
    if (WeekdaySunday0(d) == 0) d -= Period() - 7;
    d -= 1;
    // Stops as soon as the walk enters the no-day range instead of testing those days.
    if (d <= kLastValidDay) return kNoDay;
    if (HasDay(d)) return AsDay(d);
  }
  return kNoDay;
}

int TWeeklyFreq::FirstDay(int day, int today) const {
  if (day <= kLastValidDay) return kNoDay;
  // The start day counts only on a chosen weekday; for example, a Saturday start with Monday to
  // Friday moves on to the following Monday.
  return day >= today && HasDay(day) ? day : NextDay(day, today);
}

std::string TWeeklyFreq::GetShortText() const {
  const std::string days = JoinedWords(Days, vtDayOfWeek, 7);
  return Every == 1 ? fmt::sprintf("on %s of every week", days)
                    : fmt::sprintf("on %s of every %d weeks", days, Every);
}

// ---- TMonthlyFreq -------------------------------------------------------------------------

void TMonthlyFreq::Assign(const TCloneable& source) {
  const auto& other = SameClass<TMonthlyFreq>(source);
  Type = other.Type;
  DayNumber = other.DayNumber;
  WeekNumber = other.WeekNumber;
  DayOfWeek = other.DayOfWeek;
  Months = other.Months;
}

void TMonthlyFreq::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddEnumNamedChild(parent, vtFrequencyKind, Monthly);
  // Only the fields that belong to the chosen Type are written.
  X::WriteEnumAttr(element, "Type", Type, vtMonthlyRule);
  if (Type == mtWeek) {
    X::WriteEnumAttr(element, "WeekNumber", WeekNumber, vtWeekOfMonth);
    X::WriteEnumAttr(element, "DayOfWeek", DayOfWeek, vtDayOfWeek);
  } else {
    X::WriteIntAttr(element, "DayNumber", DayNumber);
  }
  // The Months element is left out when all twelve bits are set.
  if ((Months & kAllMonths) != kAllMonths) WriteWordSet(X::AddChild(element, "Months"), Months, vtMonth, 12);
}

void TMonthlyFreq::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Type = static_cast<TType>(X::ReadEnumAttr(element, "Type", Type, vtMonthlyRule));
  if (Type == mtWeek) {
    WeekNumber = static_cast<TWeekNumber>(X::ReadEnumAttr(element, "WeekNumber", WeekNumber, vtWeekOfMonth));
    DayOfWeek = X::ReadEnumAttr(element, "DayOfWeek", DayOfWeek, vtDayOfWeek);
  } else {
    // Beyond +-31 no month has the day; the bound keeps the arithmetic safe.
    DayNumber = std::clamp(X::ReadIntAttr(element, "DayNumber", DayNumber), -1000, 1000);
  }
  pugi::xml_node months = X::FindChild(element, "Months");
  // A missing Months element reads as 0 and so as all months, which matches the save side leaving
  // it out in that case.
  Months = months ? ReadWordSet(months, vtMonth, 12) : 0;
  if (Months == 0) Months = kAllMonths;
}

int TMonthlyFreq::DayInMonth(int year, int month) const {
  if (!(Months & (1u << (month - 1)))) return kNoDay;
  const int length = DaysInMonth(year, month);
  if (Type == mtDay) {
    // For example, in April (30 days) DayNumber -1 gives the 29th and 0 gives the 30th; 31 gives
    // 31 > 30, so April has no day.
    const int dayOfMonth = DayNumber > 0 ? DayNumber : length + DayNumber;
    if (dayOfMonth < 1 || dayOfMonth > length) return kNoDay;
    return AsDay(static_cast<long long>(EncodeDate(year, month, dayOfMonth)));
  }
  if (WeekNumber == wnLast) {
    const long long last = static_cast<long long>(EncodeDate(year, month, length));
    // For example, when the last day is a Wednesday (2) and Monday (0) is wanted, (2 - 0 + 7) % 7
    // = 2 steps back.
    return AsDay(last - (WeekdayMonday0(last) - DayOfWeek + 7) % 7);
  }
  const long long first = static_cast<long long>(EncodeDate(year, month, 1));
  // For example, when the 1st is a Thursday (3) and Monday (0) is wanted, (0 - 3 + 7) % 7 = 4
  // steps forward, then 7 days for each week number. The result is at most 1 + 6 + 21 = 28, so it
  // always lies inside the month.
  return AsDay(first + (DayOfWeek - WeekdayMonday0(first) + 7) % 7 + 7LL * WeekNumber);
}

bool TMonthlyFreq::IsScheduledDay(int day) const {
  const DateTimeParts p = DecodeDateTime(day);
  // The decoded month yields its scheduled day, and only that day compares equal.
  return day > kLastValidDay && DayInMonth(p.year, p.month) == day;
}

int TMonthlyFreq::NextDay(int day, int today) const {
  if (day <= kLastValidDay) return kNoDay;
  long long x = day;
  // Eight years and a month: enough for any choice of months and days that
  // can occur at all (29 February included).
  for (int pass = 0; pass < 97; ++pass) {
    // Months before today's month are skipped by jumping to today. DayInMonth still yields the
    // month's whole-month day, so the r >= today test drops an earlier day in that month.
    if (MonthIndexOf(x) < MonthIndexOf(today)) x = today;
    const DateTimeParts p = DecodeDateTime(static_cast<double>(x));
    const int r = DayInMonth(p.year, p.month);
    // r > day leaves out the start day itself and any earlier day of its month.
    if (r != kNoDay && r >= today && r > day) return r;
    // Month indexes roll from December into the next January with no special case.
    x = FirstDayOfMonthIndex(MonthIndexOf(x) + 1);
    if (x <= kLastValidDay) return kNoDay;
  }
  return kNoDay;
}

int TMonthlyFreq::PreviousDay(int day) const {
  if (day <= kLastValidDay) return kNoDay;
  long long x = day;
  for (int pass = 0; pass < 97; ++pass) {
    const DateTimeParts p = DecodeDateTime(static_cast<double>(x));
    const int r = DayInMonth(p.year, p.month);
    // Only a scheduled day strictly before day counts, including one earlier in day's own month.
    if (r != kNoDay && r < day) return r;
    x = FirstDayOfMonthIndex(MonthIndexOf(x) - 1);
    if (x <= kLastValidDay) return kNoDay;
  }
  return kNoDay;
}

int TMonthlyFreq::FirstDay(int day, int today) const {
  if (day <= kLastValidDay) return kNoDay;
  return day >= today && IsScheduledDay(day) ? day : NextDay(day, today);
}

std::string TMonthlyFreq::DayPartText() const {
  if (Type == mtWeek)
    return fmt::sprintf("on %s %s", EnumToName(vtWeekOfMonth, WeekNumber),
                        EnumToName(vtDayOfWeek, DayOfWeek));
  if (DayNumber > 0) return fmt::sprintf("on day %d", DayNumber);
  if (DayNumber == 0) return "on last day";
  // -DayNumber is the count of days before the last day, which matches DayInMonth's length +
  // DayNumber.
  return fmt::sprintf("on %s day before last day", FormatOrdinal(-DayNumber));
}

std::string TMonthlyFreq::MonthPartText() const {
  // The same mask test as SaveToXml, so bits above December play no part.
  if ((Months & kAllMonths) == kAllMonths) return " of every month";
  return " of " + JoinedWords(Months, vtMonth, 12);
}

std::string TMonthlyFreq::GetShortText() const {
  return DayPartText() + MonthPartText();
}

}  // namespace palvero
