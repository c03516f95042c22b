// Jobs of earlier product generations, kept as sections of INI-style files
// (".ini", ".pvx"). A TOldJob is an ordinary job that can fill itself from
// one such section; two section formats exist, told apart by "Version".
#pragma once

#include <string>
#include <string_view>

#include "model/DateTime.h"
#include "model/Job.h"

namespace palvero {

class TIniFile;

class TOldJob : public TJob {
 public:
  using TJob::TJob;

  // "Version" exactly "2.0" reads the 2.0 format, anything else (also
  // "2.00" or no "Version" at all) the 1.x format. `now` gives the start
  // time of a schedule without "DateTimeStart" (one minute later).
  void ReadOldJob(const TIniFile& ini, std::string_view section, TDateTime now = Now());
  // Both replace name, pairs, policy, filters, schedule, options and
  // statistics by new ones with their defaults, then fill them.
  void ReadOldJobV1(const TIniFile& ini, std::string_view section, TDateTime now = Now());
  void ReadOldJobV2(const TIniFile& ini, std::string_view section, TDateTime now = Now());
  // Replaces the schedule by one read from the section's schedule keys;
  // true when it is scheduled.
  bool ReadOldSchedule(const TIniFile& ini, std::string_view section, TDateTime now = Now());

 private:
  // Name, pairs, filters, options and statistics start again from their
  // defaults (the readers replace the policy and the schedule themselves).
  void ResetParts(const TIniFile& ini, std::string_view section);
};

}  // namespace palvero
