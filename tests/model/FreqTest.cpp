// The day rules of schedules: the cases users meet (month ends, leap years,
// last weekdays, series every n weeks), and a cross-check of NextDay and
// FirstDay against a plain definition of each series over many random
// configurations.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/DateTime.h"
#include "model/Freq.h"

namespace palvero {
namespace {

// Day turns a calendar date into the integer day number that the TFreq methods take, and Text
// below formats such a day back as MM/DD/YYYY, so the expectations can be written as readable
// dates.
int Day(int year, int month, int day) {
  return static_cast<int>(EncodeDate(year, month, day));
}
std::string Text(int day) {
  return DateToText(day);
}

// The days a frequency yields one after the other from `start`, with the
// current day kept at `today`.
std::vector<std::string> Series(const TFreq& frequency, int start, int today, int count) {
  std::vector<std::string> days;
  // FirstDay picks the first series day counted from the start and not before today; each later
  // day is NextDay of the previous one. The loop stops at kNoDay or at `count`, so a series that
  // ends early gives a shorter list rather than looping.
  int day = frequency.FirstDay(start, today);
  while (day != kNoDay && static_cast<int>(days.size()) < count) {
    days.push_back(Text(day));
    day = frequency.NextDay(day, today);
  }
  return days;
}

// Months defaults to every month; DayNumber 0 and negative numbers count back from the month's
// last day, as the monthly tests below show.
TMonthlyFreq MonthlyOnDay(int dayNumber, unsigned months = TMonthlyFreq::kAllMonths) {
  TMonthlyFreq frequency;
  frequency.Type = TMonthlyFreq::mtDay;
  frequency.DayNumber = dayNumber;
  frequency.Months = months;
  return frequency;
}

TMonthlyFreq MonthlyOnWeekday(TMonthlyFreq::TWeekNumber week, int weekday, unsigned months) {
  TMonthlyFreq frequency;
  frequency.Type = TMonthlyFreq::mtWeek;
  frequency.WeekNumber = week;
  frequency.DayOfWeek = weekday;
  frequency.Months = months;
  return frequency;
}

// Month masks use bit 0 for January, so February is bit 1 and December bit 11; weekdays count from
// Monday as 0, matching the Monday bit used for TWeeklyFreq::Days below.
constexpr unsigned kFebruary = 1u << 1;
constexpr unsigned kDecember = 1u << 11;
constexpr int kFriday = 4;
constexpr int kTuesday = 1;

TEST(FreqMonthly, DayThirtyOneSkipsShorterMonths) {
  const TMonthlyFreq frequency = MonthlyOnDay(31);
  // From 1 January 2027 the 31st exists in only seven months, so February, April, June, September
  // and November are passed over rather than moved to their last day.
  EXPECT_EQ(Series(frequency, Day(2027, 1, 1), Day(2027, 1, 1), 7),
            (std::vector<std::string>{"01/31/2027", "03/31/2027", "05/31/2027", "07/31/2027", "08/31/2027",
                                      "10/31/2027", "12/31/2027"}));
}

TEST(FreqMonthly, LastDayFollowsLeapYears) {
  const TMonthlyFreq frequency = MonthlyOnDay(0);
  EXPECT_EQ(Series(frequency, Day(2027, 12, 15), Day(2027, 12, 15), 4),
            (std::vector<std::string>{"12/31/2027", "01/31/2028", "02/29/2028", "03/31/2028"}));
  // 2100 is divisible by 100 but not by 400, so it is not a leap year and its February ends on the
  // 28th.
  EXPECT_EQ(Series(frequency, Day(2100, 2, 1), Day(2100, 2, 1), 1), (std::vector<std::string>{"02/28/2100"}));
}

TEST(FreqMonthly, DaysBeforeTheLastDay) {
  // -1 is one day before the last: January 2027 has 31 days, giving the 30th, and February 2027
  // has 28, giving the 27th.
  EXPECT_EQ(Series(MonthlyOnDay(-1), Day(2027, 1, 1), Day(2027, 1, 1), 3),
            (std::vector<std::string>{"01/30/2027", "02/27/2027", "03/30/2027"}));
  EXPECT_EQ(Series(MonthlyOnDay(-1), Day(2028, 2, 1), Day(2028, 2, 1), 1),
            (std::vector<std::string>{"02/28/2028"}));
  // 30 days before the last day exists only in 31-day months.
  EXPECT_EQ(Series(MonthlyOnDay(-30), Day(2027, 1, 5), Day(2027, 1, 5), 2),
            (std::vector<std::string>{"03/01/2027", "05/01/2027"}));
}

TEST(FreqMonthly, WeekdayOfTheMonth) {
  // With only December in the mask the series moves a year at a time, each time to the last Friday
  // of that December.
  EXPECT_EQ(
      Series(MonthlyOnWeekday(TMonthlyFreq::wnLast, kFriday, kDecember), Day(2026, 1, 1), Day(2026, 1, 1), 3),
      (std::vector<std::string>{"12/25/2026", "12/31/2027", "12/29/2028"}));
  // 1 September 2026 is a Tuesday, so the second Tuesday is the 8th; the following months are
  // counted afresh from their own first Tuesday.
  EXPECT_EQ(Series(MonthlyOnWeekday(TMonthlyFreq::wn2nd, kTuesday, TMonthlyFreq::kAllMonths), Day(2026, 9, 1),
                   Day(2026, 9, 1), 3),
            (std::vector<std::string>{"09/08/2026", "10/13/2026", "11/10/2026"}));
}

TEST(FreqMonthly, ImpossibleDayYieldsNoDay) {
  const TMonthlyFreq frequency = MonthlyOnDay(30, kFebruary);
  // No February has a 30th, so FirstDay and PreviousDay give kNoDay rather than searching on.
  EXPECT_EQ(frequency.FirstDay(Day(2026, 1, 1), Day(2026, 1, 1)), kNoDay);
  EXPECT_EQ(frequency.PreviousDay(Day(2026, 1, 1)), kNoDay);
  // 29 February is found even when the next leap year is years away.
  EXPECT_EQ(Text(MonthlyOnDay(29, kFebruary).NextDay(Day(2028, 3, 1), Day(2028, 3, 1))), "02/29/2032");
}

TEST(FreqMonthly, PreviousDayGoesBackOverSkippedMonths) {
  // Going back from 31 May, April has no 31st, so PreviousDay lands on 31 March.
  EXPECT_EQ(Text(MonthlyOnDay(31).PreviousDay(Day(2027, 5, 31))), "03/31/2027");
  // 0 means the last day of the month, so one step back from 31 March 2028 is the leap day.
  EXPECT_EQ(Text(MonthlyOnDay(0).PreviousDay(Day(2028, 3, 31))), "02/29/2028");
}

TEST(FreqWeekly, EveryTwoWeeksKeepsItsPhase) {
  TWeeklyFreq frequency;
  frequency.Every = 2;
  frequency.Days = 1u << 0;  // Monday
  // 2026-09-07 is a Monday.
  EXPECT_EQ(Series(frequency, Day(2026, 9, 7), Day(2026, 9, 7), 3),
            (std::vector<std::string>{"09/07/2026", "09/21/2026", "10/05/2026"}));
  // PreviousDay keeps the two-week phase: it goes back 14 days, not to the Monday of the week
  // between.
  EXPECT_EQ(Text(frequency.PreviousDay(Day(2026, 9, 21))), "09/07/2026");
}

TEST(FreqWeekly, LateStartContinuesInTheCurrentSeriesWeek) {
  // Every second week on Friday, start day a Monday; today is the Wednesday
  // of a series week, so that week's Friday is the next day, not the Friday
  // two weeks later.
  TWeeklyFreq frequency;
  frequency.Every = 2;
  frequency.Days = 1u << kFriday;
  EXPECT_EQ(Text(frequency.FirstDay(Day(2026, 9, 7), Day(2026, 9, 23))), "09/25/2026");
  // Today in a week between two series weeks: the next series week.
  EXPECT_EQ(Text(frequency.FirstDay(Day(2026, 9, 7), Day(2026, 9, 29))), "10/09/2026");
}

TEST(FreqDaily, CatchesUpWithoutLeavingTheSeries) {
  TDailyFreq frequency;
  frequency.Every = 3;
  const int start = Day(2026, 3, 1);
  // Every 3 days from 1 March gives the 1st, 4th, 7th, 10th and 13th; today on the 11th falls
  // between members, so the next one, the 13th, is chosen, while today on the 10th is itself a
  // member and is kept.
  EXPECT_EQ(Text(frequency.FirstDay(start, Day(2026, 3, 11))), "03/13/2026");
  EXPECT_EQ(Text(frequency.FirstDay(start, Day(2026, 3, 10))), "03/10/2026");
  EXPECT_EQ(Text(frequency.NextDay(Day(2026, 3, 10), Day(2026, 3, 10))), "03/13/2026");
  EXPECT_EQ(Text(frequency.PreviousDay(Day(2026, 3, 10))), "03/07/2026");
}

TEST(FreqAll, NoStartDayYieldsNoDay) {
  TDailyFreq daily;
  TWeeklyFreq weekly;
  TMonthlyFreq monthly;
  const int today = Day(2026, 5, 5);
  for (const TFreq* frequency : std::vector<const TFreq*>{&daily, &weekly, &monthly}) {
    // Start day 0 stands for no start day; default-constructed frequencies of all three kinds
    // yield kNoDay from FirstDay and from NextDay alike.
    EXPECT_EQ(frequency->FirstDay(0, today), kNoDay);
    EXPECT_EQ(frequency->NextDay(50, today), kNoDay);
  }
}

// ---- Cross-check against the plain definition of each series ----------------

int WeekdayMonday0(int day) {
  // DayOfTheWeek minus one is used both as the bit index into Days and as the value compared with
  // DayOfWeek fields, so Monday has to come out as 0, as the Monday bit and kFriday assume.
  return DayOfTheWeek(day) - 1;
}
int SundayOf(int day) {
  // Every day of one week maps to the same day here, so the difference of two results counts whole
  // weeks in steps of 7.
  return day - (DayOfWeek(day) - 1);
}

bool InWeeklySeries(const TWeeklyFreq& f, int start, int day) {
  const int offset = SundayOf(day) - SundayOf(start);
  // A day belongs to the weekly series when its week lies a whole number of Every-week periods
  // after the start's week and its weekday bit is set; offset 0 also admits days earlier in the
  // start's own week, but the callers only ask from the start on.
  return offset >= 0 && offset % (7 * f.Every) == 0 && (f.Days & (1u << WeekdayMonday0(day)));
}

bool InMonthlySeries(const TMonthlyFreq& f, int day) {
  const DateTimeParts p = DecodeDateTime(day);
  if (!(f.Months & (1u << (p.month - 1)))) return false;
  const int length = DaysInMonth(p.year, p.month);
  // A positive DayNumber is a calendar day; zero and negatives count back from the month length,
  // so in a 31-day month 0 gives the 31st and -30 the 1st, while in a 30-day month -30 gives day
  // 0, which never matches.
  if (f.Type == TMonthlyFreq::mtDay) return p.day == (f.DayNumber > 0 ? f.DayNumber : length + f.DayNumber);
  if (WeekdayMonday0(day) != f.DayOfWeek) return false;
  // The last week holds any day with no same weekday 7 days later in the month; the other weeks
  // count from 0 for days 1 to 7, so the 8th gives (8 - 1) / 7 = 1.
  return f.WeekNumber == TMonthlyFreq::wnLast ? p.day + 7 > length : (p.day - 1) / 7 == f.WeekNumber;
}

// The first day from `from` on for which `member` holds, within ten years.
template <class Member>
int FirstMember(int from, Member member) {
  // 3660 days cover ten years, enough to reach a 29 February even after the eight-year gap around
  // a century year without a leap day; no member in that span gives kNoDay.
  for (int day = from; day < from + 3660; ++day)
    if (member(day)) return day;
  return kNoDay;
}

TEST(FreqCrossCheck, NextAndFirstDayMatchTheSeriesDefinition) {
  // A fixed seed makes every run check the same 1500 configurations, so a failure repeats with the
  // same dates.
  std::mt19937 random(20260101);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const int base = Day(2026, 1, 1);
  for (int round = 0; round < 1500; ++round) {
    const int start = base + pick(0, 800), today = base + pick(0, 800);
    // The expected first day is the first member on or after both the start day and today.
    const int from = std::max(start, today);

    TDailyFreq daily;
    daily.Every = pick(1, 10);
    auto inDaily = [&](int day) { return day >= start && (day - start) % daily.Every == 0; };
    ASSERT_EQ(daily.FirstDay(start, today), FirstMember(from, inDaily)) << Text(start) << " " << Text(today);

    TWeeklyFreq weekly;
    weekly.Every = pick(1, 4);
    // 1 to 127 gives every non-empty set of the seven weekday bits.
    weekly.Days = static_cast<unsigned>(pick(1, 127));
    auto inWeekly = [&](int day) { return InWeeklySeries(weekly, start, day); };
    ASSERT_EQ(weekly.FirstDay(start, today), FirstMember(from, inWeekly))
        << Text(start) << " " << Text(today) << " every " << weekly.Every << " days " << weekly.Days;
    const int weeklyDay = FirstMember(from, inWeekly);
    // NextDay from a member must give the very next member, skipping none.
    ASSERT_EQ(weekly.NextDay(weeklyDay, today), FirstMember(weeklyDay + 1, inWeekly)) << Text(weeklyDay);

    TMonthlyFreq monthly;
    monthly.Type = pick(0, 1) ? TMonthlyFreq::mtWeek : TMonthlyFreq::mtDay;
    // DayNumber from -5 to 31 covers days counted back from the end, the last day itself and days
    // some months lack.
    monthly.DayNumber = pick(-5, 31);
    monthly.WeekNumber = static_cast<TMonthlyFreq::TWeekNumber>(pick(0, 4));
    monthly.DayOfWeek = pick(0, 6);
    // 1 to 4095 gives every non-empty set of the twelve month bits.
    monthly.Months = static_cast<unsigned>(pick(1, 4095));
    auto inMonthly = [&](int day) { return InMonthlySeries(monthly, day); };
    ASSERT_EQ(monthly.FirstDay(start, today), FirstMember(from, inMonthly))
        << Text(start) << " " << Text(today);
    const int monthlyDay = FirstMember(from, inMonthly);
    // A configuration such as the 30th of February alone has no member, and then there is no day
    // to call NextDay from, so only FirstDay is checked.
    if (monthlyDay != kNoDay) {
      ASSERT_EQ(monthly.NextDay(monthlyDay, today), FirstMember(monthlyDay + 1, inMonthly))
          << Text(monthlyDay);
    }
  }
}

}  // namespace
}  // namespace palvero
