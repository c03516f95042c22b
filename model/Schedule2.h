// The schedule of a job: whether it runs by schedule, on which days, at what
// time, how often during the day, until which day, and the next launch
// computed from all that. Every computation works on local wall-clock values
// and takes the current moment as a parameter; LaunchMoment maps a
// wall-clock launch onto the real moment at which it is due.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"
#include "model/Freq.h"
#include "model/Repetitive.h"

namespace palvero {

class TInfo;
class TLogSink;
class TSchedule;

class TSchedule2 : public TCloneable {
 public:
  bool Enabled = false;
  // Its day is the current schedule day, its time of day the launch time.
  TDateTime StartTime;
  // Last day on which the job may run; 0 for none.
  int EndDate = kNoDay;
  // The computed next launch; meaningful only while Enabled.
  TDateTime NextLaunch = 0;

  // Starts one minute from now, once, on that day.
  TSchedule2();
  explicit TSchedule2(TDateTime now);

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TSchedule2>(); }
  // Copies everything but NextLaunch, which the copy computes for itself.
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Replaces this schedule by the conversion of a schedule of the older
  // model (NextLaunch 0 until the next Recompute).
  void ConvertFrom(const TSchedule& old);

  const TFreq& Frequency() const { return *frequency_; }
  TFreq& Frequency() { return *frequency_; }
  const TRepetitive& Repetition() const { return *repetition_; }
  TRepetitive& Repetition() { return *repetition_; }
  // A null replacement keeps the current part.
  void ReplaceFrequency(std::unique_ptr<TFreq> frequency);
  void ReplaceRepetition(std::unique_ptr<TRepetitive> repetition);

  int GetStartDay() const { return DayNumberOf(StartTime); }
  bool HasEndDate() const { return EndDate > kLastValidDay; }

  // Moves the schedule to `day`, keeping the launch time; a missing day or
  // one after the end date disables the schedule.
  void SetDay(int day);
  void SetStartTime(TDateTime value);

  // The next launch later than `now`; disables the schedule when its
  // launches are exhausted.
  void Recompute(TDateTime now);
  void Recompute() { Recompute(Now()); }
  // Moves the schedule one day of its series forward or back, then
  // recomputes; bringing forward never yields a launch in the past.
  void Postpone(TDateTime now);
  void Postpone() { Postpone(Now()); }
  void BringForward(TDateTime now);
  void BringForward() { BringForward(Now()); }

  // -1, 0 or 1; an enabled schedule sorts after a disabled one, launches
  // less than a millisecond apart are equal.
  int CompareNextLaunch(const TSchedule2& other) const;
  // Order of the frequency column: disabled first, then by frequency kind.
  int CompareFrequency(const TSchedule2& other) const;

  std::string GetFrequencyText() const;
  std::string GetDescription() const;
  std::string GetNextLaunchText() const;
  // Adds the entry "Schedule" when enabled.
  void Describe(TInfo& parent) const;
  // Writes the property line "Schedule : ..." when enabled.
  void WriteLogLines(TLogSink& log) const;

 private:
  std::unique_ptr<TFreq> frequency_;
  std::unique_ptr<TRepetitive> repetition_;
};

// The real moment, not before `now`, at which the local wall clock first
// reads `launch` or later; `now` itself when the launch is already due.
// A launch inside the gap of a spring-forward change is due when the clock
// jumps (the end of the gap); one inside the hour repeated by a fall-back
// change is due at its first occurrence not before `now`, so a wall-clock
// launch runs once, never twice.
std::timespec LaunchMoment(TDateTime launch, const std::timespec& now);

}  // namespace palvero
