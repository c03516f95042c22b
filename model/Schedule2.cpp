/*
 * Implements the job schedule. A TFreq picks the schedule days and a TRepetitive picks launch
 * times within a day. Recompute combines them: it moves StartTime onto the day the frequency gives
 * for today, asks the repetition for the next launch, and if that day is spent tries the following
 * day once before disabling. SetDay is the one place that moves the day and applies the end date.
 * LaunchMoment separately maps a wall-clock launch onto a real moment across daylight-saving
 * changes.
 */
#include "model/Schedule2.h"

#include <fmt/printf.h>

#include "model/CommonFunc.h"
#include "model/Info.h"
#include "model/LogSink.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

using X = TXmlHandler;

constexpr int kScheduleImage = 16;
constexpr int kPropertyLine = 0;  // log category "Property"
// One millisecond as a fraction of a day, the unit TDateTime counts in.
constexpr double kOneMillisecond = 1.0 / 86400000.0;

bool Before(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool WallClockReaches(std::time_t moment, long long launchMs) {
  return DateTimeToMs(FromUnixTime(std::timespec{moment, 0})) >= launchMs;
}

// The real moment of a wall-clock value under the given daylight-saving
// flag, when the zone rules give that value under the flag at all.
bool Occurrence(TDateTime launch, int isDst, std::timespec& moment) {
  const DateTimeParts p = DecodeDateTime(launch);
  std::tm local = ToTm(p, isDst);
  const std::time_t seconds = mktime(&local);
  // When mktime cannot represent the value under this flag, there is no occurrence.
  if (seconds == static_cast<std::time_t>(-1)) return false;
  moment = std::timespec{seconds, static_cast<long>(p.millisecond) * 1000000L};
  // mktime normalizes a value the flag does not fit into another wall time.
  return DateTimeToMs(FromUnixTime(moment)) == DateTimeToMs(launch);
}

// The first second after `from` at which the wall clock reads `launchMs` or
// later, for a launch that no moment shows exactly (a spring-forward gap):
// there the clock jumps over the launch, and the jump is what we look for.
std::timespec EndOfGap(const std::timespec& from, long long launchMs) {
  std::time_t low = from.tv_sec, high = from.tv_sec;
  // Gallops forward from now in doubling steps starting at one hour until the clock reads the
  // launch, keeping low at the last moment still short of it.
  for (std::time_t step = 3600; !WallClockReaches(high, launchMs); step *= 2) {
    if (step > (std::time_t{1} << 40)) return from;  // no such moment: due now
    low = high;
    high = from.tv_sec + step;
  }
  // A binary search keeps low short of the launch and high reaching it until they are one second
  // apart, so high becomes the first whole second that reaches the launch.
  while (high - low > 1) {
    const std::time_t middle = low + (high - low) / 2;
    (WallClockReaches(middle, launchMs) ? high : low) = middle;
  }
  return std::timespec{high, 0};
}

}  // namespace

std::timespec LaunchMoment(TDateTime launch, const std::timespec& now) {
  const long long launchMs = DateTimeToMs(launch);
  // A launch the clock has already reached is due at once.
  if (DateTimeToMs(FromUnixTime(now)) >= launchMs) return now;
  // A wall-clock value occurs once, twice (fall-back) or never (gap). Of its
  // occurrences the first one not before now is the one due.
  bool found = false;
  std::timespec best{};
  for (int isDst : {0, 1}) {
    std::timespec moment{};
    // Each daylight-saving flag is tried. An occurrence before now is ignored, and the earlier of
    // the remaining occurrences is kept.
    if (Occurrence(launch, isDst, moment) && !Before(moment, now) && (!found || Before(moment, best))) {
      best = moment;
      found = true;
    }
  }
  // When no occurrence falls at or after now, the launch lies in a gap and is due when the clock
  // jumps past it.
  return found ? best : EndOfGap(now, launchMs);
}

TSchedule2::TSchedule2() : TSchedule2(Now()) {}

TSchedule2::TSchedule2(TDateTime now)
    : StartTime(IncMinute(now, 1)),
      frequency_(std::make_unique<TOneDayFreq>()),
      repetition_(std::make_unique<TNullRepetitive>()) {}

void TSchedule2::Assign(const TCloneable& source) {
  const auto& other = SameClass<TSchedule2>(source);
  Enabled = other.Enabled;
  StartTime = other.StartTime;
  EndDate = other.EndDate;
  frequency_ = Clone(other.frequency_.get());
  repetition_ = Clone(other.repetition_.get());
}

void TSchedule2::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "Schedule2");
  X::WriteEnabledAttr(element, Enabled);
  X::WriteDateTimeAttr(element, "StartTime", StartTime);
  X::WriteDateTimeAttr(element, "NextLaunch", NextLaunch);
  // EndDate is written only when it is set, and loading reads a missing element as date 0.
  if (HasEndDate()) X::AddDateChild(element, "EndDate", EndDate);
  frequency_->SaveToXml(X::AddChild(element, "Frequency"));
  repetition_->SaveToXml(element);
}

void TSchedule2::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Enabled = X::ReadEnabledAttr(element, Enabled);
  StartTime = X::ReadDateTimeAttr(element, "StartTime", StartTime);
  NextLaunch = X::ReadDateTimeAttr(element, "NextLaunch", NextLaunch);
  EndDate = DayNumberOf(X::ReadChildDate(element, "EndDate", 0));
  pugi::xml_node kind = X::FindChild(element, "Frequency").first_child();
  if (kind) {
    std::unique_ptr<TFreq> frequency = CreateFreq(kind.name());
    frequency->LoadFromXml(kind, version);
    frequency_ = std::move(frequency);
  }
  // The repetition is rebuilt on every load. A missing "Repeat" means one launch at the start time
  // and replaces any repetition held before.
  if (pugi::xml_node repeat = X::FindChild(element, "Repeat")) {
    auto repetition = std::make_unique<TDailyRepetitive>();
    repetition->LoadFromXml(repeat, version);
    repetition_ = std::move(repetition);
  } else {
    repetition_ = std::make_unique<TNullRepetitive>();
  }
}

void TSchedule2::ReplaceFrequency(std::unique_ptr<TFreq> frequency) {
  ReplaceOwned(frequency_, std::move(frequency));
}

void TSchedule2::ReplaceRepetition(std::unique_ptr<TRepetitive> repetition) {
  ReplaceOwned(repetition_, std::move(repetition));
}

void TSchedule2::SetDay(int day) {
  // Day numbers up to kLastValidDay mean there is no day: the schedule is disabled and StartTime
  // is left as it was.
  if (day <= kLastValidDay) {
    Enabled = false;
    return;
  }
  // Keeps the time of day and replaces the day. A day past EndDate still moves StartTime before
  // the schedule is disabled.
  StartTime = day + TimeOf(StartTime);
  if (HasEndDate() && EndDate < day) Enabled = false;
}

void TSchedule2::SetStartTime(TDateTime value) {
  StartTime = value;
  SetDay(DayNumberOf(value));
}

void TSchedule2::Recompute(TDateTime now) {
  if (!Enabled) return;
  const int today = DayNumberOf(now);
  // The frequency places the schedule day from the current day and today before any launch is
  // looked for.
  SetDay(frequency_->FirstDay(GetStartDay(), today));
  if (!Enabled) return;
  NextLaunch = repetition_->NextTime(StartTime, now);
  if (NextLaunch > 0) return;
  // The launches of the schedule day are over: move on to the next day.
  SetDay(frequency_->NextDay(GetStartDay(), today));
  if (!Enabled) return;
  NextLaunch = repetition_->NextTime(StartTime, now);
  // A second empty day ends the search, so a series with no launch left ends disabled instead of
  // searching on.
  if (NextLaunch <= 0) Enabled = false;
}

void TSchedule2::Postpone(TDateTime now) {
  // NextDay moves the schedule to the day after the current schedule day, and Recompute then looks
  // for its first launch.
  SetDay(frequency_->NextDay(GetStartDay(), DayNumberOf(now)));
  Recompute(now);
}

void TSchedule2::BringForward(TDateTime now) {
  SetDay(frequency_->PreviousDay(GetStartDay()));
  Recompute(now);
}

int TSchedule2::CompareNextLaunch(const TSchedule2& other) const {
  if (Enabled != other.Enabled) return Enabled ? 1 : -1;
  if (!Enabled) return 0;
  const double difference = NextLaunch - other.NextLaunch;
  // Launches less than a millisecond apart compare equal, so values that differ only by
  // floating-point rounding sort together.
  if (std::fabs(difference) < kOneMillisecond) return 0;
  return difference < 0 ? -1 : 1;
}

int TSchedule2::CompareFrequency(const TSchedule2& other) const {
  if (Enabled != other.Enabled) return Enabled ? 1 : -1;
  if (!Enabled) return 0;
  // Only the sign of the kind difference matters to the sort.
  return frequency_->GetKind() - other.frequency_->GetKind();
}

std::string TSchedule2::GetFrequencyText() const {
  return repetition_->GetEveryText() + frequency_->GetShortText();
}

std::string TSchedule2::GetDescription() const {
  if (!Enabled) return "N/A";
  return Capitalize(repetition_->GetSpanText(StartTime) + frequency_->GetText(GetStartDay(), EndDate));
}

std::string TSchedule2::GetNextLaunchText() const {
  if (!Enabled) return "Disabled";
  const DateTimeParts p = DecodeDateTime(NextLaunch);
  std::string text = DateToText(NextLaunch);
  // A launch at exactly midnight shows the date alone.
  if (p.hour != 0 || p.minute != 0 || p.second != 0) text += " " + LongTimeText(NextLaunch);
  return text;
}

void TSchedule2::Describe(TInfo& parent) const {
  if (Enabled) parent.AddEntry("Schedule", GetDescription(), -1, kScheduleImage);
}

void TSchedule2::WriteLogLines(TLogSink& log) const {
  if (Enabled) log.Write(kPropertyLine, fmt::sprintf("Schedule : %s", GetDescription()));
}

}  // namespace palvero
