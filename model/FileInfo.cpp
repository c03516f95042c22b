/*
 * Converts file times between a 100-nanosecond count since 1601 and Unix timespec values, and
 * implements TFileInfo's flag helpers. Newer and Older share the two bits of fmSameTime, so
 * setting one also writes the other.
 */
#include "model/FileInfo.h"

namespace palvero {
namespace {
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;
}  // namespace

// A large tree holds one or two per file: a field added here costs that
// many times its size.
static_assert(sizeof(TFileInfo) == 24);

// With tv_sec 0 and tv_nsec 250 the result is 11644473600 × 10^7 + 2. A moment before 1601 gives 0
// instead of a wrapped unsigned value.
TFileTime FileTimeFromUnix(const std::timespec& moment) {
  const int64_t seconds = static_cast<int64_t>(moment.tv_sec) + kUnixEpochInFileTimeSeconds;
  if (seconds < 0) return 0;
  return static_cast<TFileTime>(seconds) * kFileTimeUnitsPerSecond +
         static_cast<TFileTime>(moment.tv_nsec / 100);
}

// This is the inverse split: whole seconds move back to the Unix epoch, and the remainder times
// 100 becomes nanoseconds.
std::timespec UnixFromFileTime(TFileTime fileTime) {
  std::timespec moment{};
  moment.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) -
                                      kUnixEpochInFileTimeSeconds);
  moment.tv_nsec = static_cast<long>(fileTime % kFileTimeUnitsPerSecond) * 100;
  return moment;
}

// Attribute bits above the low 16 are dropped, so they cannot set a mark.
TFileInfo::TFileInfo(std::string_view name, uint32_t attributes, uint64_t size, TFileTime lastWriteTime)
    : Size(size),
      LastWriteTime(lastWriteTime),
      Flags((attributes & faAttributeMask) | fmExists),
      Name(name) {}

std::unique_ptr<TFileInfo> Clone(const TFileInfo* entry) {
  return entry != nullptr ? std::make_unique<TFileInfo>(*entry) : nullptr;
}

void TFileInfo::SetNewer(bool on) {
  SetFlag(fmNewer, on);
  SetFlag(fmOlder, !on);
}

void TFileInfo::SetOlder(bool on) {
  SetFlag(fmOlder, on);
  SetFlag(fmNewer, !on);
}

std::string TFileInfo::GetAttributeText() const {
  std::string text;
  if (Flags & faNormal) text += 'N';
  if (Flags & faArchive) text += 'A';
  if (Flags & faSystem) text += 'S';
  if (Flags & faHidden) text += 'H';
  if (Flags & faReadOnly) text += 'R';
  return text;
}

TDateTime TFileInfo::LocalWriteTime() const {
  return FileTimeToLocal(UnixFromFileTime(LastWriteTime));
}

// fmSameTime covers both Newer and Older, so both are cleared.
void TFileInfo::ClearMarks() {
  Flags &= ~(fmCompared | fmSameTime | fmSameSize | fmCrcEqual | fmIdentical);
}

}  // namespace palvero
