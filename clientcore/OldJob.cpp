/*
 * Fills a job from one section of an older INI-style job file. ReadOldJob picks the 1.x or 2.0
 * reader by the "Version" key. Each reader first resets the job's parts through ResetParts, then
 * builds folder pairs, the sync mode code, filters and options from the section's keys. Both
 * readers end by calling ReadOldSchedule, which reads a schedule in the older model and converts
 * it to the current one. Range-checked helpers make out-of-range numbers, NaN and unknown
 * enumeration values fall back to defaults instead of producing values the job cannot hold.
 */
#include "clientcore/OldJob.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "clientcore/IniFile.h"
#include "model/CommonFunc.h"
#include "model/Schedule.h"
#include "model/SyncMode.h"

namespace palvero {

namespace {

// A 2.0 file's size bound: floating bytes, truncated; anything a 64-bit
// size cannot hold reads as 0 rather than wrapping into a different bound.
int64_t ReadSize(const TIniFile& ini, std::string_view section, std::string_view key) {
  const double value = std::trunc(ini.ReadFloat(section, key, 0));
  // Written as !(value >= 0) so that NaN also fails and gives 0. The bound is 2^63, the first
  // double past the int64 range. So 1234.9 gives 1234, -5 gives 0 and 1e19 gives 0.
  if (!(value >= 0) || value >= 9223372036854775808.0) return 0;
  return static_cast<int64_t>(value);
}

// A date as a day count; one outside the calendar the model computes with
// (30 December 1899 to 31 December 9999) keeps the default.
TDateTime ReadDate(const TIniFile& ini, std::string_view section, std::string_view key, TDateTime def) {
  const double value = ini.ReadFloat(section, key, def);
  // NaN fails both comparisons and keeps the default. The bound is one day past the last allowed
  // day, so any time of day on that last day still passes.
  return value >= 0 && value < 2958466.0 ? value : def;
}

// An enumeration value from a file; one outside [0, last] keeps the default,
// so a hand-edited number never becomes a word the job file cannot hold.
template <class Enum>
Enum ReadEnum(const TIniFile& ini, std::string_view section, std::string_view key, Enum def, int last) {
  const int value = ini.ReadInteger(section, key, def);
  // For example, with last = 3 a stored 7 or -1 gives back def.
  return value >= 0 && value <= last ? static_cast<Enum>(value) : def;
}

// kind must create a filter whose object is a TNameFilter, because the cast below relies on it.
void AddNameFilter(TFilters& filters, int kind, TFilterType type, bool enabled,
                   std::vector<std::string> masks) {
  // Empty items (from "a;;b" or a trailing ";") are no masks.
  std::erase_if(masks, [](const std::string& mask) { return mask.empty(); });
  // A list made only of empty items adds no filter at all, not a filter with no names.
  if (masks.empty()) return;
  std::unique_ptr<TFilter> created = CreateFilter(kind);
  auto& names = static_cast<TNameFilter&>(*created);
  names.Names = std::move(masks);
  names.Type = type;
  names.Enabled = enabled;
  filters.Add(std::move(created));
}

// Codes 2 to 7 choose the frequency class. For days of the week, monthly and interval frequencies,
// the extra keys of the same section are also read.
std::unique_ptr<TFrequency> ReadOldFrequency(const TIniFile& ini, std::string_view section, int kind) {
  switch (kind) {
    case 2:
      return std::make_unique<THourlyFrequency>();
    case 3:
      return std::make_unique<TDailyFrequency>();
    case 4: {
      auto days = std::make_unique<TDaysOfWeekFrequency>();
      // Only the seven low bits count as days. Higher bits in a hand-edited value are dropped, so
      // 0x1FF reads as 0x7F.
      const unsigned bits = static_cast<unsigned>(ini.ReadInteger(section, "DaysOfWeek", 0)) & 0x7F;
      if (bits != 0) days->Days = bits;  // no day at all means Monday to Friday
      return days;
    }
    case 5:
      return std::make_unique<TWeeklyFrequency>();
    case 6: {
      auto monthly = std::make_unique<TMonthlyFrequency>();
      const int type = ini.ReadInteger(section, "MonthlyType", 0);
      // A MonthlyType outside 0..3 gives the day-number pattern.
      monthly->ReplacePattern(CreateMonthly(type >= 0 && type <= 3 ? type : TMonthly::DayNumber));
      return monthly;
    }
    case 7: {
      auto interval = std::make_unique<TIntervalFrequency>();
      // An Interval of 0 or less becomes 1. The unit keeps iuDay unless IntervalType is a value
      // from 0 up to iuMinute.
      interval->Count = std::max(ini.ReadInteger(section, "Interval", 1), 1);
      interval->Unit =
          ReadEnum(ini, section, "IntervalType", TIntervalFrequency::iuDay, TIntervalFrequency::iuMinute);
      return interval;
    }
    default:  // 1 (one time) and anything unknown: a new schedule's frequency
      return std::make_unique<TOneTimeFrequency>();
  }
}

}  // namespace

void TOldJob::ReadOldJob(const TIniFile& ini, std::string_view section, TDateTime now) {
  // The comparison is exact text, so "2.00" and "2.0 " are read with the 1.x reader.
  if (ini.ReadString(section, "Version", "1.0") == "2.0") {
    ReadOldJobV2(ini, section, now);
  } else {
    ReadOldJobV1(ini, section, now);
  }
}

void TOldJob::ResetParts(const TIniFile& ini, std::string_view section) {
  // The job name is passed through MakeValidFileName, so an empty or unusable "JobName" is
  // whatever that function makes of it.
  Name = MakeValidFileName(ini.ReadString(section, "JobName", ""));
  FolderPairs = std::make_unique<TFolderPairs>();
  Filters = std::make_unique<TFilters>();
  ReplaceOptions(std::make_unique<TJobOptions>());
  ReplaceStatistics(std::make_unique<TExecStat>());
}

void TOldJob::ReadOldJobV1(const TIniFile& ini, std::string_view section, TDateTime now) {
  ResetParts(ini, section);
  const auto has = [&](std::string_view key) { return ini.ReadBool(section, key, false); };

  // A 1.x section has one subfolder switch, shared by every pair. It defaults to true.
  const bool subFolders = ini.ReadBool(section, "IncludeSubDir", true);
  // Pairs are read as SrcDir1/DestDir1, SrcDir2/DestDir2 and so on, and reading stops at the first
  // number that lacks either key. For example, with SrcDir1, DestDir1 and SrcDir2 but no DestDir2,
  // the job gets one pair, and any SrcDir3 is never looked at.
  for (int n = 1; n <= 10000; ++n) {
    const std::string number = std::to_string(n);
    const auto source = ini.Find(section, "SrcDir" + number);
    const auto target = ini.Find(section, "DestDir" + number);
    if (!source || !target) break;
    auto pair = std::make_unique<TFolderPair>();
    pair->IncludeSubFolders = subFolders;
    pair->SetSource(*source);
    pair->SetTarget(*target);
    FolderPairs->Add(std::move(pair));
  }

  const bool bidirectional = has("BiSync");
  const bool uncond = has("SrcDestUncondCopy");
  // The mode code is built bit by bit from the 1.x switches. With none of the keys present,
  // SrcOnlyCopy and SrcDestTimeGreatCopy default to true and the code is 1|2 = 3. With BiSync set
  // as well it is 11, because bits 4 and 16 are left out whenever BiSync is set.
  uint8_t code = 0;
  if (ini.ReadBool(section, "SrcOnlyCopy", true)) code |= 1;
  // Because SrcDestTimeGreatCopy defaults to true, bit 2 is clear only when that key is explicitly
  // false and the other three switches are off.
  if (has("SrcDestSizeDiffCopy") || has("SrcDestTimeDiffCopy") ||
      ini.ReadBool(section, "SrcDestTimeGreatCopy", true) || uncond) {
    code |= 2;
  }
  if (has("DestOnlyDelete") && !bidirectional) code |= 4;
  if (bidirectional) code |= 8;
  if (uncond && !bidirectional) code |= 16;
  Policy->Mode = CreateModeFromCode(code);

  // 1.x filters carry no enable flag. Each non-empty list becomes an enabled filter.
  AddNameFilter(*Filters, fkFileName, ftInclude, true, ini.ReadList(section, "IncludeFile"));
  AddNameFilter(*Filters, fkFileName, ftExclude, true, ini.ReadList(section, "ExcludeFile"));
  AddNameFilter(*Filters, fkFolderName, ftExclude, true, ini.ReadList(section, "ExcludeFolder"));

  ReadOldSchedule(ini, section, now);

  // Any other operation mode keeps the default set by ResetParts.
  if (has("SimulateOnly")) Options->GetGroup<TOperationOption>().Mode = omSimulation;
}

void TOldJob::ReadOldJobV2(const TIniFile& ini, std::string_view section, TDateTime now) {
  ResetParts(ini, section);

  // The three lists are matched by position.
  const auto sources = ini.ReadList(section, "SourceFolder");
  const auto targets = ini.ReadList(section, "TargetFolder");
  const auto subFolders = ini.ReadList(section, "IncludeSubFolder");
  // Pairs stop at the shortest list. For example, 3 sources, 3 targets and 2 subfolder entries
  // give 2 pairs, and the third source and target are dropped.
  const size_t count = std::min({sources.size(), targets.size(), subFolders.size()});
  for (size_t i = 0; i < count; ++i) {
    auto pair = std::make_unique<TFolderPair>();
    // Any subfolder entry other than "Yes" in any letter case means no subfolders.
    pair->IncludeSubFolders = SameTextNoCase(subFolders[i], "Yes");
    pair->SetSource(sources[i]);
    pair->SetTarget(targets[i]);
    FolderPairs->Add(std::move(pair));
  }

  // Only the five low bits are kept, the same bit set the 1.x reader builds, so values above 31
  // lose their high bits.
  Policy->Mode =
      CreateModeFromCode(static_cast<uint8_t>(ini.ReadInteger(section, "SyncModeDetail", 0) & 0x1F));

  // FilterType is a bit set. The low bits enable the name filters, 0xF0 holds the date conditions,
  // 0x300 the size conditions and 0x1C00 the attribute conditions.
  const auto filterBits = static_cast<unsigned>(ini.ReadInteger(section, "FilterType", 0));
  const auto bit = [&](unsigned mask) { return (filterBits & mask) != 0; };
  // Unlike 1.x, a name filter is added even when its bit is clear, but then it is disabled.
  AddNameFilter(*Filters, fkFileName, ftInclude, bit(0x1), ini.ReadList(section, "IncludeFile"));
  AddNameFilter(*Filters, fkFileName, ftExclude, bit(0x2), ini.ReadList(section, "ExcludeFile"));
  AddNameFilter(*Filters, fkFolderName, ftExclude, bit(0x8), ini.ReadList(section, "ExcludeFolder"));
  // A date filter is created only when at least one of its four condition bits is set. Each bit
  // switches on one condition.
  if (filterBits & 0xF0) {
    auto date = std::make_unique<TDateFilter>();
    date->Type = ftExclude;
    date->Conditions.Set(dcBefore, bit(0x10));
    date->Conditions.Set(dcAfter, bit(0x20));
    date->Conditions.Set(dcEarlierThan, bit(0x40));
    date->Conditions.Set(dcInRecent, bit(0x80));
    // Missing or out-of-range dates keep the new filter's own defaults, as do missing day counts
    // below.
    date->Before = ReadDate(ini, section, "ExcludeDateBefore", date->Before);
    date->After = ReadDate(ini, section, "ExcludeDateAfter", date->After);
    date->EarlierThan = ini.ReadInteger(section, "ExcludeDaysOlder", date->EarlierThan);
    date->InRecent = ini.ReadInteger(section, "ExcludeDaysRecent", date->InRecent);
    Filters->Add(std::move(date));
  }
  if (filterBits & 0x300) {
    auto size = std::make_unique<TSizeFilter>();
    size->Conditions.Set(scMoreThan, bit(0x100));
    size->Conditions.Set(scLessThan, bit(0x200));
    // A size filter's bounds are read even for a condition whose bit is clear. Bad values give 0
    // through ReadSize.
    size->MoreThan = ReadSize(ini, section, "ExcludeSizeGreater");
    size->LessThan = ReadSize(ini, section, "ExcludeSizeLess");
    Filters->Add(std::move(size));
  }
  // Of the three attribute bits, only the set ones are switched on.
  if (filterBits & 0x1C00) {
    auto attributes = std::make_unique<TAttrFilter>();
    attributes->Attributes.Set(acHidden, bit(0x400));
    attributes->Attributes.Set(acSystem, bit(0x800));
    attributes->Attributes.Set(acReadonly, bit(0x1000));
    Filters->Add(std::move(attributes));
  }

  ReadOldSchedule(ini, section, now);

  auto& log = Options->GetGroup<TLogOption>();
  const int logBits = ini.ReadInteger(section, "LogOption", 0);
  // LogOption bit 1 enables the log, bit 2 makes LogFileMaxSize count (otherwise the size is 0),
  // and bit 4 sets overwriting.
  log.SetEnabled(logBits & 1);
  log.MaxSize = (logBits & 2) ? ini.ReadInteger(section, "LogFileMaxSize", 0) : 0;
  log.Overwrite = (logBits & 4) != 0;

  auto& comparison = Options->GetGroup<TComparisonOption>();
  comparison.Method = ReadEnum(ini, section, "CompareMethod", cmTimeSize, cmCRC32);
  // When CompareOption bit 1 is set (it is by default), the tolerance is fixed at 2. Otherwise
  // SpecifiedTimeDiff is used, also defaulting to 2. For example, CompareOption 0 with
  // SpecifiedTimeDiff 5 gives 5.
  comparison.IgnoreTimeDiff = (ini.ReadInteger(section, "CompareOption", 1) & 1)
                                  ? 2
                                  : ini.ReadInteger(section, "SpecifiedTimeDiff", 2);

  // Bit 1 of TransferOption selects simulation, and bits 2, 4 and 8 each add one transfer flag to
  // those already set.
  const int transferBits = ini.ReadInteger(section, "TransferOption", 0);
  if (transferBits & 1) Options->GetGroup<TOperationOption>().Mode = omSimulation;
  auto& transfer = Options->GetGroup<TTransferOption>();
  if (transferBits & 2) transfer.Flags |= FlagBit(tfUseIntermediateFile);
  if (transferBits & 4) transfer.Flags |= FlagBit(tfValidateFile);
  if (transferBits & 8) transfer.Flags |= FlagBit(tfFolderCreationTime);

  // A priority outside 0..tpIdle keeps tpNormal.
  Options->GetGroup<TPerformanceOption>().Priority =
      ReadEnum(ini, section, "ThreadPriority", tpNormal, tpIdle);

  auto& errors = Options->GetGroup<TErrorOption>();
  const int errorBits = ini.ReadInteger(section, "ErrorOption", 0);
  // Retries are read only when ErrorOption bit 1 is set. A missing WaitTime keeps the option's
  // default wait, while a missing MaxRetry gives 0.
  if (errorBits & 1) {
    errors.RetryOnErrors = ini.ReadInteger(section, "MaxRetry", 0);
    errors.WaitBeforeRetry = ini.ReadInteger(section, "WaitTime", errors.WaitBeforeRetry);
  }
  // MaxError is read only when ErrorOption bit 2 is set.
  if (errorBits & 2) errors.MaxErrorCount = ini.ReadInteger(section, "MaxError", 0);
}

bool TOldJob::ReadOldSchedule(const TIniFile& ini, std::string_view section, TDateTime now) {
  // The keys describe a schedule of the older model; its conversion into
  // the current one is the same as for older XML job files.
  TSchedule old(now);
  // The old schedule starts from its defaults for now. Only keys that are present and in range
  // replace them.
  old.StartTime = ReadDate(ini, section, "DateTimeStart", old.StartTime);
  old.HasEndTime = ini.ReadBool(section, "UseEndDate", false);
  // Without UseEndDate the end time is 0. An invalid DateTimeEnd also falls back to 0.
  old.EndTime = old.HasEndTime ? ReadDate(ini, section, "DateTimeEnd", 0) : 0;
  // The whole Frequency value chooses the frequency class. For example, 0 gives a one-time
  // frequency and, through the low byte, an unscheduled job.
  const int frequency = ini.ReadInteger(section, "Frequency", 0);
  old.ReplaceFrequency(ReadOldFrequency(ini, section, frequency));
  // Only the low byte says whether the job is scheduled at all.
  old.Enabled = (frequency & 0xFF) != 0;

  // The converted schedule replaces the job's schedule even when it is not enabled.
  auto schedule = std::make_unique<TSchedule2>(now);
  schedule->ConvertFrom(old);
  ReplaceSchedule(std::move(schedule));
  return Schedule->Enabled;
}

}  // namespace palvero
