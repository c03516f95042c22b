/*
 * Keeps a job's sync mode as one owned object and forwards work to it. Copying clones the mode.
 * Saving writes the mode's kind as an attribute and then the mode's own XML. Loading builds a
 * fresh mode of the named kind and swaps it in only once it has read its details. The two decision
 * methods sort a node by which side exists and pass it to one of three mode hooks.
 */
#include "model/Policy.h"

#include "model/Constants.h"
#include "model/FileInfo.h"
#include "model/XmlHandler.h"

namespace palvero {

TPolicy::TPolicy() : Mode(std::make_unique<TOnewayMode>()) {}

void TPolicy::Assign(const TCloneable& source) {
  ReplaceOwned(Mode, Clone(SameClass<TPolicy>(source).Mode));
}

void TPolicy::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddChild(parent, "Policy");
  TXmlHandler::WriteEnumAttr(element, "Mode", Mode->GetKind(), vtSyncModeXml);
  Mode->SaveToXml(element);
}

void TPolicy::LoadFromXml(pugi::xml_node element, const std::string& version) {
  std::unique_ptr<TSyncMode> mode =
      CreateMode(TXmlHandler::ReadEnumAttr(element, "Mode", smOneway, vtSyncModeXml));
  if (pugi::xml_node details = TXmlHandler::FindChild(element, "Details"))
    mode->LoadFromXml(details, version);
  // The new mode reads its details before ReplaceOwned swaps it in, so Mode never holds a
  // half-loaded object.
  ReplaceOwned(Mode, std::move(mode));
}

std::string TPolicy::GetArrow() const {
  return (Mode->GetPresetCode() & kPresetBidirectional) ? "<=>" : "=>";
}

void TPolicy::SwitchToRestore() {
  // Only the DeleteSingle bit is cleared; every other detail bit passes on to the restore mode
  // unchanged.
  const std::uint8_t details = Mode->Details & ~sdDeleteSingle;
  auto restore = std::make_unique<TRestoreMode>();
  restore->SetDetails(details);
  ReplaceOwned(Mode, std::move(restore));
}

namespace {
bool Exists(const TFileInfo* entry) {
  // A null pointer counts as a missing entry, so a caller may pass null for a side that has no
  // entry.
  return entry != nullptr && entry->HasFlag(fmExists);
}
}  // namespace

SyncAction TPolicy::DecideFile(const TFileInfo* source, const TFileInfo* target) const {
  if (Exists(source) && Exists(target)) return Mode->DecideFileBoth(source, target);
  if (Exists(source)) return Mode->DecideFileSourceOnly(source, target);
  // Also reached when neither side exists.
  return Mode->DecideFileTargetOnly(source, target);
}

SyncAction TPolicy::DecideFolder(const TFileInfo* source, const TFileInfo* target) const {
  if (Exists(source) && Exists(target)) return Mode->DecideFolderBoth(source, target);
  if (Exists(source)) return Mode->DecideFolderSourceOnly(source, target);
  return Mode->DecideFolderTargetOnly(source, target);
}

}  // namespace palvero
