// Sync modes: the four kinds of synchronization (one-way, bidirectional,
// advanced bidirectional, restore) with their detail flags, the named
// presets users pick from, and the texts that describe a mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Cloneable.h"
#include "model/SyncAction.h"

namespace palvero {

class TFileInfo;

// Detail flags (vocabulary tables 2 and 3, in bit order).
enum TSyncDetail : std::uint8_t {
  sdAddSingle = 1,
  sdUpdateMatched = 2,
  sdDeleteSingle = 4,
};
inline constexpr std::uint8_t kAllSyncDetails = sdAddSingle | sdUpdateMatched | sdDeleteSingle;

// The two bits a preset code carries above the detail flags (table 4).
inline constexpr std::uint8_t kPresetBidirectional = 8;
inline constexpr std::uint8_t kPresetRestore = 16;

// Kinds of mode; the ordinals of vocabulary table 5.
enum TSyncModeKind : int {
  smOneway = 0,
  smBidirectional = 1,
  smAdvBidirectional = 2,
  smRestore = 3,
};

class TSyncMode : public TCloneable {
 public:
  // Detail flags: sdAddSingle, sdUpdateMatched, sdDeleteSingle.
  std::uint8_t Details;

  void Assign(const TCloneable& source) override;
  // Writes "Details" with one empty element per set flag, in flag order.
  void SaveToXml(pugi::xml_node parent) const override;
  // Reads the flags from the "Details" element and applies SetDetails.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Stores the flags under the kind's rule.
  virtual void SetDetails(std::uint8_t flags) = 0;
  virtual int GetKind() const = 0;
  // The detail flags plus the kind's preset bits.
  virtual std::uint8_t GetPresetCode() const = 0;

  // Decisions. Whether a missing source root is created before the pair is
  // scanned (true only for the kinds that also copy towards the source).
  virtual bool CreatesSourceRoot() const = 0;
  // Folder decisions take no comparison marks: presence alone decides.
  virtual SyncAction DecideFolderBoth(const TFileInfo* source, const TFileInfo* target) const = 0;
  virtual SyncAction DecideFolderSourceOnly(const TFileInfo* source, const TFileInfo* target) const = 0;
  virtual SyncAction DecideFolderTargetOnly(const TFileInfo* source, const TFileInfo* target) const = 0;
  // File decisions; for files on both sides the entries carry the marks of
  // the comparison that ran just before.
  virtual SyncAction DecideFileBoth(const TFileInfo* source, const TFileInfo* target) const = 0;
  virtual SyncAction DecideFileSourceOnly(const TFileInfo* source, const TFileInfo* target) const = 0;
  virtual SyncAction DecideFileTargetOnly(const TFileInfo* source, const TFileInfo* target) const = 0;

  bool HasAddSingle() const { return (Details & sdAddSingle) != 0; }
  bool HasUpdateMatched() const { return (Details & sdUpdateMatched) != 0; }
  bool HasDeleteSingle() const { return (Details & sdDeleteSingle) != 0; }

  // Index of this mode's preset code in the short list, or (when `complete`
  // is already true, or the short list lacks it) in the complete list, in
  // which case `complete` becomes true; 0 when neither list has the code.
  int FindPreset(bool& complete) const;
  // The preset's name followed by the names of the code's bits, e.g.
  // "Synchronize (Add Single, Update Matched)".
  std::string GetDescription() const;

 protected:
  explicit TSyncMode(std::uint8_t initialDetails) : Details(initialDetails) {}
};

// Copies whatever the source has; takes flags as given when nonzero.
class TOnewayMode : public TSyncMode {
 public:
  TOnewayMode() : TSyncMode(sdAddSingle | sdUpdateMatched) {}
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TOnewayMode>(); }
  void SetDetails(std::uint8_t flags) override;
  int GetKind() const override { return smOneway; }
  std::uint8_t GetPresetCode() const override { return Details; }
  bool CreatesSourceRoot() const override;
  SyncAction DecideFolderBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
};

// Copies in both directions and never deletes: DeleteSingle is dropped.
class TBidiMode : public TSyncMode {
 public:
  TBidiMode() : TSyncMode(sdAddSingle | sdUpdateMatched) {}
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TBidiMode>(); }
  void SetDetails(std::uint8_t flags) override;
  int GetKind() const override { return smBidirectional; }
  std::uint8_t GetPresetCode() const override { return Details + kPresetBidirectional; }
  bool CreatesSourceRoot() const override;
  SyncAction DecideFolderBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
};

// Bidirectional with deletions, decided by the engine from the record of
// the last run; the tables here are those of a first run. DeleteSingle is
// always set.
class TAdvBidiMode : public TSyncMode {
 public:
  TAdvBidiMode() : TSyncMode(kAllSyncDetails) {}
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TAdvBidiMode>(); }
  void SetDetails(std::uint8_t flags) override;
  int GetKind() const override { return smAdvBidirectional; }
  std::uint8_t GetPresetCode() const override { return Details + kPresetBidirectional; }
  bool CreatesSourceRoot() const override;
  SyncAction DecideFolderBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
};

// Brings the target back to the source's state: UpdateMatched is always set.
class TRestoreMode : public TSyncMode {
 public:
  TRestoreMode() : TSyncMode(sdAddSingle | sdUpdateMatched) {}
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TRestoreMode>(); }
  void SetDetails(std::uint8_t flags) override;
  int GetKind() const override { return smRestore; }
  std::uint8_t GetPresetCode() const override { return Details + kPresetRestore; }
  bool CreatesSourceRoot() const override;
  SyncAction DecideFolderBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFolderTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileBoth(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileSourceOnly(const TFileInfo* source, const TFileInfo* target) const override;
  SyncAction DecideFileTargetOnly(const TFileInfo* source, const TFileInfo* target) const override;
};

// A new mode of kind 0 to 3 with its initial details; null for other kinds.
std::unique_ptr<TSyncMode> CreateMode(int kind);
// The mode a preset code stands for: restore with bit 16, one-way without
// bit 8, advanced bidirectional with bits 8 and 4, bidirectional otherwise;
// its details are set from the code's lower three bits.
std::unique_ptr<TSyncMode> CreateModeFromCode(std::uint8_t code);

// Presets. Both lists hold separators, whose code is 0 and whose name is a
// line of dashes.
inline constexpr int kPresetSeparatorWidth = 75;
// The preset codes of the complete (16 entries) or the short list (9).
const std::vector<std::uint8_t>& PresetCodes(bool complete);
// The names of the complete or the short list; `lettered` adds the letters
// of the job editor's check boxes, e.g. "Synchronize (a, b)".
const std::vector<std::string>& PresetNames(bool complete, bool lettered);

}  // namespace palvero
