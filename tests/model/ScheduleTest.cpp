// Schedules of older job files: reading the older "Schedule" element and
// converting it into the current schedule, as a job does when its file has
// no "Schedule2".
#include <gtest/gtest.h>

#include <string>

#include "model/Schedule.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// There is no seconds parameter; the converted times here all fall on whole minutes.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return EncodeDateTime(year, month, day, hour, minute, 0);
}

// The current schedule converted from an older "Schedule" element.
TSchedule2 Converted(const std::string& scheduleXml) {
  pugi::xml_document document;
  // The older element is read as a child of a job element, the form ReadJobSchedule takes.
  EXPECT_TRUE(document.load_string(("<Job>" + scheduleXml + "</Job>").c_str()));
  TSchedule2 schedule(At(2020, 1, 1));
  // A non-zero NextLaunch, so the tests can see the conversion reset it to 0.
  schedule.NextLaunch = At(2020, 1, 2);
  // Returns true when the job element holds a schedule element of either kind.
  EXPECT_TRUE(ReadJobSchedule(document.child("Job"), "3.0", schedule));
  return schedule;
}

std::string OldSchedule(const std::string& start, const std::string& frequency, const std::string& end = "") {
  // The EndTime element is left out for an empty end, and Enabled is always 1;
  // KeepsTheOldEnabledFlag rewrites it.
  return "<Schedule Enabled=\"1\"><StartTime>" + start + "</StartTime>" +
         (end.empty() ? "" : "<EndTime>" + end + "</EndTime>") + "<Frequency>" + frequency +
         "</Frequency></Schedule>";
}

const TDailyRepetitive* Repetition(const TSchedule2& schedule) {
  // Null when the schedule has no daily repetition, as after converting a plain daily frequency.
  return dynamic_cast<const TDailyRepetitive*>(&schedule.Repetition());
}

TEST(ScheduleConvert, ConvertsEveryFrequency) {
  struct Case {
    const char* start;
    const char* frequency;
    const char* end;
    const char* startTime;  // after the conversion
    const char* frequencyText;
  };
  // Hourly, minute and hour intervals become a daily repetition, so the start moves back to the
  // earliest time of day on the old series. 14:25 hourly gives 00:25; 07:00 every 90 minutes gives
  // 01:00 (05:30, 04:00, 02:30, 01:00); every 5 hours gives 02:00. Intervals of a day or more
  // become whole days, rounded down: 36 hours gives every day, and 48 hours or 4000 minutes (2.78
  // days) gives every 2 days. Weekly and monthly patterns take their day from the start date,
  // 10/30/2006 being the last Monday of its month.
  const Case cases[] = {
      {"10/05/2006 14:25:00", "<OneTime/>", "", "10/05/2006 14:25:00", "one day"},
      {"10/05/2006 14:25:00", "<Hourly/>", "", "10/05/2006 00:25:00", "every 1 hour(s) every day"},
      {"10/05/2006 08:10:00", "<Hourly/>", "10/05/2006 18:00:00", "10/05/2006 00:10:00",
       "every 1 hour(s) every day"},
      {"10/05/2006 14:25:00", "<Daily/>", "", "10/05/2006 14:25:00", "every day"},
      {"10/05/2006 14:25:00", "<DaysOfWeek><Tue/><Sun/></DaysOfWeek>", "", "10/05/2006 14:25:00",
       "on Tue, Sun of every week"},
      {"10/05/2006 14:25:00", "<DaysOfWeek/>", "", "10/05/2006 14:25:00",
       "on Mon, Tue, Wed, Thur, Fri of every week"},
      // 5 October 2006 was a Thursday.
      {"10/05/2006 14:25:00", "<Weekly/>", "", "10/05/2006 14:25:00", "on Thur of every week"},
      {"10/05/2006 14:25:00", "<Monthly Type=\"DayNumber\"/>", "", "10/05/2006 14:25:00",
       "on day 5 of every month"},
      {"10/10/2006 14:25:00", "<Monthly Type=\"WeekNumber\"/>", "", "10/10/2006 14:25:00",
       "on 2nd Tue of every month"},
      {"10/30/2006 14:25:00", "<Monthly Type=\"WeekNumber\"/>", "", "10/30/2006 14:25:00",
       "on last Mon of every month"},
      {"10/05/2006 14:25:00", "<Monthly Type=\"LastWeek\"/>", "", "10/05/2006 14:25:00",
       "on last Thur of every month"},
      {"11/29/2006 14:25:00", "<Monthly Type=\"LastDayNumber\"/>", "", "11/29/2006 14:25:00",
       "on 1st day before last day of every month"},
      {"11/30/2006 14:25:00", "<Monthly Type=\"LastDayNumber\"/>", "", "11/30/2006 14:25:00",
       "on last day of every month"},
      {"10/05/2006 07:00:00", "<Interval Type=\"minute\">90</Interval>", "", "10/05/2006 01:00:00",
       "every 90 minute(s) every day"},
      {"10/05/2006 07:00:00", "<Interval Type=\"hour\">5</Interval>", "", "10/05/2006 02:00:00",
       "every 5 hour(s) every day"},
      {"10/05/2006 07:00:00", "<Interval Type=\"hour\">36</Interval>", "", "10/05/2006 07:00:00",
       "every day"},
      {"10/05/2006 07:00:00", "<Interval Type=\"hour\">48</Interval>", "", "10/05/2006 07:00:00",
       "every 2 days"},
      {"10/05/2006 07:00:00", "<Interval Type=\"minute\">4000</Interval>", "", "10/05/2006 07:00:00",
       "every 2 days"},
      {"10/05/2006 07:00:00", "<Interval Type=\"day\">3</Interval>", "", "10/05/2006 07:00:00",
       "every 3 days"},
  };
  for (const Case& c : cases) {
    const TSchedule2 schedule = Converted(OldSchedule(c.start, c.frequency, c.end));
    EXPECT_TRUE(schedule.Enabled) << c.frequency;
    EXPECT_EQ(DateTimeToText(schedule.StartTime), c.startTime) << c.frequency;
    EXPECT_EQ(schedule.GetFrequencyText(), c.frequencyText) << c.frequency;
    EXPECT_EQ(schedule.NextLaunch, 0) << "computed only by the next Recompute";
  }
}

TEST(ScheduleConvert, RepetitionSpanEndsAtAnEndTimeOnTheStartDay) {
  const TSchedule2 sameDay =
      Converted(OldSchedule("10/05/2006 08:10:00", "<Hourly/>", "10/05/2006 18:00:00"));
  ASSERT_NE(Repetition(sameDay), nullptr);
  EXPECT_EQ(Repetition(sameDay)->Every, 60);
  // The span runs from the moved start, 00:10, to the end time, 18:00: 17 hours 50 minutes, which
  // is 1070 minutes. The end date is the start day.
  EXPECT_EQ(Repetition(sameDay)->Duration, 1070);
  EXPECT_EQ(Repetition(sameDay)->Until, TDailyRepetitive::ruDuration);
  EXPECT_EQ(sameDay.EndDate, static_cast<int>(EncodeDate(2006, 10, 5)));

  const TSchedule2 laterDay =
      Converted(OldSchedule("10/05/2006 08:10:00", "<Hourly/>", "12/24/2006 18:00:00"));
  // An end on a later day keeps the full-day span and becomes the end date.
  EXPECT_EQ(Repetition(laterDay)->Duration, 1440);
  EXPECT_EQ(DateToText(laterDay.EndDate), "12/24/2006");

  const TSchedule2 noEnd = Converted(OldSchedule("10/05/2006 14:25:00", "<Hourly/>"));
  EXPECT_EQ(Repetition(noEnd)->Duration, 1440);
  EXPECT_FALSE(noEnd.HasEndDate());
  // A frequency without an interval gets no repetition.
  EXPECT_EQ(Repetition(Converted(OldSchedule("10/05/2006 14:25:00", "<Daily/>"))), nullptr);
}

TEST(ScheduleConvert, ConvertedHourlyScheduleLaunchesOnTheOldMinutes) {
  TSchedule2 schedule = Converted(OldSchedule("10/05/2006 14:25:00", "<Hourly/>"));
  // The series runs on the 25th minute of every hour, so at 09:40 the next launch is 10:25.
  schedule.Recompute(At(2006, 10, 7, 9, 40));
  EXPECT_EQ(DateTimeToText(schedule.NextLaunch), "10/07/2006 10:25:00");
}

TEST(ScheduleConvert, KeepsTheOldEnabledFlag) {
  std::string xml = OldSchedule("10/05/2006 14:25:00", "<Daily/>");
  // 11 is the length of Enabled="1", which the replacement swaps for the disabled value.
  xml.replace(xml.find("Enabled=\"1\""), 11, "Enabled=\"0\"");
  EXPECT_FALSE(Converted(xml).Enabled);
}

TEST(ScheduleConvert, JobElementPrefersTheCurrentSchedule) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<Job><Schedule2 Enabled='1' StartTime='01/02/2026 03:04:05'><Frequency><Daily Every='4'/></Frequency>"
      "</Schedule2><Schedule Enabled='0'><StartTime>10/05/2006 14:25:00</StartTime><Frequency><Hourly/>"
      "</Frequency></Schedule></Job>"));
  TSchedule2 schedule(At(2020, 1, 1));
  // When both elements are present, the current one is read and the older one, here disabled and
  // hourly, is ignored.
  ASSERT_TRUE(ReadJobSchedule(document.child("Job"), "3.0", schedule));
  EXPECT_TRUE(schedule.Enabled);
  EXPECT_EQ(DateTimeToText(schedule.StartTime), "01/02/2026 03:04:05");
  EXPECT_EQ(schedule.GetFrequencyText(), "every 4 days");

  ASSERT_TRUE(document.load_string("<Job><Name>x</Name></Job>"));
  TSchedule2 untouched = TSchedule2(At(2020, 1, 1));
  // Without any schedule element, the call returns false and leaves the schedule as constructed,
  // its StartTime one minute after the constructor's time.
  EXPECT_FALSE(ReadJobSchedule(document.child("Job"), "3.0", untouched));
  EXPECT_EQ(untouched.StartTime, IncMinute(At(2020, 1, 1), 1));
}

TEST(ScheduleRead, LenientReading) {
  struct Case {
    const char* xml;
    const char* frequencyText;
  };
  const Case cases[] = {
      // Unknown frequency word: one time.
      {"<Schedule Enabled='1'><StartTime>10/05/2006 "
       "14:25:00</StartTime><Frequency><Yearly/></Frequency></Schedule>",
       "one day"},
      // Unknown monthly pattern: the day number.
      {"<Schedule Enabled='1'><StartTime>10/05/2006 14:25:00</StartTime>"
       "<Frequency><Monthly Type='Easter'/></Frequency></Schedule>",
       "on day 5 of every month"},
      // Unknown unit: days; unreadable count: 0, taken as 1.
      {"<Schedule Enabled='1'><StartTime>10/05/2006 14:25:00</StartTime>"
       "<Frequency><Interval Type='fortnight'>many</Interval></Frequency></Schedule>",
       "every day"},
      {"<Schedule Enabled='1'><StartTime>10/05/2006 14:25:00</StartTime>"
       "<Frequency><interval Type='MINUTE'>0</interval></Frequency></Schedule>",
       "every 1 minute(s) every day"},
      // No frequency at all.
      {"<Schedule Enabled='1'><StartTime>10/05/2006 14:25:00</StartTime></Schedule>", "one day"},
  };
  // Each odd older element still converts; only the frequency text is compared.
  for (const Case& c : cases) EXPECT_EQ(Converted(c.xml).GetFrequencyText(), c.frequencyText) << c.xml;
}

TEST(ScheduleRead, UnreadableTimesNeverLaunch) {
  TSchedule2 badStart = Converted(
      "<Schedule Enabled='1'><StartTime>tomorrow</StartTime><Frequency><Hourly/></Frequency></Schedule>");
  // An unreadable start reads as 0, and Recompute then never launches such a schedule.
  EXPECT_EQ(badStart.StartTime, 0);
  badStart.Recompute(At(2026, 1, 1));
  EXPECT_FALSE(badStart.Enabled);

  const TSchedule2 badEnd = Converted(OldSchedule("10/05/2006 14:25:00", "<Hourly/>", "31/31/2006 10:00:00"));
  // Month 31 cannot be read, so the end is dropped and the repetition spans the whole day, as with
  // no end at all.
  EXPECT_FALSE(badEnd.HasEndDate());
  EXPECT_EQ(Repetition(badEnd)->Duration, 1440);
}

TEST(ScheduleRead, OldModelFieldsAndCopies) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<Schedule Enabled='1'><StartTime>10/05/2006 14:25:00</StartTime><EndTime>11/05/2006 10:00:00</EndTime>"
      "<Frequency><Monthly Type='LastWeek'/></Frequency></Schedule>"));
  TSchedule old(At(2020, 1, 1));
  // Before loading, the older schedule has no end time, and its EndTime sits twelve months after
  // StartTime.
  EXPECT_FALSE(old.HasEndTime);
  EXPECT_EQ(old.EndTime, IncMonth(old.StartTime, 12));
  old.LoadFromXml(document.first_child(), "3.0");
  EXPECT_TRUE(old.Enabled);
  // Loading an EndTime element sets HasEndTime as well as the time.
  EXPECT_TRUE(old.HasEndTime);
  EXPECT_EQ(DateTimeToText(old.EndTime), "11/05/2006 10:00:00");
  ASSERT_EQ(old.Frequency().GetKind(), TFrequency::Monthly);
  EXPECT_EQ(static_cast<const TMonthlyFrequency&>(old.Frequency()).Pattern().GetKind(), TMonthly::LastWeek);

  std::unique_ptr<TSchedule> copy = Clone(&old);
  old.ReplaceFrequency(std::make_unique<TDailyFrequency>());
  // The clone keeps its own frequency and pattern: replacing the source's frequency afterwards
  // leaves the copy monthly.
  EXPECT_EQ(copy->Frequency().GetKind(), TFrequency::Monthly);
  EXPECT_EQ(static_cast<const TMonthlyFrequency&>(copy->Frequency()).Pattern().GetKind(), TMonthly::LastWeek);
  EXPECT_EQ(copy->StartTime, old.StartTime);
  old.ReplaceFrequency(nullptr);
  // A null frequency is replaced by a daily one, so Frequency() still returns an object.
  EXPECT_EQ(old.Frequency().GetKind(), TFrequency::Daily);
}

}  // namespace
}  // namespace palvero
