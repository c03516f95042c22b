// Jobs read from sections of older INI-style job files. Every row compares
// the whole saved job (or schedule) with one built by hand through the
// model, so a part read wrongly or left over shows as a difference.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "clientcore/IniFile.h"
#include "clientcore/OldJob.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// One fixed "now" is given to every read and every expected schedule, so both sides agree on any
// value taken from the present moment.
const TDateTime kNow = EncodeDateTime(2026, 12, 13, 5, 0, 0);

std::string Xml(const TCloneable& object) {
  // Rows compare the whole saved text of two objects rather than single fields, so any member that
  // differs, or is left over, changes the string.
  return TXmlHandler::SaveObjectToText(object).value_or("<failed>");
}

// The shortest text that reads back as the same number.
std::string DateValue(TDateTime value) {
  // Writing the date this way lets the parsed key come back as exactly the number the expectation
  // builds with EncodeDateTime, so an exact comparison holds.
  return fmt::format("{}", value);
}

// What reading a section without any key but "JobName" gives.
std::unique_ptr<TJob> NewJob(const std::string& name) {
  // The baseline every row changes: a job with the given name, a schedule made from kNow, and mode
  // code 3, which a version-1 section with only "JobName" expects.
  auto job = std::make_unique<TJob>(name);
  job->ReplaceSchedule(std::make_unique<TSchedule2>(kNow));
  job->Policy->Mode = CreateModeFromCode(3);
  return job;
}

// Creates a filter of the given class, sets its type and enabled flag, appends it to the job's
// filter list, and hands it back as that class so the caller can fill its own fields.
template <class Filter>
Filter& AddFilter(TJob& job, TFilterType type, bool enabled) {
  auto filter = std::make_unique<Filter>();
  filter->Type = type;
  filter->Enabled = enabled;
  // Filters are appended in call order, and the saved text keeps that order, so rows must add
  // filters in the order the reader creates them.
  return static_cast<Filter&>(*job.Filters->Add(std::move(filter)));
}

// Name filters for file names and folder names share TNameFilter, so after choosing the class by
// `kind` only Names needs setting.
void AddNames(TJob& job, int kind, TFilterType type, bool enabled, std::vector<std::string> names) {
  auto& filter = kind == fkFileName ? static_cast<TNameFilter&>(AddFilter<TFileFilter>(job, type, enabled))
                                    : static_cast<TNameFilter&>(AddFilter<TFolderFilter>(job, type, enabled));
  filter.Names = std::move(names);
}

// Pairs are likewise appended in the order the section lists them.
void AddPair(TJob& job, const std::string& source, const std::string& target, bool subFolders) {
  job.FolderPairs->Add(std::make_unique<TFolderPair>(source, target, true, subFolders));
}

// One row: a section's text, the edits that turn NewJob(JobName) into the expected job, and the
// name.
struct JobCase {
  const char* Name;
  std::string Section;                // the lines of "[Job1]"
  std::function<void(TJob&)> Expect;  // changes from NewJob(name)
  // The expected name can differ from the section's: "Docs: A/B" is expected as "Docs_ A_B", with
  // the colon and slash each turned into an underscore.
  std::string JobName;
};

void CheckRows(const std::vector<JobCase>& cases) {
  // One job reads every row in turn, so a part kept from the previous row
  // would show as a difference.
  TOldJob job;
  for (const JobCase& c : cases) {
    // The header is "[Job1]" while the read asks for "job1", so every row relies on the section
    // being found regardless of case.
    const TIniFile ini("[Job1]\n" + c.Section);
    job.ReadOldJob(ini, "job1", kNow);
    auto expected = NewJob(c.JobName);
    c.Expect(*expected);
    EXPECT_EQ(Xml(job), Xml(*expected)) << c.Name;
  }
}

TEST(OldJobTest, Version1Sections) {
  const auto noChange = [](TJob&) {};
  // Rows run in this order on one reader, so a row that leaves out a key also checks that the
  // previous row's value is cleared.
  CheckRows({
      {"DefaultsOnly", "JobName=Daily\n", noChange, "Daily"},
      {"NumberingEndsAtTheFirstGap",
       "JobName=Gap\nIncludeSubDir=0\nSrcDir1=/a\nDestDir1=/b\nSrcDir3=/c\nDestDir3=/d\n",
       [](TJob& job) { AddPair(job, "/a", "/b", false); }, "Gap"},
      {"AnEmptyValueCounts",
       "JobName=Empty\nSrcDir1=\nDestDir1=/b\nSrcDir2= C:\\Data \nDestDir2=/t\nSrcDir3=/x\n",
       [](TJob& job) {
         // SrcDir1 is empty yet still makes a pair, and SrcDir3 has no DestDir3, so reading stops
         // after the second pair.
         AddPair(job, "", "/b", true);
         // The blanks around " C:\Data " are dropped, and with no IncludeSubDir key subfolders
         // stay on.
         AddPair(job, "C:\\Data", "/t", true);
       },
       "Empty"},
      {"Bidirectional", "JobName=Bi\nBiSync=1\nDestOnlyDelete=1\n",
       [](TJob& job) { job.Policy->Mode = CreateModeFromCode(1 | 2 | 8); }, "Bi"},
      {"DeleteTargetOnly", "JobName=Mirror\nDestOnlyDelete=1\n",
       [](TJob& job) { job.Policy->Mode = CreateModeFromCode(1 | 2 | 4); }, "Mirror"},
      {"Unconditional", "JobName=Uncond\nSrcDestUncondCopy=1\nSrcDestTimeGreatCopy=0\n",
       [](TJob& job) { job.Policy->Mode = CreateModeFromCode(1 | 2 | 16); }, "Uncond"},
      {"SizeOnly", "JobName=Size\nSrcOnlyCopy=0\nSrcDestTimeGreatCopy=0\nSrcDestSizeDiffCopy=1\n",
       [](TJob& job) { job.Policy->Mode = CreateModeFromCode(2); }, "Size"},
      {"FiltersSimulationAndName",
       "JobName=Docs: A/B\nIncludeFile=*.doc;*.txt\nExcludeFile=\"~*;x\";*.tmp;\nExcludeFolder=Temp\n"
       "SimulateOnly=1\n",
       [](TJob& job) {
         // Quotes keep "~*;x" as one mask despite its semicolon, and the trailing empty entry
         // after "*.tmp;" adds no mask.
         AddNames(job, fkFileName, ftInclude, true, {"*.doc", "*.txt"});
         AddNames(job, fkFileName, ftExclude, true, {"~*;x", "*.tmp"});
         AddNames(job, fkFolderName, ftExclude, true, {"Temp"});
         job.Options->GetGroup<TOperationOption>().Mode = omSimulation;
       },
       "Docs_ A_B"},
      {"Scheduled",
       "JobName=Nightly\nFrequency=3\nDateTimeStart=" + DateValue(EncodeDateTime(2027, 1, 2, 23, 30, 0)),
       [](TJob& job) {
         // In a version-1 section Frequency=3 is expected as an enabled daily schedule starting at
         // DateTimeStart.
         job.Schedule->StartTime = EncodeDateTime(2027, 1, 2, 23, 30, 0);
         job.Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
         job.Schedule->Enabled = true;
       },
       "Nightly"},
      // Only "2.0" exactly is the newer format.
      {"Version200IsVersion1",
       "Version=2.00\nJobName=Old\nSourceFolder=/a\nTargetFolder=/b\nIncludeSubFolder=Yes\n", noChange,
       "Old"},
  });
}

// A job read from a 2.0 section starts with no policy bits and its log off
// and unlimited.
void V2Defaults(TJob& job) {
  // Version-2 baseline: policy code 0, and the log turned off with MaxSize 0, which the comment
  // above calls unlimited.
  job.Policy->Mode = CreateModeFromCode(0);
  job.Options->GetGroup<TLogOption>().SetEnabled(false);
  job.Options->GetGroup<TLogOption>().MaxSize = 0;
}

TEST(OldJobTest, Version2Sections) {
  CheckRows({
      {"Full",
       "Version=2.0\nJobName=Full\n"
       "SourceFolder=\"C:\\Data;1\";D:\\Pics\nTargetFolder=/backup/data;/backup/"
       "pics\nIncludeSubFolder=Yes;no\n"
       "SyncModeDetail=$2B\n"
       "FilterType=$1559\nIncludeFile=*.doc\nExcludeFile=*.tmp\nExcludeFolder=Temp;Cache\n"
       "ExcludeDateBefore=38990,5\nExcludeDateAfter=39000\nExcludeDaysOlder=10\nExcludeDaysRecent=5\n"
       "ExcludeSizeGreater=1048576.9\nExcludeSizeLess=100\n"
       "LogOption=7\nLogFileMaxSize=500\nCompareMethod=1\nCompareOption=0\nSpecifiedTimeDiff=5\n"
       "TransferOption=$F\nThreadPriority=4\nErrorOption=3\nMaxRetry=2\nWaitTime=30\nMaxError=50\n",
       [](TJob& job) {
         // The quotes keep "C:\Data;1" as one folder; "Yes" and "no" in IncludeSubFolder are read
         // case by case for each pair.
         AddPair(job, "C:\\Data;1", "/backup/data", true);
         AddPair(job, "D:\\Pics", "/backup/pics", false);
         job.Policy->Mode = CreateModeFromCode(0x0B);
         AddNames(job, fkFileName, ftInclude, true, {"*.doc"});
         AddNames(job, fkFileName, ftExclude, false, {"*.tmp"});  // created, but bit 1 is off
         AddNames(job, fkFolderName, ftExclude, true, {"Temp", "Cache"});
         auto& date = AddFilter<TDateFilter>(job, ftExclude, true);
         date.Conditions.Set(dcBefore, true);
         date.Conditions.Set(dcEarlierThan, true);
         // "38990,5" in the section is read with its comma as the decimal point.
         date.Before = 38990.5;
         date.After = 39000;
         date.EarlierThan = 10;
         date.InRecent = 5;
         auto& size = AddFilter<TSizeFilter>(job, ftExclude, true);
         size.Conditions.Set(scMoreThan, true);
         // "1048576.9" is expected as the whole number 1048576, the fraction dropped.
         size.MoreThan = 1048576;
         size.LessThan = 100;
         auto& attributes = AddFilter<TAttrFilter>(job, ftExclude, true);
         attributes.Attributes.Set(acHidden, true);
         attributes.Attributes.Set(acReadonly, true);
         auto& log = job.Options->GetGroup<TLogOption>();
         log.MaxSize = 500;
         log.Overwrite = true;
         // CompareMethod=1 maps to cmCRC32, and SpecifiedTimeDiff=5 becomes IgnoreTimeDiff.
         job.Options->GetGroup<TComparisonOption>().Method = cmCRC32;
         job.Options->GetGroup<TComparisonOption>().IgnoreTimeDiff = 5;
         job.Options->GetGroup<TOperationOption>().Mode = omSimulation;
         job.Options->GetGroup<TTransferOption>().Flags =
             FlagBit(tfUseIntermediateFile) | FlagBit(tfValidateFile) | FlagBit(tfFolderCreationTime);
         // ThreadPriority=4 is expected as tpLowest.
         job.Options->GetGroup<TPerformanceOption>().Priority = tpLowest;
         auto& errors = job.Options->GetGroup<TErrorOption>();
         errors.RetryOnErrors = 2;
         errors.WaitBeforeRetry = 30;
         errors.MaxErrorCount = 50;
       },
       "Full"},
      {"PairsUpToTheShortestList",
       "Version=2.0\nJobName=Lists\nSourceFolder=/a;/b;/c\nTargetFolder=/x;/y\nIncludeSubFolder=YES;No;Yes\n"
       "LogOption=2\nLogFileMaxSize=64\nCompareOption=1\nSpecifiedTimeDiff=9\nErrorOption=0\nMaxRetry=4\n",
       [](TJob& job) {
         // ErrorOption=0 leaves MaxRetry=4 unused, and CompareOption=1 leaves SpecifiedTimeDiff=9
         // unused: neither shows up in the expected job.
         V2Defaults(job);
         job.Options->GetGroup<TLogOption>().MaxSize = 64;  // the limit, with the log itself off
         // Three sources and two targets give two pairs; the third IncludeSubFolder entry has no
         // pair to apply to.
         AddPair(job, "/a", "/x", true);
         AddPair(job, "/b", "/y", false);
       },
       "Lists"},
      {"DaysOlder",
       "Version=2.0\nJobName=Old files\nFilterType=$40\nExcludeDaysOlder=10\n"
       "ExcludeDateBefore=40000\nExcludeDateAfter=40001\n",
       [](TJob& job) {
         V2Defaults(job);
         auto& date = AddFilter<TDateFilter>(job, ftExclude, true);
         date.Conditions.Set(dcEarlierThan, true);
         date.EarlierThan = 10;
         // Only the days-older condition is switched on, yet both date bounds are still stored on
         // the filter.
         date.Before = 40000;
         date.After = 40001;
       },
       "Old files"},
      // Numbers no job can hold fall back instead of being carried over.
      {"OutOfRange",
       "Version=2.0\nJobName=Odd\nSyncModeDetail=$F0\nFilterType=$300\nExcludeSizeGreater=1e30\n"
       "ExcludeSizeLess=-5\nCompareMethod=7\nThreadPriority=9\n",
       [](TJob& job) {
         V2Defaults(job);
         // SyncModeDetail=$F0 is expected to leave only code 0x10.
         job.Policy->Mode = CreateModeFromCode(0x10);
         auto& size = AddFilter<TSizeFilter>(job, ftExclude, true);
         // Both size conditions are on, while 1e30 and -5 are not stored, so MoreThan and LessThan
         // keep their defaults; CompareMethod=7 and ThreadPriority=9 likewise leave their options
         // untouched.
         size.Conditions.Set(scMoreThan, true);
         size.Conditions.Set(scLessThan, true);
       },
       "Odd"},
      {"NameFiltersWithoutMasksAreLeftOut",
       "Version=2.0\nJobName=None\nFilterType=$B\nIncludeFile=\nExcludeFile=;\nExcludeFolder=\"\"\n",
       V2Defaults, "None"},
  });
}

// ---- Schedules ---------------------------------------------------------------------------

struct ScheduleCase {
  const char* Name;
  std::string Keys;
  // The edits that turn a fresh TSchedule2(kNow) into the expected schedule.
  std::function<void(TSchedule2&)> Expect;  // from a disabled one-day schedule
};

// Builds one "DateTimeStart=" line, written the way DateValue writes it.
std::string Start(int year, int month, int day, int hour, int minute) {
  return "DateTimeStart=" + DateValue(EncodeDateTime(year, month, day, hour, minute, 0)) + "\n";
}

TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(year, month, day, hour, minute, 0);
}

std::unique_ptr<TDailyFreq> Daily(int every) {
  auto frequency = std::make_unique<TDailyFreq>();
  frequency->Every = every;
  return frequency;
}

std::unique_ptr<TWeeklyFreq> Weekly(unsigned days) {
  auto frequency = std::make_unique<TWeeklyFreq>();
  frequency->Days = days;
  return frequency;
}

std::unique_ptr<TMonthlyFreq> Monthly(TMonthlyFreq::TType type, int dayNumber,
                                      TMonthlyFreq::TWeekNumber week = TMonthlyFreq::wn1st, int weekday = 0) {
  auto frequency = std::make_unique<TMonthlyFreq>();
  frequency->Type = type;
  frequency->DayNumber = dayNumber;
  frequency->WeekNumber = week;
  frequency->DayOfWeek = weekday;
  return frequency;
}

// 1440 is the number of minutes in a day (24 × 60), so the default repetition spans the whole day.
std::unique_ptr<TDailyRepetitive> Repeat(int every, int duration = 1440) {
  auto repetition = std::make_unique<TDailyRepetitive>();
  repetition->Every = every;
  repetition->Duration = duration;
  return repetition;
}

// Daily, enabled, starting at `start`, repeated within the day when `every`.
std::function<void(TSchedule2&)> DailyAt(TDateTime start, int days, int every = 0, int duration = 1440) {
  return [=](TSchedule2& s) {
    s.Enabled = true;
    s.StartTime = start;
    s.ReplaceFrequency(Daily(days));
    // A zero `every` means no repetition is added, as with plain daily rows.
    if (every) s.ReplaceRepetition(Repeat(every, duration));
  };
}

// The frequency comes from a factory because the expectation runs once per time zone, and each run
// needs a new unique_ptr.
std::function<void(TSchedule2&)> Enabled(TDateTime start, std::function<std::unique_ptr<TFreq>()> frequency) {
  return [=](TSchedule2& s) {
    s.Enabled = true;
    s.StartTime = start;
    s.ReplaceFrequency(frequency());
  };
}

std::vector<ScheduleCase> ScheduleCases() {
  // October 5, 2006 is a Thursday, which the weekly row expects as bit 3 (1u << 3); the same
  // numbering puts Thursday at 3 and Saturday at 5 in the monthly rows.
  const TDateTime thu1425 = At(2006, 10, 5, 14, 25);  // a Thursday
  const std::string startThu = Start(2006, 10, 5, 14, 25);
  const std::string start1040 = Start(2026, 3, 10, 10, 40);
  // January has 31 days, so the 29th is its last Thursday and two days before its last day: mtDay
  // -2 in the "before last day" row. The 31st is the last day: mtDay 0.
  const TDateTime jan29 = At(2026, 1, 29, 9, 0);  // Thursday, month of 31 days
  const TDateTime jan31 = At(2026, 1, 31, 9, 0);  // Saturday
  const auto onJan29 = Start(2026, 1, 29, 9, 0), onJan31 = Start(2026, 1, 31, 9, 0);
  using M = TMonthlyFreq;
  // Hourly and interval rows move the start back to the earliest time of the same day that fits
  // the step: 14:25 hourly gives 0:25; 10:40 every 300 minutes gives 0:40 (10:40 minus 2 × 300);
  // 10:40 every 90 minutes gives 0:10, since 640 mod 90 = 10. A step of 48 hours or 2880 minutes
  // becomes every 2 days, and 36 hours becomes every day.
  return {
      {"Unscheduled", "Frequency=0\n" + startThu, [=](TSchedule2& s) { s.StartTime = thu1425; }},
      {"NoKeys", "", [](TSchedule2&) {}},
      {"OneTime", "Frequency=1\n" + startThu,
       Enabled(thu1425, [] { return std::make_unique<TOneDayFreq>(); })},
      {"Hourly", "Frequency=2\n" + startThu, DailyAt(At(2006, 10, 5, 0, 25), 1, 60)},
      {"HourlyUntilTheEndTime",
       "Frequency=2\nUseEndDate=1\nDateTimeEnd=" + DateValue(At(2006, 10, 5, 18, 0)) + "\n" +
           Start(2006, 10, 5, 8, 10),
       [=](TSchedule2& s) {
         // The start moves from 8:10 to 0:10, and the repetition runs until the 18:00 end time: 17
         // × 60 + 50 = 1070 minutes.
         DailyAt(At(2006, 10, 5, 0, 10), 1, 60, 1070)(s);
         // Only the day of DateTimeEnd is kept as the end date.
         s.EndDate = DayNumberOf(At(2006, 10, 5, 0, 0));
       }},
      {"EndTimeWithoutUseEndDate",
       "Frequency=2\nDateTimeEnd=" + DateValue(At(2006, 10, 5, 18, 0)) + "\n" + startThu,
       DailyAt(At(2006, 10, 5, 0, 25), 1, 60)},
      {"Daily", "Frequency=3\n" + startThu, DailyAt(thu1425, 1)},
      {"DaysOfWeek", "Frequency=4\nDaysOfWeek=$41\n" + startThu,
       Enabled(thu1425, [] { return Weekly(0x41); })},
      {"NoDayOfWeekIsWorkDays", "Frequency=4\nDaysOfWeek=0\n" + startThu,
       Enabled(thu1425, [] { return Weekly(0x1F); })},
      {"WeeklyOnTheStartDay", "Frequency=5\n" + startThu, Enabled(thu1425, [] { return Weekly(1u << 3); })},
      {"MonthlyDay29", "Frequency=6\nMonthlyType=0\n" + onJan29,
       Enabled(jan29, [] { return Monthly(M::mtDay, 29); })},
      {"MonthlyDay31", "Frequency=6\n" + onJan31, Enabled(jan31, [] { return Monthly(M::mtDay, 31); })},
      {"MonthlyWeek29", "Frequency=6\nMonthlyType=1\n" + onJan29,
       Enabled(jan29, [] { return Monthly(M::mtWeek, 1, M::wnLast, 3); })},
      {"MonthlyWeek31", "Frequency=6\nMonthlyType=1\n" + onJan31,
       Enabled(jan31, [] { return Monthly(M::mtWeek, 1, M::wnLast, 5); })},
      {"MonthlyLastWeek", "Frequency=6\nMonthlyType=2\n" + onJan29,
       Enabled(jan29, [] { return Monthly(M::mtWeek, 1, M::wnLast, 3); })},
      {"MonthlyBeforeLastDay29", "Frequency=6\nMonthlyType=3\n" + onJan29,
       Enabled(jan29, [] { return Monthly(M::mtDay, -2); })},
      {"MonthlyLastDay31", "Frequency=6\nMonthlyType=3\n" + onJan31,
       Enabled(jan31, [] { return Monthly(M::mtDay, 0); })},
      {"MonthlyUnknownType", "Frequency=6\nMonthlyType=4\n" + onJan29,
       Enabled(jan29, [] { return Monthly(M::mtDay, 29); })},
      {"IntervalDays", "Frequency=7\nInterval=3\nIntervalType=0\n" + startThu, DailyAt(thu1425, 3)},
      {"IntervalZeroIsOne", "Frequency=7\nInterval=0\n" + startThu, DailyAt(thu1425, 1)},
      {"Interval48Hours", "Frequency=7\nInterval=48\nIntervalType=1\n" + startThu, DailyAt(thu1425, 2)},
      {"Interval36Hours", "Frequency=7\nInterval=36\nIntervalType=1\n" + startThu, DailyAt(thu1425, 1)},
      {"Interval5Hours", "Frequency=7\nInterval=5\nIntervalType=1\n" + start1040,
       DailyAt(At(2026, 3, 10, 0, 40), 1, 300)},
      {"Interval90Minutes", "Frequency=7\nInterval=90\nIntervalType=2\n" + start1040,
       DailyAt(At(2026, 3, 10, 0, 10), 1, 90)},
      {"Interval2880Minutes", "Frequency=7\nInterval=2880\nIntervalType=2\n" + start1040,
       DailyAt(At(2026, 3, 10, 10, 40), 2)},
      // Only the low byte says "scheduled"; the kind is the whole number.
      {"Frequency256", "Frequency=256\n" + startThu, [=](TSchedule2& s) { s.StartTime = thu1425; }},
      {"Frequency259", "Frequency=259\n" + startThu,
       Enabled(thu1425, [] { return std::make_unique<TOneDayFreq>(); })},
  };
}

std::string ScheduleXml(const TSchedule2& schedule) {
  return Xml(schedule);
}

TEST(OldScheduleTest, Conversions) {
  // The conversion works on wall-clock values; the zone must not matter,
  // also across the spring change of March 2026 in New York (the 8th).
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    test::ScopedTimeZone timeZone(zone);
    // A new reader for each case, so here, unlike CheckRows, nothing carries over between rows.
    for (const ScheduleCase& c : ScheduleCases()) {
      const TIniFile ini("[Job]\n" + c.Keys);
      TOldJob job;
      const bool scheduled = job.ReadOldSchedule(ini, "Job", kNow);
      TSchedule2 expected(kNow);
      c.Expect(expected);
      // The read's result must match whether the expected schedule is enabled: false for the
      // unscheduled rows, such as Frequency=256, whose low byte is zero.
      EXPECT_EQ(scheduled, expected.Enabled) << zone << " " << c.Name;
      // Frequency=259 has a non-zero low byte, so it is scheduled, but it is expected as one-time
      // and not as the daily schedule of code 3, since the kind is the whole number.
      EXPECT_EQ(ScheduleXml(*job.Schedule), ScheduleXml(expected)) << zone << " " << c.Name;
    }
  }
}

}  // namespace
}  // namespace palvero
