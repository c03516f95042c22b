/*
 * Reads schedules of the older model from XML and converts them into TSchedule2. A frequency is
 * built from the element name under "Frequency" and reads its own fields; a monthly one holds a
 * pattern object chosen by its "Type". ConvertFrom rebuilds a TSchedule2 from the old start time.
 * It maps each older frequency onto a day frequency plus an optional in-day repetition and takes
 * the repetition's duration from an end time on the start day. ReadJobSchedule prefers the current
 * element and falls back to converting the older one.
 */
#include "model/Schedule.h"

#include <algorithm>

#include "model/Constants.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

using X = TXmlHandler;

constexpr long long kMsPerDay = 86400000;
constexpr long long kMsPerMinute = 60000;

int WeekdayMonday0(TDateTime value) {
  // Shifts the 1-based weekday from DayOfTheWeek down to 0-based, matching bit 0 of the Days sets
  // being Monday.
  return DayOfTheWeek(value) - 1;
}

// The start time moved back by as many whole intervals as keep it on its
// day, so that a repetition from there meets the original start time.
TDateTime EarliestOfSeries(TDateTime start, int intervalMinutes) {
  const long long ms = DateTimeToMs(start);
  const long long dayStart = static_cast<long long>(DateOf(start)) * kMsPerDay;
  const long long step = static_cast<long long>(intervalMinutes) * kMsPerMinute;
  // For example, a start of 14:30 with a 60-minute interval lies 870 minutes into its day; 870 /
  // 60 = 14 whole steps moves it back 840 minutes to 00:30. intervalMinutes must be positive, and
  // the callers pass 60 or a count clamped to at least 1.
  return IncMinute(start, -((ms - dayStart) / step) * intervalMinutes);
}

std::unique_ptr<TMonthlyFreq> ConvertMonthly(const TMonthly& pattern, TDateTime start) {
  const DateTimeParts p = DecodeDateTime(start);
  auto frequency = std::make_unique<TMonthlyFreq>();
  // All months are selected because the older pattern carries no month set.
  frequency->Months = TMonthlyFreq::kAllMonths;
  switch (pattern.GetKind()) {
    case TMonthly::WeekNumber:
      // The week index is (day - 1) / 7: days 1 to 7 give 0, days 8 to 14 give 1, and the 15th
      // gives 2.
      frequency->Type = TMonthlyFreq::mtWeek;
      // From the 29th on the day is the last of its weekday in the month.
      frequency->WeekNumber = static_cast<TMonthlyFreq::TWeekNumber>((p.day - 1) / 7);
      frequency->DayOfWeek = WeekdayMonday0(start);
      break;
    case TMonthly::LastWeek:
      frequency->Type = TMonthlyFreq::mtWeek;
      frequency->WeekNumber = TMonthlyFreq::wnLast;
      frequency->DayOfWeek = WeekdayMonday0(start);
      break;
    case TMonthly::LastDayNumber:
      frequency->Type = TMonthlyFreq::mtDay;
      // Counts back from the end of the month as zero or a negative number: in a 30-day month the
      // 30th gives 0 and the 28th gives -2.
      frequency->DayNumber = p.day - DaysInMonth(p.year, p.month);
      break;
    default:
      frequency->Type = TMonthlyFreq::mtDay;
      frequency->DayNumber = p.day;
      break;
  }
  return frequency;
}

std::unique_ptr<TDailyFreq> EveryDays(int days) {
  auto frequency = std::make_unique<TDailyFreq>();
  frequency->Every = days;
  return frequency;
}

std::unique_ptr<TWeeklyFreq> OnWeekdays(unsigned days) {
  auto frequency = std::make_unique<TWeeklyFreq>();
  frequency->Days = days;
  return frequency;
}

std::unique_ptr<TDailyRepetitive> RepeatEvery(int minutes) {
  auto repetition = std::make_unique<TDailyRepetitive>();
  repetition->Every = minutes;
  return repetition;
}

}  // namespace

// ---- Monthly patterns and frequencies ------------------------------------------

std::unique_ptr<TMonthly> CreateMonthly(int kind) {
  switch (kind) {
    case TMonthly::WeekNumber:
      return std::make_unique<TMonthlyWeekNumber>();
    case TMonthly::LastWeek:
      return std::make_unique<TMonthlyLastWeek>();
    case TMonthly::LastDayNumber:
      return std::make_unique<TMonthlyLastDayNumber>();
    default:
      return std::make_unique<TMonthlyDayNumber>();
  }
}

void TDaysOfWeekFrequency::Assign(const TCloneable& source) {
  Days = SameClass<TDaysOfWeekFrequency>(source).Days;
}

void TDaysOfWeekFrequency::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // Days is rebuilt from scratch, and each weekday child that is present sets its bit. When no
  // weekday is found, Days falls back to the same value as the field's default.
  Days = 0;
  for (int day = 0; day < 7; ++day)
    if (X::HasEnumChild(element, vtDayOfWeek, day)) Days |= 1u << day;
  if (Days == 0) Days = 0x1F;
}

TMonthlyFrequency::TMonthlyFrequency() : pattern_(std::make_unique<TMonthlyDayNumber>()) {}

void TMonthlyFrequency::Assign(const TCloneable& source) {
  // Replaces this pattern by a clone of the source's pattern.
  pattern_ = Clone(SameClass<TMonthlyFrequency>(source).pattern_.get());
}

void TMonthlyFrequency::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // The current pattern's kind is the default passed to ReadEnumAttr. Whatever kind comes back,
  // CreateMonthly builds a fresh pattern, and any value outside 0 to 3 gives DayNumber.
  pattern_ = CreateMonthly(X::ReadEnumAttr(element, "Type", pattern_->GetKind(), vtOldMonthlyKind));
}

void TMonthlyFrequency::ReplacePattern(std::unique_ptr<TMonthly> pattern) {
  ReplaceOwned(pattern_, std::move(pattern));
}

void TIntervalFrequency::Assign(const TCloneable& source) {
  const auto& other = SameClass<TIntervalFrequency>(source);
  Unit = other.Unit;
  Count = other.Count;
}

void TIntervalFrequency::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Unit = static_cast<TUnit>(X::ReadEnumAttr(element, "Type", Unit, vtIntervalUnit));
  // Count comes from the element's text, not from an attribute.
  Count = X::ReadIntText(element, Count);
}

std::unique_ptr<TFrequency> CreateFrequency(const std::string& word) {
  // Any word that NameToEnum maps outside the six listed kinds gives a one-time frequency.
  switch (NameToEnum(vtOldFrequencyXml, word)) {
    case TFrequency::Hourly:
      return std::make_unique<THourlyFrequency>();
    case TFrequency::Daily:
      return std::make_unique<TDailyFrequency>();
    case TFrequency::DaysOfWeek:
      return std::make_unique<TDaysOfWeekFrequency>();
    case TFrequency::Weekly:
      return std::make_unique<TWeeklyFrequency>();
    case TFrequency::Monthly:
      return std::make_unique<TMonthlyFrequency>();
    case TFrequency::Interval:
      return std::make_unique<TIntervalFrequency>();
    default:
      return std::make_unique<TOneTimeFrequency>();
  }
}

// ---- TSchedule ------------------------------------------------------------------------

TSchedule::TSchedule() : TSchedule(Now()) {}

// StartTime is declared before EndTime, so it is initialized first, and EndTime lands twelve
// months after the start minute.
TSchedule::TSchedule(TDateTime now)
    : StartTime(IncMinute(now, 1)),
      EndTime(IncMonth(StartTime, 12)),
      frequency_(std::make_unique<TOneTimeFrequency>()) {}

void TSchedule::Assign(const TCloneable& source) {
  const auto& other = SameClass<TSchedule>(source);
  Enabled = other.Enabled;
  StartTime = other.StartTime;
  HasEndTime = other.HasEndTime;
  EndTime = other.EndTime;
  frequency_ = Clone(other.frequency_.get());
}

void TSchedule::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Enabled = X::ReadEnabledAttr(element, Enabled);
  StartTime = X::ReadChildDateTime(element, "StartTime", StartTime);
  pugi::xml_node end = X::FindChild(element, "EndTime");
  // HasEndTime depends only on whether an EndTime child is present; the current EndTime is the
  // default passed in when its text is read.
  HasEndTime = bool(end);
  if (end) EndTime = X::ReadDateTimeText(end, EndTime);
  // Only the first child of "Frequency" names the kind. Without that child, the one-time frequency
  // set by the constructor stays in place.
  if (pugi::xml_node kind = X::FindChild(element, "Frequency").first_child()) {
    std::unique_ptr<TFrequency> frequency = CreateFrequency(kind.name());
    frequency->LoadFromXml(kind, version);
    frequency_ = std::move(frequency);
  }
}

void TSchedule::ReplaceFrequency(std::unique_ptr<TFrequency> frequency) {
  ReplaceOwned(frequency_, std::move(frequency));
}

// ---- Conversion -------------------------------------------------------------------------

void TSchedule2::ConvertFrom(const TSchedule& old) {
  // Resets every field to a fresh schedule: one day and no repetition. The temporary is built with
  // now set to the old start, which puts its start one minute later, so the next lines clear
  // NextLaunch (which Assign does not copy) and restore the exact start time.
  Assign(TSchedule2(old.StartTime));
  NextLaunch = 0;
  StartTime = old.StartTime;
  // Without an end time, EndDate keeps the fresh schedule's kNoDay.
  if (old.HasEndTime) EndDate = DayNumberOf(old.EndTime);
  const TFrequency& frequency = old.Frequency();
  switch (frequency.GetKind()) {
    case TFrequency::Hourly:
      ReplaceFrequency(EveryDays(1));
      ReplaceRepetition(RepeatEvery(60));
      // Hourly becomes a daily series of 60-minute launches starting at the earliest time of day
      // that lines up with the old start. For example, 14:30 becomes 00:30, so the launches run at
      // 00:30, 01:30 and on, and 14:30 is still among them.
      SetStartTime(EarliestOfSeries(StartTime, 60));
      break;
    case TFrequency::Daily:
      ReplaceFrequency(EveryDays(1));
      break;
    case TFrequency::DaysOfWeek:
      ReplaceFrequency(OnWeekdays(static_cast<const TDaysOfWeekFrequency&>(frequency).Days));
      break;
    case TFrequency::Weekly:
      // The start time's weekday becomes the only set bit.
      ReplaceFrequency(OnWeekdays(1u << WeekdayMonday0(StartTime)));
      break;
    case TFrequency::Monthly:
      ReplaceFrequency(ConvertMonthly(static_cast<const TMonthlyFrequency&>(frequency).Pattern(), StartTime));
      break;
    case TFrequency::Interval: {
      const auto& interval = static_cast<const TIntervalFrequency&>(frequency);
      // A hand-edited count below 1 counts as 1.
      const int count = std::max(interval.Count, 1);
      if (interval.Unit == TIntervalFrequency::iuDay) {
        ReplaceFrequency(EveryDays(count));
        break;
      }
      // Intervals of a day or more become days (the rest is dropped);
      // shorter ones repeat within the day.
      const long long minutes = interval.Unit == TIntervalFrequency::iuHour ? count * 60LL : count;
      if (minutes >= 1440) {
        // For example, 36 hours is 2160 minutes, so 36 / 24 gives a series every 1 day and the
        // remaining 12 hours are dropped.
        ReplaceFrequency(EveryDays(interval.Unit == TIntervalFrequency::iuHour ? count / 24 : count / 1440));
        break;
      }
      ReplaceFrequency(EveryDays(1));
      // For example, 90 minutes becomes a schedule on every day that repeats every 90 minutes.
      ReplaceRepetition(RepeatEvery(static_cast<int>(minutes)));
      SetStartTime(EarliestOfSeries(StartTime, static_cast<int>(minutes)));
      break;
    }
    default:  // one time
      break;
  }
  // Only converted hourly and short-interval schedules have a daily repetition here. StartTime is
  // already the moved series start, so for an old end later on the start day the duration counts
  // from that moved start; otherwise the series runs the whole day.
  if (auto* repetition = dynamic_cast<TDailyRepetitive*>(&Repetition())) {
    const bool endsOnStartDay =
        HasEndDate() && EndDate == GetStartDay() && DateTimeToMs(old.EndTime) > DateTimeToMs(StartTime);
    repetition->Duration = endsOnStartDay ? static_cast<int>(MinutesBetween(StartTime, old.EndTime)) : 1440;
  }
  // Set last, so it overrides both the fresh schedule's false and any disabling done by SetDay
  // above.
  Enabled = old.Enabled;
}

bool ReadJobSchedule(pugi::xml_node jobElement, const std::string& version, TSchedule2& schedule) {
  // The current element is used even when an older one is also present.
  if (pugi::xml_node current = X::FindChild(jobElement, "Schedule2")) {
    schedule.LoadFromXml(current, version);
    return true;
  }
  pugi::xml_node older = X::FindChild(jobElement, "Schedule");
  if (!older) return false;
  TSchedule old;
  old.LoadFromXml(older, version);
  schedule.ConvertFrom(old);
  return true;
}

}  // namespace palvero
