#include "model/SyncMode.h"

#include <fmt/printf.h>

#include "model/Constants.h"
#include "model/FileInfo.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// The flags in the order they are written and named (tables 2 and 3).
constexpr std::uint8_t kDetailFlags[] = {sdAddSingle, sdUpdateMatched, sdDeleteSingle};
// Number of bits of a preset code that carry a display name (table 4).
constexpr int kPresetBits = 5;

struct TPresetEntry {
  std::uint8_t Code;  // 0 for a separator
  const char* Name;
  const char* LetteredName;
};

// The complete list; the short list is the entries whose codes appear in
// kShortCodes, in the same order.
constexpr TPresetEntry kCompletePresets[] = {
    {3, "Synchronize", "Synchronize (a, b)"},
    {7, "Replicate", "Replicate (a, b, c)"},
    {1, "Augment", "Augment (a)"},
    {2, "Refresh", "Refresh (b)"},
    {4, "Prune", "Prune (c)"},
    {5, "Augment & Prune", "Augment & Prune (a, c)"},
    {6, "Refresh & Prune", "Refresh & Prune (b, c)"},
    {0, nullptr, nullptr},
    {11, "Bidirectional Synchronize", "Bidirectional Synchronize (a, b, d)"},
    {9, "Bidirectional Augment", "Bidirectional Augment (a, d)"},
    {10, "Bidirectional Refresh", "Bidirectional Refresh (b, d)"},
    {0, nullptr, nullptr},
    {19, "Restore", "Restore (a, b, e)"},
    {23, "Restore Exactly", "Restore Exactly (a, b, c, e)"},
    {18, "Restore Existing", "Restore Existing (b, e)"},
    {22, "Restore Existing & Prune", "Restore Existing & Prune (b, c, e)"},
};
constexpr std::uint8_t kShortCodes[] = {3, 7, 1, 2, 0, 11, 0, 19, 23};

const TPresetEntry& EntryOfCode(std::uint8_t code) {
  for (const TPresetEntry& entry : kCompletePresets)
    if (entry.Code == code) return entry;
  return kCompletePresets[7];  // a separator; only reached for code 0
}

std::vector<std::string> BuildNames(bool complete, bool lettered) {
  const std::string separator(kPresetSeparatorWidth, '-');
  std::vector<std::string> names;
  for (std::uint8_t code : PresetCodes(complete)) {
    const TPresetEntry& entry = EntryOfCode(code);
    if (entry.Code == 0)
      names.push_back(separator);
    else
      names.emplace_back(lettered ? entry.LetteredName : entry.Name);
  }
  return names;
}

// First index of `code` in `codes`, or -1. Separators are not presets, so a
// code of 0 never matches one.
int IndexOfCode(const std::vector<std::uint8_t>& codes, std::uint8_t code) {
  if (code == 0) return -1;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<int>(i);
  return -1;
}

}  // namespace

const std::vector<std::uint8_t>& PresetCodes(bool complete) {
  static const std::vector<std::uint8_t> completeCodes = [] {
    std::vector<std::uint8_t> codes;
    for (const TPresetEntry& entry : kCompletePresets) codes.push_back(entry.Code);
    return codes;
  }();
  static const std::vector<std::uint8_t> shortCodes(std::begin(kShortCodes), std::end(kShortCodes));
  return complete ? completeCodes : shortCodes;
}

const std::vector<std::string>& PresetNames(bool complete, bool lettered) {
  static const std::vector<std::string> lists[2][2] = {
      {BuildNames(false, false), BuildNames(false, true)},
      {BuildNames(true, false), BuildNames(true, true)},
  };
  return lists[complete ? 1 : 0][lettered ? 1 : 0];
}

void TSyncMode::Assign(const TCloneable& source) {
  Details = SameClass<TSyncMode>(source).Details;
}

void TSyncMode::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node details = TXmlHandler::AddChild(parent, "Details");
  for (int i = 0; i < static_cast<int>(std::size(kDetailFlags)); ++i)
    if (Details & kDetailFlags[i]) TXmlHandler::AddEnumNamedChild(details, vtSyncDetailXml, i);
}

void TSyncMode::LoadFromXml(pugi::xml_node element, const std::string&) {
  std::uint8_t flags = 0;
  for (int i = 0; i < static_cast<int>(std::size(kDetailFlags)); ++i)
    if (TXmlHandler::HasEnumChild(element, vtSyncDetailXml, i)) flags |= kDetailFlags[i];
  SetDetails(flags);
}

int TSyncMode::FindPreset(bool& complete) const {
  const std::uint8_t code = GetPresetCode();
  if (!complete) {
    const int index = IndexOfCode(PresetCodes(false), code);
    if (index >= 0) return index;
    complete = true;
  }
  const int index = IndexOfCode(PresetCodes(true), code);
  return index >= 0 ? index : 0;
}

std::string TSyncMode::GetDescription() const {
  bool complete = true;
  const std::string& preset = PresetNames(true, false)[static_cast<size_t>(FindPreset(complete))];
  const std::uint8_t code = GetPresetCode();
  std::string bits;
  for (int bit = 0; bit < kPresetBits; ++bit) {
    if (!(code & (1u << bit))) continue;
    if (!bits.empty()) bits += ", ";
    bits += EnumToName(vtPresetBitDisplay, bit);
  }
  return fmt::sprintf("%s (%s)", preset, bits);
}

// Only the three detail bits are ever stored: a stray preset bit in Details
// would make a one-way mode report a bidirectional preset code.
void TOnewayMode::SetDetails(std::uint8_t flags) {
  flags &= kAllSyncDetails;
  if (flags != 0) Details = flags;
}

// Flags that are empty once DeleteSingle is cleared are ignored like 0: a
// bidirectional mode without details would be written as an empty "Details",
// which reads back as the initial details, so the job would change on reload.
void TBidiMode::SetDetails(std::uint8_t flags) {
  flags &= kAllSyncDetails & ~sdDeleteSingle;
  if (flags != 0) Details = flags;
}

void TAdvBidiMode::SetDetails(std::uint8_t flags) {
  Details = (flags & kAllSyncDetails) | sdDeleteSingle;
}

void TRestoreMode::SetDetails(std::uint8_t flags) {
  Details = (flags & kAllSyncDetails) | sdUpdateMatched;
}

std::unique_ptr<TSyncMode> CreateMode(int kind) {
  switch (kind) {
    case smOneway:
      return std::make_unique<TOnewayMode>();
    case smBidirectional:
      return std::make_unique<TBidiMode>();
    case smAdvBidirectional:
      return std::make_unique<TAdvBidiMode>();
    case smRestore:
      return std::make_unique<TRestoreMode>();
    default:
      return nullptr;
  }
}

std::unique_ptr<TSyncMode> CreateModeFromCode(std::uint8_t code) {
  int kind = smBidirectional;
  if (code & kPresetRestore)
    kind = smRestore;
  else if (!(code & kPresetBidirectional))
    kind = smOneway;
  else if (code & sdDeleteSingle)
    kind = smAdvBidirectional;
  std::unique_ptr<TSyncMode> mode = CreateMode(kind);
  mode->SetDetails(code & ~(kPresetBidirectional | kPresetRestore));
  return mode;
}

// ---- Decisions -------------------------------------------------------------------

namespace {

SyncAction AddIf(bool detail, SyncAction action) {
  return detail ? action : SyncAction::NoAction;
}

// The comparison only runs when UpdateMatched is set, so a Compared mark
// without that detail cannot occur; both are still asked, as the tables do.
bool UpdateAndCompared(const TSyncMode& mode, const TFileInfo& source) {
  return mode.HasUpdateMatched() && source.HasFlag(fmCompared);
}

}  // namespace

bool TOnewayMode::CreatesSourceRoot() const {
  return false;
}

SyncAction TOnewayMode::DecideFolderBoth(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::UpdateTarget;
}

SyncAction TOnewayMode::DecideFolderSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TOnewayMode::DecideFolderTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasDeleteSingle(), SyncAction::DeleteTarget);
}

// A source that is older than the target, or of the same time with other
// contents, is a conflict: one-way never overwrites a newer target.
SyncAction TOnewayMode::DecideFileBoth(const TFileInfo* source, const TFileInfo*) const {
  if (!UpdateAndCompared(*this, *source)) return SyncAction::NoAction;
  if (source->HasFlag(fmIdentical)) {
    if (!source->IsSameTime()) return SyncAction::TouchTarget;
    return source->HasFlag(fmSameNameCase) ? SyncAction::NoAction : SyncAction::RenameTarget;
  }
  if (source->IsNewer()) return SyncAction::UpdateTarget;
  if (source->IsOlder()) return SyncAction::ConflictSourceOlder;
  return SyncAction::ConflictSameTime;
}

SyncAction TOnewayMode::DecideFileSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TOnewayMode::DecideFileTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasDeleteSingle(), SyncAction::DeleteTarget);
}

bool TBidiMode::CreatesSourceRoot() const {
  return true;
}

SyncAction TBidiMode::DecideFolderBoth(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::None;
}

SyncAction TBidiMode::DecideFolderSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TBidiMode::DecideFolderTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToSource);
}

// The newer side wins; equal contents only need the older side's time set.
SyncAction TBidiMode::DecideFileBoth(const TFileInfo* source, const TFileInfo*) const {
  if (!UpdateAndCompared(*this, *source)) return SyncAction::NoAction;
  if (source->HasFlag(fmIdentical)) {
    if (source->IsSameTime()) return SyncAction::NoAction;
    return source->IsNewer() ? SyncAction::TouchTarget : SyncAction::TouchSource;
  }
  if (source->IsSameTime()) return SyncAction::ConflictSameTime;
  return source->IsNewer() ? SyncAction::UpdateTarget : SyncAction::UpdateSource;
}

SyncAction TBidiMode::DecideFileSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TBidiMode::DecideFileTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToSource);
}

// The table of a pair met for the first time (no record of an earlier
// run): like the bidirectional kind with additions and updates, except that
// two files that differ are both kept rather than the newer winning. The
// engine decides everything recorded before from the record instead.
bool TAdvBidiMode::CreatesSourceRoot() const {
  return true;
}

SyncAction TAdvBidiMode::DecideFolderBoth(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::None;
}

SyncAction TAdvBidiMode::DecideFolderSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::AddToTarget;
}

SyncAction TAdvBidiMode::DecideFolderTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::AddToSource;
}

SyncAction TAdvBidiMode::DecideFileBoth(const TFileInfo* source, const TFileInfo*) const {
  if (!source->HasFlag(fmCompared) || source->HasFlag(fmIdentical)) return SyncAction::NoAction;
  return SyncAction::KeepBoth;
}

SyncAction TAdvBidiMode::DecideFileSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::AddToTarget;
}

SyncAction TAdvBidiMode::DecideFileTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::AddToSource;
}

bool TRestoreMode::CreatesSourceRoot() const {
  return false;
}

SyncAction TRestoreMode::DecideFolderBoth(const TFileInfo*, const TFileInfo*) const {
  return SyncAction::UpdateTarget;
}

SyncAction TRestoreMode::DecideFolderSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TRestoreMode::DecideFolderTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasDeleteSingle(), SyncAction::DeleteTarget);
}

// Restoring brings the target back whatever its time: any difference in
// content, time or letter case is undone in favour of the source.
SyncAction TRestoreMode::DecideFileBoth(const TFileInfo* source, const TFileInfo*) const {
  if (!source->HasFlag(fmCompared)) return SyncAction::NoAction;
  if (!source->HasFlag(fmIdentical)) return SyncAction::UpdateTarget;
  if (!source->IsSameTime()) return SyncAction::TouchTarget;
  if (!source->HasFlag(fmSameNameCase)) return SyncAction::RenameTarget;
  return SyncAction::NoAction;
}

SyncAction TRestoreMode::DecideFileSourceOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasAddSingle(), SyncAction::AddToTarget);
}

SyncAction TRestoreMode::DecideFileTargetOnly(const TFileInfo*, const TFileInfo*) const {
  return AddIf(HasDeleteSingle(), SyncAction::DeleteTarget);
}

}  // namespace palvero
