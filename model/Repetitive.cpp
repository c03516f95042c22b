/*
 * Computes launch times within one schedule day on whole milliseconds. The one-shot rule returns
 * the start time only while it is still ahead. The daily rule steps from the start in whole
 * intervals to the first launch after now and drops it once it passes the duration or midnight.
 * Assign and the XML methods carry the three daily fields, and the text methods build phrases for
 * a schedule description.
 */
#include "model/Repetitive.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Freq.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

constexpr long long kMsPerDay = 86400000;
constexpr long long kMsPerMinute = 60000;

// The series is computed on whole milliseconds: adding a floating-point step
// many times would drift and could land a launch on `now` or just before it.
long long ToMs(TDateTime value) {
  return std::llround(value * static_cast<double>(kMsPerDay));
}
TDateTime FromMs(long long ms) {
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}
long long DayOfMs(long long ms) {
  // Floor division, so a negative millisecond count still maps to the day it falls in: -1 ms gives
  // day -1, not 0.
  return ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
}

}  // namespace

TDateTime TNullRepetitive::NextTime(TDateTime start, TDateTime now) const {
  // The comparison is in rounded milliseconds, so a start within half a millisecond of now counts
  // as passed and yields 0.
  return ToMs(start) > ToMs(now) ? start : 0;
}

std::string TNullRepetitive::GetSpanText(TDateTime start) const {
  return fmt::sprintf("at %s ", LongTimeText(start));
}

void TDailyRepetitive::Assign(const TCloneable& source) {
  const auto& other = SameClass<TDailyRepetitive>(source);
  Every = other.Every;
  Until = other.Until;
  Duration = other.Duration;
}

void TDailyRepetitive::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddChild(parent, "Repeat");
  TXmlHandler::WriteIntAttr(element, "Every", Every);
  TXmlHandler::WriteEnumAttr(element, "Until", Until, vtRepeatEnd);
  TXmlHandler::WriteIntAttr(element, "Duration", Duration);
}

void TDailyRepetitive::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Every = TXmlHandler::ReadIntAttr(element, "Every", Every);
  Until = static_cast<TUntil>(TXmlHandler::ReadEnumAttr(element, "Until", Until, vtRepeatEnd));
  Duration = TXmlHandler::ReadIntAttr(element, "Duration", Duration);
}

TDateTime TDailyRepetitive::NextTime(TDateTime start, TDateTime now) const {
  const long long first = ToMs(start), current = ToMs(now);
  if (first > current) return start;
  // A hand-edited interval below one minute counts as one minute.
  const long long step = std::max(Every, 1) * kMsPerMinute;
  // Rounds up to the next whole step after now. For example, with first at 09:00, a 60-minute step
  // and now at 10:30, (90 / 60) + 1 = 2 gives 11:00; a now of exactly 10:00 also gives 11:00, so a
  // launch equal to now is skipped.
  const long long next = first + step * ((current - first) / step + 1);
  // The span ends at the earlier of its duration (exclusive) and midnight.
  if (DayOfMs(next) != DayOfMs(first)) return 0;
  // For example, Duration 120 from 09:00 allows 10:00 but not 11:00. The default 1440 reaches past
  // midnight, so the day check above ends that series first.
  if (next >= first + static_cast<long long>(Duration) * kMsPerMinute) return 0;
  return FromMs(next);
}

std::string TDailyRepetitive::GetEveryText() const {
  return fmt::sprintf("every %s ", FormatDuration(Every));
}

std::string TDailyRepetitive::GetSpanText(TDateTime start) const {
  // With ruDuration the span reads as a length; otherwise it shows the clock time of start plus
  // Duration as its end.
  if (Until == ruDuration)
    return GetEveryText() + fmt::sprintf("from %s for %s ", LongTimeText(start), FormatDuration(Duration));
  return GetEveryText() +
         fmt::sprintf("from %s to %s ", LongTimeText(start), LongTimeText(IncMinute(start, Duration)));
}

}  // namespace palvero
