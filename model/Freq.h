// The day rules of a job's schedule: on which days a job runs (one day,
// every n days, chosen weekdays every n weeks, or one day of chosen months).
// Days are day numbers (the whole part of a local date-time); a day number
// of 100 or less means "no day" and is returned as 0. The current day is
// always passed in, so that every computation can be replayed at any moment.
#pragma once

#include <memory>
#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

// Day numbers of 100 or less (before April 1900) stand for "no day".
inline constexpr int kNoDay = 0;
inline constexpr int kLastValidDay = 100;

// The day number of a date-time; 0 for values that hold no day (100 or less,
// beyond the year 9999, not a number).
int DayNumberOf(TDateTime value);
// The texts of dates and times in schedule descriptions: "mm/dd/yyyy" and
// the 24-hour "hh:nn:ss".
std::string ShortDateText(int day);
std::string LongTimeText(TDateTime value);

class TFreq : public TCloneable {
 public:
  enum TKind : int { OneDay = 0, Daily = 1, Weekly = 2, Monthly = 3 };

  // The next day of the series after `day`, never before `today`; 0 when
  // there is none.
  virtual int NextDay(int day, int today) const = 0;
  // The day of the series before `day` (it may lie in the past); 0 if none.
  virtual int PreviousDay(int day) const = 0;
  // `day` itself when it is a day of the series and not before `today`,
  // otherwise the next one.
  virtual int FirstDay(int day, int today) const;
  virtual int GetKind() const = 0;
  virtual std::string GetShortText() const = 0;
  virtual std::string GetText(int startDay, int endDay) const = 0;

 protected:
  // GetShortText followed by the start day and, when there is one, the end.
  std::string RangeText(int startDay, int endDay) const;
};

// A fresh frequency of the kind named by `word` ("OneDay", "Daily", ...);
// a one-day frequency for any other word.
std::unique_ptr<TFreq> CreateFreq(const std::string& word);

class TOneDayFreq : public TFreq {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TOneDayFreq>(); }
  void Assign(const TCloneable& source) override {}
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override {}

  int NextDay(int day, int today) const override { return kNoDay; }
  int PreviousDay(int day) const override { return day; }
  int GetKind() const override { return OneDay; }
  std::string GetShortText() const override { return "one day"; }
  std::string GetText(int startDay, int endDay) const override;
};

class TDailyFreq : public TFreq {
 public:
  int Every = 1;  // days

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TDailyFreq>(); }
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  int NextDay(int day, int today) const override;
  int PreviousDay(int day) const override;
  int GetKind() const override { return Daily; }
  std::string GetShortText() const override;
  std::string GetText(int startDay, int endDay) const override { return RangeText(startDay, endDay); }
};

class TWeeklyFreq : public TFreq {
 public:
  static constexpr unsigned kWorkDays = 0x1F;  // Monday to Friday

  int Every = 1;              // weeks
  unsigned Days = kWorkDays;  // bit 0 Monday ... bit 6 Sunday

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TWeeklyFreq>(); }
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  int NextDay(int day, int today) const override;
  int PreviousDay(int day) const override;
  int FirstDay(int day, int today) const override;
  int GetKind() const override { return Weekly; }
  std::string GetShortText() const override;
  std::string GetText(int startDay, int endDay) const override { return RangeText(startDay, endDay); }

  bool HasDay(long long day) const;

 private:
  long long Period() const;
};

class TMonthlyFreq : public TFreq {
 public:
  enum TType : int { mtDay = 0, mtWeek = 1 };
  enum TWeekNumber : int { wn1st = 0, wn2nd = 1, wn3rd = 2, wn4th = 3, wnLast = 4 };
  static constexpr unsigned kAllMonths = 0xFFF;

  TType Type = mtDay;
  // Above 0: that day of the month; 0: the last day; below 0: that many days
  // before the last day.
  int DayNumber = 1;
  TWeekNumber WeekNumber = wn1st;
  int DayOfWeek = 0;             // 0 Monday ... 6 Sunday
  unsigned Months = kAllMonths;  // bit 0 January ... bit 11 December

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TMonthlyFreq>(); }
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  int NextDay(int day, int today) const override;
  int PreviousDay(int day) const override;
  int FirstDay(int day, int today) const override;
  int GetKind() const override { return Monthly; }
  std::string GetShortText() const override;
  std::string GetText(int startDay, int endDay) const override { return RangeText(startDay, endDay); }

  // The scheduled day of the calendar month `month` (1-12) of `year`, or 0
  // when that month has none (not chosen, or the day does not exist).
  int DayInMonth(int year, int month) const;
  bool IsScheduledDay(int day) const;

 private:
  std::string DayPartText() const;
  std::string MonthPartText() const;
};

}  // namespace palvero
