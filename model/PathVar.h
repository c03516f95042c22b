// TPathParser: expands the placeholders users write into folder paths, file
// names and masks, a variable name in angle brackets such as "<JobName>" or
// "<Date>", for one job.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/DateTime.h"

namespace palvero {

// The placeholder names, in the order the editors offer them; the position
// of a name is its TPathVariable.
enum TPathVariable : int {
  pvJobName,
  pvJobPath,
  pvComputerName,
  pvUserName,
  pvDate,
  pvTime,
  pvYear,
  pvMonth,
  pvDay,
  pvHour,
  pvMinute,
  pvSecond,
  pvDayOfWeek,
  pvDayOfTheWeek,
  pvDayOfYear,
  pvShortDate,
  pvLongDate,
  pvShortTime,
  pvLongTime,
  pvShortMonthName,
  pvLongMonthName,
  pvShortDayName,
  pvLongDayName
};
inline constexpr std::array<std::string_view, 23> kPathVariables = {
    "JobName",   "JobPath",        "ComputerName",  "UserName",     "Date",       "Time",
    "Year",      "Month",          "Day",           "Hour",         "Minute",     "Second",
    "DayOfWeek", "DayOfTheWeek",   "DayOfYear",     "ShortDate",    "LongDate",   "ShortTime",
    "LongTime",  "ShortMonthName", "LongMonthName", "ShortDayName", "LongDayName"};

// The variable a name stands for, compared without letter case; false for
// a name that is none of them.
bool FindPathVariable(std::string_view name, TPathVariable& variable);

class TPathParser {
 public:
  // jobPath is the directory that holds the job file.
  TPathParser(std::string jobName, std::string jobPath);

  const std::string& JobName() const { return jobName_; }
  const std::string& JobPath() const { return jobPath_; }

  // Replaces every "<Name>" by its value. False, with an empty result, when
  // a name is unknown or a bracket stands alone or out of order; a text
  // without brackets expands to itself.
  bool Expand(std::string_view text, std::string& result) const;
  // The rule of process command lines and working directories: only a
  // well-formed placeholder (a name of letters and digits in angle
  // brackets) is one, any other angle bracket is literal text, so that
  //   sh -c "sort < in > out"   keeps its redirections. False, with the
  // placeholder in `failed`, when a placeholder is unknown.
  bool ExpandEmbedded(std::string_view text, std::string& result, std::string& failed) const;
  // The value of one variable, the name compared without letter case; false
  // (and an empty value) for an unknown name. Date and time variables read
  // the clock anew on every call.
  bool ResolveVariable(std::string_view name, std::string& value) const;
  // The same with the date and time variables taken from `moment`.
  bool ResolveVariableAt(std::string_view name, TDateTime moment, std::string& value) const;

 private:
  std::string jobName_;
  std::string jobPath_;
};

// The computer's host name and the name of the effective user; empty when the
// system gives none, at most 256 characters.
std::string ComputerNameText();
std::string UserNameText();

}  // namespace palvero
