#include "engine/CompareFiles.h"

#include <fmt/printf.h>

#include <algorithm>

#include "engine/RunControl.h"
#include "engine/SyncImpl.h"
#include "model/JobOption.h"

namespace palvero {
namespace {

constexpr int64_t kSecond = static_cast<int64_t>(kFileTimeUnitsPerSecond);

void SetBoth(TFileInfo& source, TFileInfo& target, uint32_t mark, bool on) {
  source.SetFlag(mark, on);
  target.SetFlag(mark, on);
}

// Clocks of FAT volumes and some archive tools move a file by exactly one
// hour at a daylight-saving change; less than two seconds either way still
// counts as that hour.
bool WithinOneHourWindow(int64_t d) {
  return (d > 3598 * kSecond && d < 3602 * kSecond) || (d > -3602 * kSecond && d < -3598 * kSecond);
}

}  // namespace

void CompareTimes(TFileInfo& source, TFileInfo& target, int toleranceSeconds, bool oneHourRule) {
  const bool sameSize = source.Size == target.Size;
  SetBoth(source, target, fmSameSize, sameSize);
  const int64_t d = static_cast<int64_t>(source.LastWriteTime) - static_cast<int64_t>(target.LastWriteTime);
  if (oneHourRule && sameSize && WithinOneHourWindow(d)) {
    SetBoth(source, target, fmSameTime, true);
    return;
  }
  const int64_t tolerance = static_cast<int64_t>(std::max(toleranceSeconds, 0)) * kSecond;
  if (d > tolerance) {
    source.SetNewer(true);
    target.SetOlder(true);
  } else if (d < -tolerance) {
    source.SetOlder(true);
    target.SetNewer(true);
  } else {
    SetBoth(source, target, fmSameTime, true);
  }
}

void SetIdentical(TFileInfo& source, TFileInfo& target, bool methodIsCrc) {
  const bool identical =
      source.HasFlag(fmSameSize) && (methodIsCrc ? source.HasFlag(fmCrcEqual) : source.IsSameTime());
  SetBoth(source, target, fmIdentical, identical);
  SetBoth(source, target, fmCompared, true);
}

void CompareFiles(TSyncImpl& engine, const TComparisonOption& options, TFileInfo& source, TFileInfo& target,
                  const std::string& sourcePath, const std::string& targetPath) {
  CompareFiles(engine, options, source, target, [&] { return std::make_pair(sourcePath, targetPath); });
}

void CompareFiles(TSyncImpl& engine, const TComparisonOption& options, TFileInfo& source, TFileInfo& target,
                  const TPathPairMaker& paths) {
  source.ClearMarks();
  target.ClearMarks();
  CompareTimes(source, target, options.IgnoreTimeDiff, options.IgnoreOneHourTimeDiffForDST);
  const bool crc = options.Method == cmCRC32;
  if (source.HasFlag(fmSameSize)) {
    if (crc) {
      SetAction(engine.Run(),
                fmt::sprintf("Compare CRC32: %s <=> %s", source.Name.View(), target.Name.View()));
      const auto [sourcePath, targetPath] = paths();
      // Links are compared by their link text (the engine knows how).
      const TContentCompare contents = engine.CompareContents(
          sourcePath, targetPath, fmt::sprintf("Compare CRC32: %s <=> %s", sourcePath, targetPath));
      if (!contents.Ok) return;
      SetBoth(source, target, fmCrcEqual, contents.Equal);
    } else if (options.IgnoreTimeBySameSize) {
      SetBoth(source, target, fmSameTime, true);
    }
  }
  SetIdentical(source, target, crc);
  // A link and a file of the same name never hold the same thing, whatever
  // their sizes and times say.
  if (source.IsSymlink() != target.IsSymlink()) SetBoth(source, target, fmIdentical, false);
}

}  // namespace palvero
