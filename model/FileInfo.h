// One directory entry as listed from the file system, with the comparison
// marks that the engine sets on it. Bits 0 to 15 of Flags are attribute bits
// in the classic layout (1 read-only, 2 hidden, 4 system, 16 directory,
// 32 archive, 128 normal); bits 16 to 31 are marks.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "model/BlockPool.h"
#include "model/DateTime.h"
#include "model/EntryName.h"

namespace palvero {

enum TFileAttribute : uint32_t {
  faReadOnly = 0x0001,
  faHidden = 0x0002,
  faSystem = 0x0004,
  faDirectory = 0x0010,
  faArchive = 0x0020,
  faNormal = 0x0080,
  // Not a classic bit: the entry is a symbolic link, synchronized as a link.
  faSymlink = 0x0400,
  faAttributeMask = 0xFFFF
};

enum TFileMark : uint32_t {
  fmExists = 0x00200000,
  fmCrcEqual = 0x00800000,
  fmOlder = 0x01000000,
  fmNewer = 0x02000000,
  fmSameTime = 0x03000000,
  fmSameSize = 0x04000000,
  fmSameNameCase = 0x08000000,
  fmMatched = 0x10000000,
  fmIdentical = 0x20000000,
  fmCompared = 0x40000000,
  fmIsSource = 0x80000000
};

// 100-nanosecond units since 1601-01-01 UTC, the stored form of file times.
using TFileTime = uint64_t;
inline constexpr TFileTime kFileTimeUnitsPerSecond = 10000000ULL;
TFileTime FileTimeFromUnix(const std::timespec& moment);
std::timespec UnixFromFileTime(TFileTime fileTime);

// A plain value: a scan holds one or two per entry of the tree, so it
// carries no virtual table, its fields are packed (24 bytes, the name's
// bytes apart) and it is allocated from a pool of its own.
class TFileInfo : public TPooled<TFileInfo> {
 public:
  uint64_t Size = 0;
  TFileTime LastWriteTime = 0;
  uint32_t Flags = 0;
  TEntryName Name;

  TFileInfo() = default;
  // An entry as listed: Exists set, the given attribute bits, no other marks.
  TFileInfo(std::string_view name, uint32_t attributes, uint64_t size, TFileTime lastWriteTime);

  bool HasFlag(uint32_t mask) const { return (Flags & mask) == mask; }
  void SetFlag(uint32_t mask, bool on) { Flags = on ? (Flags | mask) : (Flags & ~mask); }

  // Time marks: Newer and Older exclude each other; both together mean SameTime.
  bool IsNewer() const { return (Flags & fmSameTime) == fmNewer; }
  bool IsOlder() const { return (Flags & fmSameTime) == fmOlder; }
  bool IsSameTime() const { return (Flags & fmSameTime) == fmSameTime; }
  void SetNewer(bool on);
  void SetOlder(bool on);
  void SetSameTime(bool on) { SetFlag(fmSameTime, on); }

  uint32_t GetAttributes() const { return Flags & faAttributeMask; }
  void SetAttributes(uint32_t value) { Flags = (Flags & ~faAttributeMask) | (value & faAttributeMask); }
  bool IsDirectory() const { return (Flags & faDirectory) != 0; }
  bool IsSymlink() const { return (Flags & faSymlink) != 0; }

  // Letters of the set attributes in the order N, A, S, H, R.
  std::string GetAttributeText() const;
  // The modification time as a local date-time value.
  TDateTime LocalWriteTime() const;
  // Clears Compared, Newer, Older, SameSize, CrcEqual and Identical.
  void ClearMarks();
};

// A copy of the entry on the heap; null for null.
std::unique_ptr<TFileInfo> Clone(const TFileInfo* entry);

}  // namespace palvero
