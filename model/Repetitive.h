// The time rules of a job's schedule: at which times of a schedule day a job
// runs, once at the start time or repeatedly from it. Launch times are local
// wall-clock values; the current moment is always passed in.
#pragma once

#include <memory>
#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

class TRepetitive : public TCloneable {
 public:
  // The first launch of the day of `start` that is later than `now`, or 0
  // when that day has none left. A launch equal to `now` counts as passed.
  virtual TDateTime NextTime(TDateTime start, TDateTime now) const = 0;
  virtual std::string GetEveryText() const = 0;
  virtual std::string GetSpanText(TDateTime start) const = 0;
};

// One launch, at the start time.
class TNullRepetitive : public TRepetitive {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TNullRepetitive>(); }
  void Assign(const TCloneable& source) override {}

  TDateTime NextTime(TDateTime start, TDateTime now) const override;
  std::string GetEveryText() const override { return {}; }
  std::string GetSpanText(TDateTime start) const override;
};

// Launches every `Every` minutes from the start time, within `Duration`
// minutes and never past the end of the start time's day.
class TDailyRepetitive : public TRepetitive {
 public:
  enum TUntil : int { ruTime = 0, ruDuration = 1 };

  int Every = 60;             // minutes
  TUntil Until = ruDuration;  // shown as an end time of day or as a duration
  int Duration = 1440;        // minutes

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TDailyRepetitive>(); }
  void Assign(const TCloneable& source) override;
  // Appends "Repeat" to the schedule's element.
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  TDateTime NextTime(TDateTime start, TDateTime now) const override;
  std::string GetEveryText() const override;
  std::string GetSpanText(TDateTime start) const override;
};

}  // namespace palvero
