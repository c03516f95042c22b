// The schedule model of older job files ("Schedule": a start time, an
// optional end time and one of seven frequencies) and its conversion into
// the current TSchedule2. The older model is only read and converted, never
// written and never computed with.
#pragma once

#include <memory>
#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"
#include "model/Schedule2.h"

namespace palvero {

// The pattern of an older monthly frequency; the day itself comes from the
// schedule's start time.
class TMonthly : public TCloneable {
 public:
  enum TKind : int { DayNumber = 0, WeekNumber = 1, LastWeek = 2, LastDayNumber = 3 };
  virtual int GetKind() const = 0;
};

template <int KindValue>
class TMonthlyPattern : public TMonthly {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TMonthlyPattern>(); }
  int GetKind() const override { return KindValue; }
};

using TMonthlyDayNumber = TMonthlyPattern<TMonthly::DayNumber>;
using TMonthlyWeekNumber = TMonthlyPattern<TMonthly::WeekNumber>;
using TMonthlyLastWeek = TMonthlyPattern<TMonthly::LastWeek>;
using TMonthlyLastDayNumber = TMonthlyPattern<TMonthly::LastDayNumber>;

// A fresh pattern of kind 0 to 3 (anything else gives DayNumber).
std::unique_ptr<TMonthly> CreateMonthly(int kind);

class TFrequency : public TCloneable {
 public:
  enum TKind : int {
    OneTime = 0,
    Hourly = 1,
    Daily = 2,
    DaysOfWeek = 3,
    Weekly = 4,
    Monthly = 5,
    Interval = 6
  };
  virtual int GetKind() const = 0;
};

// The frequencies without fields: the old model takes the day of the month,
// the weekday and the time of day from the start time.
template <int KindValue>
class TPlainFrequency : public TFrequency {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TPlainFrequency>(); }
  int GetKind() const override { return KindValue; }
};

using TOneTimeFrequency = TPlainFrequency<TFrequency::OneTime>;
using THourlyFrequency = TPlainFrequency<TFrequency::Hourly>;
using TDailyFrequency = TPlainFrequency<TFrequency::Daily>;
using TWeeklyFrequency = TPlainFrequency<TFrequency::Weekly>;

class TDaysOfWeekFrequency : public TFrequency {
 public:
  unsigned Days = 0x1F;  // bit 0 Monday ... bit 6 Sunday; Monday to Friday

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TDaysOfWeekFrequency>(); }
  void Assign(const TCloneable& source) override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  int GetKind() const override { return DaysOfWeek; }
};

class TMonthlyFrequency : public TFrequency {
 public:
  TMonthlyFrequency();
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TMonthlyFrequency>(); }
  void Assign(const TCloneable& source) override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  int GetKind() const override { return Monthly; }

  const TMonthly& Pattern() const { return *pattern_; }
  void ReplacePattern(std::unique_ptr<TMonthly> pattern);

 private:
  std::unique_ptr<TMonthly> pattern_;
};

class TIntervalFrequency : public TFrequency {
 public:
  enum TUnit : int { iuDay = 0, iuHour = 1, iuMinute = 2 };

  TUnit Unit = iuDay;
  int Count = 1;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TIntervalFrequency>(); }
  void Assign(const TCloneable& source) override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  int GetKind() const override { return Interval; }
};

// A fresh frequency for a word of the older model ("OneTime", "Hourly", ...);
// one time for any other word.
std::unique_ptr<TFrequency> CreateFrequency(const std::string& word);

class TSchedule : public TCloneable {
 public:
  bool Enabled = false;
  TDateTime StartTime;
  bool HasEndTime = false;
  TDateTime EndTime;

  TSchedule();
  explicit TSchedule(TDateTime now);

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TSchedule>(); }
  void Assign(const TCloneable& source) override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  const TFrequency& Frequency() const { return *frequency_; }
  // A null replacement keeps the current frequency.
  void ReplaceFrequency(std::unique_ptr<TFrequency> frequency);

 private:
  std::unique_ptr<TFrequency> frequency_;
};

// Reads a job's schedule from the job's element: its "Schedule2" child when
// there is one, otherwise the conversion of an older "Schedule" child. False
// (and `schedule` untouched) when the element holds neither.
bool ReadJobSchedule(pugi::xml_node jobElement, const std::string& version, TSchedule2& schedule);

}  // namespace palvero
