// The schedule of a job: next launches as the scheduler sees them (launch,
// then recompute with the launch time as the current time), daylight-saving
// changes in two zones, postpone and bring forward, texts, and XML.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "model/Info.h"
#include "model/LogSink.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// Hour, minute and second default to zero, so At(2026, 6, 1) is the midnight that begins 1 June
// 2026.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeDateTime(year, month, day, hour, minute, second);
}
int Day(int year, int month, int day) {
  // EndDate holds a whole-day number as an int, so the encoded date is cast to int before it is
  // assigned or compared.
  return static_cast<int>(EncodeDate(year, month, day));
}
// `offset` days from the given day, at the given time.
TDateTime Near(int year, int month, int day, int offset, int hour, int minute = 0) {
  // The offset may be negative. The daylight-saving tests use -2 to start a schedule two days
  // before a clock change, and they expect the same wall time on each shifted day.
  return IncDay(At(year, month, day, hour, minute), offset);
}

// A daily (every `every` days) schedule starting at `start`.
TSchedule2 DailySchedule(TDateTime start, int every = 1) {
  // The constructor argument is not the first launch. The constructor leaves StartTime one minute
  // after it, which is why StartTime is assigned again below.
  TSchedule2 schedule(start);
  auto frequency = std::make_unique<TDailyFreq>();
  frequency->Every = every;
  // ReplaceFrequency takes the unique_ptr, so the schedule owns the frequency and the local
  // pointer is empty after the move.
  schedule.ReplaceFrequency(std::move(frequency));
  schedule.StartTime = start;
  // Recompute leaves a disabled schedule untouched, as DisabledScheduleIsLeftAlone checks, so
  // every schedule built here starts enabled.
  schedule.Enabled = true;
  return schedule;
}

// Every and Duration are in minutes. Repeat(60, 1440) runs hourly across a whole day, and
// Repeat(90, 600) is described as every 90 minutes for 10 hours. Until keeps its default, which
// the XML writes as Duration.
std::unique_ptr<TDailyRepetitive> Repeat(int every, int duration) {
  auto repetition = std::make_unique<TDailyRepetitive>();
  repetition->Every = every;
  repetition->Duration = duration;
  return repetition;
}

// Launches as the scheduler makes them: each launch happens at NextLaunch,
// which then is the current time of the following Recompute.
std::vector<std::string> Launches(TSchedule2& schedule, TDateTime now, int count) {
  std::vector<std::string> launches;
  // Only the first Recompute sees the caller's time. Each later one is given the launch just made,
  // and a launch equal to the current time counts as passed, so every step moves to a strictly
  // later slot.
  schedule.Recompute(now);
  // The loop stops at count launches or as soon as the schedule disables itself, after its end
  // date or its single day, so the result can be shorter than count.
  while (schedule.Enabled && static_cast<int>(launches.size()) < count) {
    EXPECT_GT(schedule.NextLaunch, now) << "a launch in the past";
    now = schedule.NextLaunch;
    // Launches are compared as text in the month/day/year hh:mm:ss form that DateTimeToText gives,
    // which keeps a failing expectation readable.
    launches.push_back(DateTimeToText(now));
    schedule.Recompute(now);
  }
  return launches;
}

// ---- Next launch ----------------------------------------------------------------------

TEST(Schedule2NextLaunch, OneDayLaunchesOnceThenDisablesItself) {
  // No frequency is set, so this is a one-day schedule: it launches at StartTime and nowhere else.
  TSchedule2 schedule(At(2026, 6, 1, 9, 0));
  schedule.StartTime = At(2026, 6, 1, 10, 0);
  schedule.Enabled = true;
  schedule.Recompute(At(2026, 6, 1, 9, 0));
  EXPECT_TRUE(schedule.Enabled);
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "06/01/2026 10:00:00");
  // A launch time equal to now has passed.
  schedule.Recompute(At(2026, 6, 1, 10, 0));
  // After the single launch nothing is left, so Recompute clears Enabled instead of keeping a
  // NextLaunch in the past.
  EXPECT_FALSE(schedule.Enabled);
}

TEST(Schedule2NextLaunch, DailyEveryThreeDaysCatchesUp) {
  struct Case {
    int startDaysAgo;
    const char* expected;
  };
  // Now is 06/10 09:00. Ten days back, the series runs 05/31, 06/03, 06/06, 06/09, so the next
  // slot is 06/12. Nine days back, it runs 06/01, 06/04, 06/07, 06/10 08:00, which is an hour
  // before now, so the next slot is 06/13.
  for (const Case& c : {Case{10, "06/12/2026 08:00:00"}, Case{9, "06/13/2026 08:00:00"}}) {
    TSchedule2 schedule = DailySchedule(IncDay(At(2026, 6, 10, 8, 0), -c.startDaysAgo), 3);
    schedule.Recompute(At(2026, 6, 10, 9, 0));
    EXPECT_EQ(DateTimeToText(schedule.NextLaunch), c.expected) << c.startDaysAgo;
    EXPECT_EQ(DateTimeToText(schedule.StartTime), c.expected) << "the schedule day moves with the launch";
  }
}

TEST(Schedule2NextLaunch, RepetitionStaysWithinItsDayAndSpan) {
  TSchedule2 schedule = DailySchedule(At(2026, 6, 1, 0, 30));
  // Hourly from 00:30 over 1440 minutes, but the span is cut at midnight. The day's slots are
  // 00:30 to 23:30, which is 24 launches, and launch 24 is the next day's 00:30.
  schedule.ReplaceRepetition(Repeat(60, 1440));
  const std::vector<std::string> launches = Launches(schedule, At(2026, 6, 1, 0, 0), 25);
  ASSERT_EQ(launches.size(), 25u);
  EXPECT_EQ(launches[1], "06/01/2026 01:30:00");
  EXPECT_EQ(launches[23], "06/01/2026 23:30:00");
  EXPECT_EQ(launches[24], "06/02/2026 00:30:00");

  // A span that would cross midnight ends at midnight.
  TSchedule2 late = DailySchedule(At(2026, 6, 1, 22, 0));
  // From 22:00, a 180-minute span would reach 01:00 but is cut at midnight. Only 22:00 and 23:00
  // run before the next day's 22:00.
  late.ReplaceRepetition(Repeat(60, 180));
  EXPECT_EQ(Launches(late, At(2026, 6, 1, 21, 0), 3),
            (std::vector<std::string>{"06/01/2026 22:00:00", "06/01/2026 23:00:00", "06/02/2026 22:00:00"}));

  // The end of the span is exclusive.
  TSchedule2 shortSpan = DailySchedule(At(2026, 6, 1, 8, 0));
  // The slots are 08:00 and 08:30; 09:00 lies exactly 60 minutes in and is not launched.
  shortSpan.ReplaceRepetition(Repeat(30, 60));
  EXPECT_EQ(Launches(shortSpan, At(2026, 6, 1, 7, 0), 3),
            (std::vector<std::string>{"06/01/2026 08:00:00", "06/01/2026 08:30:00", "06/02/2026 08:00:00"}));
}

TEST(Schedule2NextLaunch, RepetitionResumesAfterDowntimeWithoutSkippingOrRepeating) {
  // The server was down from 08:00 to 10:10: the next launch is the next
  // slot of the series after now, on the series' own minutes.
  TSchedule2 schedule = DailySchedule(At(2026, 6, 1, 6, 5));
  // Slots run 06:05, 06:50, 07:35 and onward every 45 minutes. At 10:10 the last passed slot is
  // 09:50, so the next is 10:35, not 10:10 plus 45 minutes.
  schedule.ReplaceRepetition(Repeat(45, 1440));
  schedule.Recompute(At(2026, 6, 1, 10, 10));
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "06/01/2026 10:35:00");
  // Exactly on a slot: that slot counts as passed.
  schedule.Recompute(At(2026, 6, 1, 10, 35));
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "06/01/2026 11:20:00");
}

TEST(Schedule2NextLaunch, WeeklyAndMonthlySeries) {
  TSchedule2 weekly = DailySchedule(At(2026, 9, 7, 8, 0));  // a Monday
  auto everyOtherMonday = std::make_unique<TWeeklyFreq>();
  everyOtherMonday->Every = 2;
  // Days is a bit set with bit 0 for Monday; the text tests show bit 4 as Friday and bit 6 as
  // Sunday. With Every 2, the Mondays in between are skipped.
  everyOtherMonday->Days = 1u << 0;
  weekly.ReplaceFrequency(std::move(everyOtherMonday));
  EXPECT_EQ(Launches(weekly, At(2026, 9, 7, 7, 0), 3),
            (std::vector<std::string>{"09/07/2026 08:00:00", "09/21/2026 08:00:00", "10/05/2026 08:00:00"}));

  TSchedule2 monthly = DailySchedule(At(2027, 1, 1, 23, 59));
  auto day31 = std::make_unique<TMonthlyFreq>();
  day31->DayNumber = 31;
  monthly.ReplaceFrequency(std::move(day31));
  // Months without a 31st, February and April here, are skipped; the launch is not moved to their
  // last day.
  EXPECT_EQ(Launches(monthly, At(2027, 1, 1), 3),
            (std::vector<std::string>{"01/31/2027 23:59:00", "03/31/2027 23:59:00", "05/31/2027 23:59:00"}));

  TSchedule2 never = DailySchedule(At(2026, 1, 1, 8, 0));
  auto february30 = std::make_unique<TMonthlyFreq>();
  february30->DayNumber = 30;
  // Months is a bit set with bit 0 for January, so this is February only. No February has a 30th,
  // so Recompute finds no launch and disables the schedule.
  february30->Months = 1u << 1;
  never.ReplaceFrequency(std::move(february30));
  never.Recompute(At(2026, 1, 1));
  EXPECT_FALSE(never.Enabled);
}

TEST(Schedule2NextLaunch, EndDateIsTheLastLaunchDay) {
  TSchedule2 schedule = DailySchedule(At(2026, 6, 1, 8, 0));
  // The end date is inclusive: launches run on 06/01 and 06/02, and the schedule disables itself
  // long before the five requested launches.
  schedule.EndDate = Day(2026, 6, 2);
  EXPECT_EQ(Launches(schedule, At(2026, 6, 1, 7, 0), 5),
            (std::vector<std::string>{"06/01/2026 08:00:00", "06/02/2026 08:00:00"}));
  EXPECT_FALSE(schedule.Enabled);
}

TEST(Schedule2NextLaunch, UnreadableStartTimeDisables) {
  // A zero StartTime is what an unreadable date loads as, and Recompute disables such a schedule
  // rather than counting a series from day zero.
  TSchedule2 schedule = DailySchedule(0);
  schedule.Recompute(At(2026, 6, 1));
  EXPECT_FALSE(schedule.Enabled);
}

TEST(Schedule2NextLaunch, HandEditedCountsBelowOneActAsOne) {
  // Every 0, and a repetition of Every 0 over 2 minutes, both run as 1. Each day gives 08:00 and
  // 08:01, then the next day follows.
  TSchedule2 schedule = DailySchedule(At(2026, 6, 1, 8, 0), 0);
  schedule.ReplaceRepetition(Repeat(0, 2));
  EXPECT_EQ(Launches(schedule, At(2026, 6, 1, 7, 0), 3),
            (std::vector<std::string>{"06/01/2026 08:00:00", "06/01/2026 08:01:00", "06/02/2026 08:00:00"}));

  TSchedule2 weekly = DailySchedule(At(2026, 9, 7, 8, 0));  // a Monday
  auto zeroWeeks = std::make_unique<TWeeklyFreq>();
  zeroWeeks->Every = -3;
  zeroWeeks->Days = 1u << 0;
  weekly.ReplaceFrequency(std::move(zeroWeeks));
  // Every -3 acts as every week. Now is 09:00 on Monday 09/07, after that day's 08:00, so the next
  // Monday, 09/14, comes first.
  EXPECT_EQ(Launches(weekly, At(2026, 9, 7, 9, 0), 2),
            (std::vector<std::string>{"09/14/2026 08:00:00", "09/21/2026 08:00:00"}));
}

TEST(Schedule2NextLaunch, DisabledScheduleIsLeftAlone) {
  TSchedule2 schedule = DailySchedule(At(2026, 5, 1, 8, 0));
  schedule.Enabled = false;
  // Neither StartTime nor NextLaunch changes; NextLaunch stays at the zero it was constructed
  // with.
  schedule.Recompute(At(2026, 6, 1));
  EXPECT_EQ(schedule.StartTime, At(2026, 5, 1, 8, 0));
  EXPECT_EQ(schedule.NextLaunch, 0);
}

// ---- Postpone and bring forward ---------------------------------------------------------

TEST(Schedule2Move, BringForwardNeverYieldsAPastLaunch) {
  struct Case {
    TDateTime now;
    const char* expected;
  };
  // The schedule starts 06/02 08:00. At 07:00 on 06/01, bringing forward gives 06/01 08:00. At
  // 09:00 that slot has passed, so the launch stays on 06/02 instead of going into the past.
  for (const Case& c : {Case{At(2026, 6, 1, 7, 0), "06/01/2026 08:00:00"},
                        Case{At(2026, 6, 1, 9, 0), "06/02/2026 08:00:00"}}) {
    TSchedule2 schedule = DailySchedule(At(2026, 6, 2, 8, 0));
    schedule.BringForward(c.now);
    EXPECT_TRUE(schedule.Enabled);
    EXPECT_EQ(DateTimeToText(schedule.NextLaunch), c.expected);
  }
}

TEST(Schedule2Move, PostponeMovesOneDayOfTheSeries) {
  TSchedule2 schedule = DailySchedule(At(2026, 6, 1, 8, 0), 2);
  schedule.Recompute(At(2026, 6, 1, 7, 0));
  // With every 2 days, the next launch 06/01 08:00 moves to the series' following day, 06/03;
  // bringing forward then steps back to 06/01.
  schedule.Postpone(At(2026, 6, 1, 7, 0));
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "06/03/2026 08:00:00");
  schedule.BringForward(At(2026, 6, 1, 7, 0));
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "06/01/2026 08:00:00");

  TSchedule2 oneDay(At(2026, 6, 1, 7, 0));
  oneDay.StartTime = At(2026, 6, 1, 8, 0);
  oneDay.Enabled = true;
  // Postponing a one-day schedule leaves nothing to launch, so it disables.
  oneDay.Postpone(At(2026, 6, 1, 7, 0));
  EXPECT_FALSE(oneDay.Enabled) << "a one-day schedule has no later day";
}

// ---- Comparisons ---------------------------------------------------------------------------

TEST(Schedule2Compare, NextLaunchToTheMillisecond) {
  // One millisecond as a fraction of a day, the unit NextLaunch is offset in here.
  const double ms = 1.0 / 86400000.0;
  struct Case {
    bool enabledA, enabledB;
    double offsetB;
    int expected;
  };
  // Launch times less than a millisecond apart compare equal; otherwise the earlier launch
  // compares lower. An enabled schedule compares higher than a disabled one whatever the times,
  // and two disabled schedules compare equal even five days apart.
  const Case cases[] = {
      {true, true, 0.5 * ms, 0}, {true, true, -0.5 * ms, 0}, {true, true, 2 * ms, -1},
      {true, true, -2 * ms, 1},  {true, false, 0, 1},        {false, true, 0, -1},
      {false, false, 5, 0},
  };
  for (const Case& c : cases) {
    TSchedule2 a(At(2026, 1, 1)), b(At(2026, 1, 1));
    a.Enabled = c.enabledA;
    b.Enabled = c.enabledB;
    a.NextLaunch = At(2026, 6, 1, 8, 0);
    b.NextLaunch = a.NextLaunch + c.offsetB;
    EXPECT_EQ(a.CompareNextLaunch(b), c.expected) << c.offsetB / ms;
  }
}

TEST(Schedule2Compare, FrequencyOrdersByKind) {
  TSchedule2 oneDay(At(2026, 1, 1)), monthly(At(2026, 1, 1));
  monthly.ReplaceFrequency(std::make_unique<TMonthlyFreq>());
  oneDay.Enabled = monthly.Enabled = true;
  // A schedule constructed without a frequency has the one-day kind, which orders below monthly.
  EXPECT_LT(oneDay.CompareFrequency(monthly), 0);
  EXPECT_GT(monthly.CompareFrequency(oneDay), 0);
  monthly.Enabled = false;
  // As with CompareNextLaunch, being enabled outweighs the kind: the enabled one-day schedule
  // compares higher than the disabled monthly one.
  EXPECT_EQ(oneDay.CompareFrequency(monthly), 1);
}

// ---- Daylight-saving changes -------------------------------------------------------------

struct ZoneCase {
  const char* zone;
  int springYear, springMonth, springDay;       // the clock jumps from 02:00 to 03:00
  int fallMonth, fallDay;                       // an hour of the night repeats
  int repeatedHour;                             // 2 in Berlin, 1 in New York
  // The UTC moment of the spring jump, at which the local clock goes from 01:59:59 to 03:00.
  std::time_t gapEndUtc;                        // 02:30 on the spring day is due here
  std::time_t firstRepeatUtc, secondRepeatUtc;  // the two real moments of hh:30
};

std::time_t Utc(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // timegm reads the fields as UTC, unlike mktime, which would use the zone under test, so these
  // moments stay fixed. Out-of-range days are normalized, so New York fall days below 1 land in
  // late October.
  return timegm(&t);
}

std::ostream& operator<<(std::ostream& out, const ZoneCase& c) {
  // Lets gtest print a failing parameter as its zone name.
  return out << c.zone;
}

class Schedule2DaylightSaving : public ::testing::TestWithParam<ZoneCase> {
 protected:
  // Built from the parameter's zone before each test body runs; the wall times the expectations
  // check are read in that zone.
  test::ScopedTimeZone zone_{GetParam().zone};

  struct Launch {
    // moment is the real UTC second at which the launch ran; wall is how the local clock read at
    // that second.
    std::time_t moment;
    std::string wall;
  };

  // Converts a UTC second into a local wall-clock TDateTime; the missing-time test uses it to show
  // that the second before the jump reads 01:59:59.
  static TDateTime Wall(std::time_t moment) { return FromUnixTime(std::timespec{moment, 0}); }

  // The scheduler against a real clock: wait until the launch is due, launch,
  // recompute with the wall-clock time of that moment.
  static std::vector<Launch> Run(TSchedule2& schedule, std::time_t from, std::time_t until) {
    std::vector<Launch> launches;
    std::timespec clock{from, 0};
    schedule.Recompute(FromUnixTime(clock));
    while (schedule.Enabled) {
      // LaunchMoment turns the wall-clock NextLaunch into the real moment it falls due, on or
      // after clock. A wall time in the spring gap or in the repeated hour has no single moment,
      // and that mapping is what these tests check.
      const std::timespec due = LaunchMoment(schedule.NextLaunch, clock);
      EXPECT_GE(due.tv_sec, clock.tv_sec);
      // until is exclusive, and the loop also ends when the schedule disables itself, for example
      // after its end date.
      if (due.tv_sec >= until) break;
      EXPECT_GE(FromUnixTime(due), schedule.NextLaunch) << "launched before its wall-clock time";
      // The clock jumps straight to the launch, as the scheduler would wait for it. The next
      // Recompute gets the wall time of that moment, which after a gap launch reads 03:00 rather
      // than the scheduled time.
      clock = due;
      launches.push_back({due.tv_sec, DateTimeToText(FromUnixTime(due))});
      schedule.Recompute(FromUnixTime(clock));
    }
    return launches;
  }

  std::time_t SpringUtc(int day, int hour) const {
    // The hour is in UTC, not local time; the day may fall outside the month, and timegm
    // normalizes it.
    return Utc(GetParam().springYear, GetParam().springMonth, day, hour, 0);
  }
  std::time_t FallUtc(int day, int hour) const {
    // Both changes lie in springYear, so the fall date uses it too.
    return Utc(GetParam().springYear, GetParam().fallMonth, day, hour, 0);
  }
};

TEST_P(Schedule2DaylightSaving, LaunchTimeOfDayIsKeptAcrossBothChanges) {
  const ZoneCase& c = GetParam();
  for (const auto& [month, day] :
       {std::pair{c.springMonth, c.springDay}, std::pair{c.fallMonth, c.fallDay}}) {
    // Daily at 08:00, starting two days before the change. The run from three days before to three
    // days after, both at midnight UTC, holds five launches, days -2 to +2, each expected at 08:00
    // local whatever the offset that day.
    TSchedule2 schedule = DailySchedule(Near(c.springYear, month, day, -2, 8));
    const std::vector<Launch> launches =
        Run(schedule, Utc(c.springYear, month, day - 3, 0, 0), Utc(c.springYear, month, day + 3, 0, 0));
    ASSERT_EQ(launches.size(), 5u);
    for (size_t i = 0; i < launches.size(); ++i)
      EXPECT_EQ(launches[i].wall, DateTimeToText(Near(c.springYear, month, day, static_cast<int>(i) - 2, 8)));
  }
}

TEST_P(Schedule2DaylightSaving, LaunchInTheSpringGapRunsWhenTheClockJumps) {
  const ZoneCase& c = GetParam();
  // Daily at 02:30 local, starting the day before spring; on the spring day itself 02:30 never
  // shows on the clock.
  TSchedule2 schedule = DailySchedule(Near(c.springYear, c.springMonth, c.springDay, -1, 2, 30));
  const std::vector<Launch> launches =
      Run(schedule, SpringUtc(c.springDay - 2, 12), SpringUtc(c.springDay + 2, 0));
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[0].wall, DateTimeToText(Near(c.springYear, c.springMonth, c.springDay, -1, 2, 30)));
  // The missing 02:30 runs at the moment of the jump, reading 03:00, and the next day's 02:30 runs
  // as usual, so the day is neither skipped nor launched twice.
  EXPECT_EQ(launches[1].moment, c.gapEndUtc);
  EXPECT_EQ(launches[1].wall, DateTimeToText(At(c.springYear, c.springMonth, c.springDay, 3, 0)));
  EXPECT_EQ(launches[2].wall, DateTimeToText(Near(c.springYear, c.springMonth, c.springDay, 1, 2, 30)));
}

TEST_P(Schedule2DaylightSaving, LaunchInTheRepeatedHourRunsOnce) {
  const ZoneCase& c = GetParam();
  TSchedule2 schedule = DailySchedule(Near(c.springYear, c.fallMonth, c.fallDay, -1, c.repeatedHour, 30));
  const std::vector<Launch> launches = Run(schedule, FallUtc(c.fallDay - 2, 12), FallUtc(c.fallDay + 2, 0));
  ASSERT_EQ(launches.size(), 3u);
  // The launch runs at the first occurrence of hh:30. The Recompute that follows gets wall time
  // hh:30, which counts as passed, so the second occurrence an hour later is not launched.
  EXPECT_EQ(launches[1].moment, c.firstRepeatUtc);
  EXPECT_EQ(launches[0].wall,
            DateTimeToText(Near(c.springYear, c.fallMonth, c.fallDay, -1, c.repeatedHour, 30)));
  EXPECT_EQ(launches[1].wall, DateTimeToText(At(c.springYear, c.fallMonth, c.fallDay, c.repeatedHour, 30)));
  EXPECT_EQ(launches[2].wall,
            DateTimeToText(Near(c.springYear, c.fallMonth, c.fallDay, 1, c.repeatedHour, 30)));
}

TEST_P(Schedule2DaylightSaving, RepetitionOverTheSpringDay) {
  // Every 15 minutes: the slots inside the gap collapse into one launch when
  // the clock jumps; real time between launches stays 15 minutes.
  const ZoneCase& c = GetParam();
  TSchedule2 schedule = DailySchedule(At(c.springYear, c.springMonth, c.springDay, 0, 0));
  schedule.EndDate = Day(c.springYear, c.springMonth, c.springDay);
  schedule.ReplaceRepetition(Repeat(15, 1440));
  const std::vector<Launch> launches =
      Run(schedule, SpringUtc(c.springDay - 1, 12), SpringUtc(c.springDay + 1, 12));
  // Of the day's 96 quarter-hour slots, 02:00 runs at the jump, reading 03:00. The 03:00 slot then
  // counts as passed, and 02:15 to 02:45 lie behind the clock, so 96 - 4 = 92 launches. On the
  // wall clock the step from 01:45 to 03:00 is 75 minutes, while real time stays 15.
  ASSERT_EQ(launches.size(), 24u * 4 - 4);
  int wallJumps = 0;
  for (size_t i = 1; i < launches.size(); ++i) {
    EXPECT_EQ(launches[i].moment - launches[i - 1].moment, 15 * 60) << launches[i].wall;
    const long long wallStep =
        MinutesBetween(TextToDateTime(launches[i - 1].wall), TextToDateTime(launches[i].wall));
    // Counted so that exactly one step, the one across the jump, may differ from 15 wall-clock
    // minutes.
    wallJumps += wallStep != 15;
    EXPECT_TRUE(wallStep == 15 || wallStep == 75) << launches[i].wall;
  }
  EXPECT_EQ(wallJumps, 1);
}

TEST_P(Schedule2DaylightSaving, RepetitionOverTheFallDay) {
  // Every 15 minutes: every wall-clock slot runs once; the repeated hour adds
  // no launches, so real time between two launches is 75 minutes once.
  const ZoneCase& c = GetParam();
  TSchedule2 schedule = DailySchedule(At(c.springYear, c.fallMonth, c.fallDay, 0, 0));
  schedule.EndDate = Day(c.springYear, c.fallMonth, c.fallDay);
  schedule.ReplaceRepetition(Repeat(15, 1440));
  const std::vector<Launch> launches = Run(schedule, FallUtc(c.fallDay - 1, 12), FallUtc(c.fallDay + 1, 12));
  // All 96 wall slots run once. In Berlin, for example, the first pass of 02:45 is 00:45 UTC, and
  // 03:00 comes only after the hour repeats, at 02:00 UTC: the single 75-minute real gap.
  ASSERT_EQ(launches.size(), 24u * 4);
  int realGaps = 0;
  for (size_t i = 1; i < launches.size(); ++i) {
    EXPECT_EQ(MinutesBetween(TextToDateTime(launches[i - 1].wall), TextToDateTime(launches[i].wall)), 15)
        << launches[i].wall;
    const std::time_t step = launches[i].moment - launches[i - 1].moment;
    realGaps += step != 15 * 60;
    EXPECT_TRUE(step == 15 * 60 || step == 75 * 60) << launches[i].wall;
  }
  EXPECT_EQ(realGaps, 1);
}

TEST_P(Schedule2DaylightSaving, LaunchMomentOfAmbiguousAndMissingTimes) {
  const ZoneCase& c = GetParam();
  const TDateTime repeated = At(c.springYear, c.fallMonth, c.fallDay, c.repeatedHour, 30);
  const std::time_t dayBefore = FallUtc(c.fallDay - 1, 12);
  // From the day before, hh:30 is due at its first occurrence. In Berlin that is 00:30 UTC; 45
  // minutes later the clock has gone back and reads 02:15, so 02:30 is still ahead at 01:30 UTC.
  // Past the second occurrence, the clock's own time is returned.
  EXPECT_EQ(LaunchMoment(repeated, {dayBefore, 0}).tv_sec, c.firstRepeatUtc);
  // Recomputed inside the repeated hour after the first occurrence (a
  // server start, an edit): the second occurrence is still ahead.
  EXPECT_EQ(LaunchMoment(repeated, {c.firstRepeatUtc + 45 * 60, 0}).tv_sec, c.secondRepeatUtc);
  // A launch already due is due now.
  EXPECT_EQ(LaunchMoment(repeated, {c.secondRepeatUtc + 60, 0}).tv_sec, c.secondRepeatUtc + 60);

  // 02:30 on the spring day never shows on the clock; it falls due at the jump, and one second
  // earlier the clock still reads 01:59:59.
  const TDateTime missing = At(c.springYear, c.springMonth, c.springDay, 2, 30);
  const std::timespec due = LaunchMoment(missing, {SpringUtc(c.springDay - 1, 12), 0});
  EXPECT_EQ(due.tv_sec, c.gapEndUtc);
  EXPECT_EQ(DateTimeToText(Wall(due.tv_sec - 1)),
            DateTimeToText(At(c.springYear, c.springMonth, c.springDay, 1, 59, 59)));
}

// Each case runs every daylight-saving test in its own zone; the UTC figures are that zone's 2026
// changes.
INSTANTIATE_TEST_SUITE_P(
    Zones, Schedule2DaylightSaving,
    ::testing::Values(ZoneCase{"Europe/Berlin", 2026, 3, 29, 10, 25, 2, Utc(2026, 3, 29, 1, 0),
                               Utc(2026, 10, 25, 0, 30), Utc(2026, 10, 25, 1, 30)},
                      ZoneCase{"America/New_York", 2026, 3, 8, 11, 1, 1, Utc(2026, 3, 8, 7, 0),
                               Utc(2026, 11, 1, 5, 30), Utc(2026, 11, 1, 6, 30)}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) {
      // gtest parameter names allow only letters, digits and underscores, so the part after the
      // slash is used: Berlin and New_York.
      return std::string(info.param.zone).substr(std::string(info.param.zone).find('/') + 1);
    });

// ---- Texts -------------------------------------------------------------------------------

TSchedule2 WeeklyMondayFriday() {
  TSchedule2 schedule(At(2026, 12, 1));
  // The constructor's date is replaced by this StartTime; Every stays 1, as the written XML shows.
  schedule.StartTime = At(2026, 12, 10, 10, 0);
  auto weekly = std::make_unique<TWeeklyFreq>();
  // Bits 0 and 4: Monday and Friday.
  weekly->Days = (1u << 0) | (1u << 4);
  schedule.ReplaceFrequency(std::move(weekly));
  schedule.Enabled = true;
  return schedule;
}

TEST(Schedule2Text, Description) {
  TSchedule2 schedule = WeeklyMondayFriday();
  EXPECT_EQ(schedule.GetDescription(), "At 10:00:00 on Mon, Fri of every week, starting 12/10/2026");
  EXPECT_EQ(schedule.GetFrequencyText(), "on Mon, Fri of every week");

  schedule.EndDate = Day(2027, 3, 31);
  auto repeat = Repeat(90, 600);
  schedule.ReplaceRepetition(std::move(repeat));
  // 600 minutes shows as 10 hour(s), and the ending date appears once EndDate is set.
  EXPECT_EQ(
      schedule.GetDescription(),
      "Every 90 minute(s) from 10:00:00 for 10 hour(s) on Mon, Fri of every week, starting 12/10/2026 and "
      "ending 03/31/2027");
  EXPECT_EQ(schedule.GetFrequencyText(), "every 90 minute(s) on Mon, Fri of every week");
  auto untilTime = Repeat(120, 600);
  // With Until set to a time, the span is shown as an end time: 10:00 plus 600 minutes gives
  // 20:00. An Every of 120 minutes, a whole number of hours, shows as 2 hours.
  untilTime->Until = TDailyRepetitive::ruTime;
  schedule.ReplaceRepetition(std::move(untilTime));
  EXPECT_EQ(
      schedule.GetDescription(),
      "Every 2 hour(s) from 10:00:00 to 20:00:00 on Mon, Fri of every week, starting 12/10/2026 and ending "
      "03/31/2027");

  schedule.Enabled = false;
  // A disabled schedule has no description.
  EXPECT_EQ(schedule.GetDescription(), "N/A");
}

TEST(Schedule2Text, FrequencyTexts) {
  TOneDayFreq oneDay;
  TDailyFreq daily;
  TWeeklyFreq weekly;
  weekly.Every = 3;
  weekly.Days = 1u << 6;
  TMonthlyFreq lastFriday;
  lastFriday.Type = TMonthlyFreq::mtWeek;
  lastFriday.WeekNumber = TMonthlyFreq::wnLast;
  // DayOfWeek counts from 0 for Monday, so 4 is Friday; Months bits 0 and 11 are January and
  // December.
  lastFriday.DayOfWeek = 4;
  lastFriday.Months = (1u << 0) | (1u << 11);
  TMonthlyFreq beforeLast;
  beforeLast.DayNumber = -2;
  TMonthlyFreq last;
  // A negative DayNumber counts back from the last day, -2 giving the 2nd day before it; 0 is the
  // last day itself.
  last.DayNumber = 0;
  TMonthlyFreq fifteenth;
  fifteenth.DayNumber = 15;
  const std::pair<const TFreq*, const char*> cases[] = {
      {&oneDay, "one day"},
      {&daily, "every day"},
      {&weekly, "on Sun of every 3 weeks"},
      {&lastFriday, "on last Fri of Jan, Dec"},
      {&beforeLast, "on 2nd day before last day of every month"},
      {&last, "on last day of every month"},
      {&fifteenth, "on day 15 of every month"},
  };
  for (const auto& [frequency, expected] : cases) EXPECT_EQ(frequency->GetShortText(), expected);
  daily.Every = 4;
  EXPECT_EQ(daily.GetShortText(), "every 4 days");
  // An end date of 0 is not set, so only the start is shown. A one-day frequency shows just its
  // date and ignores the end it is given.
  EXPECT_EQ(daily.GetText(Day(2026, 1, 2), 0), "every 4 days, starting 01/02/2026");
  EXPECT_EQ(oneDay.GetText(Day(2026, 1, 2), Day(2026, 5, 5)), "on 01/02/2026");
}

TEST(Schedule2Text, NextLaunchText) {
  TSchedule2 schedule = WeeklyMondayFriday();
  schedule.NextLaunch = At(2026, 12, 11, 10, 0, 5);
  EXPECT_EQ(schedule.GetNextLaunchText(), "12/11/2026 10:00:05");
  schedule.NextLaunch = At(2026, 12, 11);
  // At exactly midnight the time of day is left out.
  EXPECT_EQ(schedule.GetNextLaunchText(), "12/11/2026");
  schedule.Enabled = false;
  EXPECT_EQ(schedule.GetNextLaunchText(), "Disabled");
}

// Keeps every write with its category; a banner is stored as its character followed by its title,
// so both kinds can be told apart in lines.
struct RecordingLog : TLogSink {
  std::vector<std::pair<int, std::string>> lines;
  void Write(int category, std::string_view text) override {
    lines.emplace_back(category, std::string(text));
  }
  void WriteCategoryBanner(int category, char ch, std::string_view title) override {
    lines.emplace_back(category, std::string(1, ch) + std::string(title));
  }
};

TEST(Schedule2Text, DescribeAndLogLinesOnlyWhenEnabled) {
  TSchedule2 schedule = WeeklyMondayFriday();
  TInfo parent;
  RecordingLog log;
  schedule.Describe(parent);
  schedule.WriteLogLines(log);
  // Describe adds a single child named Schedule holding the description, and WriteLogLines writes
  // one line in category 0; a disabled schedule adds neither.
  ASSERT_EQ(parent.Children.Count(), 1);
  EXPECT_EQ(parent.Children.At(0)->Name, "Schedule");
  EXPECT_EQ(parent.Children.At(0)->Value, schedule.GetDescription());
  EXPECT_EQ(parent.Children.At(0)->ImageIndex, 16);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], std::make_pair(0, "Schedule : " + schedule.GetDescription()));

  schedule.Enabled = false;
  TInfo other;
  RecordingLog quiet;
  schedule.Describe(other);
  schedule.WriteLogLines(quiet);
  EXPECT_EQ(other.Children.Count(), 0);
  EXPECT_TRUE(quiet.lines.empty());
}

// ---- XML, Assign, Clone ------------------------------------------------------------------------

std::string Xml(const TCloneable& object) {
  // An empty result reads as "<failed>", so a failed save shows up as an unequal string.
  return TXmlHandler::SaveObjectToText(object).value_or("<failed>");
}

std::string Document(const std::string& body) {
  // The writer's exact output: the declaration, the root element with Version 3.0, tab indents and
  // a newline after each line, compared byte for byte.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n" + body + "</Palvero>\n";
}

TEST(Schedule2Xml, WritesTheDocumentedForm) {
  TSchedule2 schedule = WeeklyMondayFriday();
  schedule.NextLaunch = At(2026, 12, 11, 10, 0);
  schedule.EndDate = Day(2027, 3, 31);
  schedule.ReplaceRepetition(Repeat(90, 600));
  // An EndDate element appears because EndDate is set; weekdays are empty child elements and the
  // repetition is a single element with attributes.
  EXPECT_EQ(
      Xml(schedule),
      Document(
          "\t<Schedule2 Enabled=\"1\" StartTime=\"12/10/2026 10:00:00\" NextLaunch=\"12/11/2026 10:00:00\">\n"
          "\t\t<EndDate>03/31/2027</EndDate>\n"
          "\t\t<Frequency>\n"
          "\t\t\t<Weekly Every=\"1\">\n"
          "\t\t\t\t<Mon />\n"
          "\t\t\t\t<Fri />\n"
          "\t\t\t</Weekly>\n"
          "\t\t</Frequency>\n"
          "\t\t<Repeat Every=\"90\" Until=\"Duration\" Duration=\"600\" />\n"
          "\t</Schedule2>\n"));

  auto monthly = std::make_unique<TMonthlyFreq>();
  monthly->Type = TMonthlyFreq::mtWeek;
  monthly->WeekNumber = TMonthlyFreq::wnLast;
  monthly->DayOfWeek = 4;
  monthly->Months = (1u << 2) | (1u << 11);
  schedule.ReplaceFrequency(std::move(monthly));
  // A null repetition writes no Repeat element and an EndDate of 0 writes no EndDate element,
  // while NextLaunch is still written for a disabled schedule.
  schedule.ReplaceRepetition(std::make_unique<TNullRepetitive>());
  schedule.EndDate = 0;
  schedule.Enabled = false;
  EXPECT_EQ(
      Xml(schedule),
      Document(
          "\t<Schedule2 Enabled=\"0\" StartTime=\"12/10/2026 10:00:00\" NextLaunch=\"12/11/2026 10:00:00\">\n"
          "\t\t<Frequency>\n"
          "\t\t\t<Monthly Type=\"Week\" WeekNumber=\"last\" DayOfWeek=\"Fri\">\n"
          "\t\t\t\t<Months>\n"
          "\t\t\t\t\t<Mar />\n"
          "\t\t\t\t\t<Dec />\n"
          "\t\t\t\t</Months>\n"
          "\t\t\t</Monthly>\n"
          "\t\t</Frequency>\n"
          "\t</Schedule2>\n"));
}

TEST(Schedule2Xml, RoundTripOfEveryKind) {
  auto daily = std::make_unique<TDailyFreq>();
  daily->Every = 5;
  auto monthly = std::make_unique<TMonthlyFreq>();
  monthly->DayNumber = -3;
  monthly->Months = 1u << 6;
  auto allMonths = std::make_unique<TMonthlyFreq>();
  allMonths->DayNumber = 0;
  std::vector<std::unique_ptr<TFreq>> frequencies;
  frequencies.push_back(std::make_unique<TOneDayFreq>());
  frequencies.push_back(std::move(daily));
  frequencies.push_back(std::move(monthly));
  frequencies.push_back(std::move(allMonths));
  for (auto& frequency : frequencies) {
    TSchedule2 schedule = WeeklyMondayFriday();
    // The frequency is cloned so that the vector keeps its own for the kind comparison after the
    // schedule owns the copy.
    schedule.ReplaceFrequency(Clone(frequency.get()));
    auto repeat = Repeat(30, 200);
    repeat->Until = TDailyRepetitive::ruTime;
    schedule.ReplaceRepetition(std::move(repeat));
    const std::string text = Xml(schedule);
    // Built at another time, so matching values can only have come from the text.
    TSchedule2 loaded(At(2020, 1, 1));
    ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, text));
    // The reloaded schedule must write the very same text, which checks every attribute at once.
    EXPECT_EQ(Xml(loaded), text);
    EXPECT_EQ(loaded.Frequency().GetKind(), frequency->GetKind());
    EXPECT_EQ(loaded.GetDescription(), schedule.GetDescription());
  }
}

TEST(Schedule2Xml, LenientReading) {
  struct Case {
    const char* xml;
    int kind;
    const char* frequencyText;
    bool repeats;
  };
  // Reading succeeds on each of these. Unknown frequency elements give one day, and a lowercase
  // weekly element is read. A weekly element without days gives Monday to Friday, and unknown day
  // elements are dropped. An unknown monthly type or unreadable day number gives the last day, and
  // empty Months means every month. An unknown week number or day gives the 1st Monday, and a
  // Repeat without readable values repeats every 60 minutes.
  const Case cases[] = {
      {"<Schedule2 Enabled='1'><Frequency><Yearly Every='2'/></Frequency></Schedule2>", TFreq::OneDay,
       "one day", false},
      {"<Schedule2><Frequency/><Repeat Every='15'/></Schedule2>", TFreq::OneDay, "every 15 minute(s) one day",
       true},
      {"<Schedule2><Frequency><weekly Every='2'/></Frequency></Schedule2>", TFreq::Weekly,
       "on Mon, Tue, Wed, Thur, Fri of every 2 weeks", false},
      {"<Schedule2><Frequency><Weekly><Sun/><Holiday/></Weekly></Frequency></Schedule2>", TFreq::Weekly,
       "on Sun of every week", false},
      {"<Schedule2><Frequency><Monthly Type='Fortnight' "
       "DayNumber='x'><Months/></Monthly></Frequency></Schedule2>",
       TFreq::Monthly, "on last day of every month", false},
      {"<Schedule2><Frequency><Monthly Type='Week' WeekNumber='5th' "
       "DayOfWeek='Caturday'/></Frequency></Schedule2>",
       TFreq::Monthly, "on 1st Mon of every month", false},
      {"<Schedule2><Frequency><Daily Every='3'/></Frequency><Repeat Until='Later' Duration='?'/></Schedule2>",
       TFreq::Daily, "every 1 hour(s) every 3 days", true},
  };
  for (const Case& c : cases) {
    TSchedule2 schedule(At(2026, 1, 1));
    ASSERT_TRUE(TXmlHandler::LoadObjectFromText(schedule, std::string("<Palvero>") + c.xml + "</Palvero>"))
        << c.xml;
    EXPECT_EQ(schedule.Frequency().GetKind(), c.kind) << c.xml;
    EXPECT_EQ(schedule.GetFrequencyText(), c.frequencyText) << c.xml;
    // Repetition() is a TDailyRepetitive only when the XML had a Repeat element.
    EXPECT_EQ(dynamic_cast<const TDailyRepetitive*>(&schedule.Repetition()) != nullptr, c.repeats) << c.xml;
  }
}

TEST(Schedule2Xml, UnreadableDatesReadAsNotSet) {
  TSchedule2 schedule(At(2026, 1, 1));
  schedule.EndDate = Day(2026, 5, 5);
  // Unreadable StartTime, NextLaunch and EndDate all read as 0, meaning not set; the load itself
  // still succeeds.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(
      schedule,
      "<Palvero><Schedule2 Enabled='1' StartTime='13/45/2026 10:00:00' NextLaunch='soon'>"
      "<EndDate>someday</EndDate></Schedule2></Palvero>"));
  EXPECT_EQ(schedule.StartTime, 0);
  EXPECT_EQ(schedule.NextLaunch, 0);
  EXPECT_FALSE(schedule.HasEndDate());
  // Recompute then disables the schedule, as with any zero StartTime.
  schedule.Recompute(At(2026, 6, 1));
  EXPECT_FALSE(schedule.Enabled);

  // Missing attributes keep their values; a missing end date clears it.
  TSchedule2 kept = DailySchedule(At(2026, 3, 3, 3, 3));
  kept.EndDate = Day(2026, 5, 5);
  // Attributes absent from the element keep their values, and a missing Frequency keeps the daily
  // one. EndDate, being an element, is cleared when absent.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(kept, "<Palvero><Schedule2/></Palvero>"));
  EXPECT_EQ(kept.StartTime, At(2026, 3, 3, 3, 3));
  EXPECT_TRUE(kept.Enabled);
  EXPECT_EQ(kept.EndDate, 0);
  EXPECT_EQ(kept.Frequency().GetKind(), TFreq::Daily);
}

TEST(Schedule2Xml, AssignCopiesDeeplyButNotTheNextLaunch) {
  TSchedule2 source = WeeklyMondayFriday();
  source.EndDate = Day(2027, 1, 1);
  source.NextLaunch = At(2026, 12, 11, 10, 0);
  source.ReplaceRepetition(Repeat(20, 100));
  std::unique_ptr<TSchedule2> copy = Clone(&source);
  // Cloning copies everything but NextLaunch, which starts at 0; once that is set, the two write
  // the same XML.
  EXPECT_EQ(copy->NextLaunch, 0);
  copy->NextLaunch = source.NextLaunch;
  EXPECT_EQ(Xml(*copy), Xml(source));
  // The casts hold because the clone has the same concrete kinds as the source. Changing the clone
  // must leave the source's text as it was, showing the copy is deep.
  static_cast<TWeeklyFreq&>(copy->Frequency()).Days = 1u << 6;
  static_cast<TDailyRepetitive&>(copy->Repetition()).Every = 5;
  EXPECT_EQ(source.GetFrequencyText(), "every 20 minute(s) on Mon, Fri of every week");
}

}  // namespace
}  // namespace palvero
