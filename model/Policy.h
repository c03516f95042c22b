// The policy of a job: which sync mode it runs, and the direction arrow that
// descriptions and log lines show between source and target.
#pragma once

#include <memory>
#include <string>

#include "model/Cloneable.h"
#include "model/SyncMode.h"

namespace palvero {

class TFileInfo;

class TPolicy : public TCloneable {
 public:
  // Never null: a new policy holds a new one-way mode.
  std::unique_ptr<TSyncMode> Mode;

  TPolicy();

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TPolicy>(); }
  // Replaces the mode by a clone of the source's mode.
  void Assign(const TCloneable& source) override;
  // Appends "Policy" with the attribute "Mode" and the mode's "Details".
  void SaveToXml(pugi::xml_node parent) const override;
  // Replaces the mode by a new one of the kind named by "Mode" (unknown or
  // missing names give one-way) and lets it read "Details" when present.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // "<=>" for the bidirectional kinds, "=>" otherwise.
  std::string GetArrow() const;
  // Turns the job around into a restore: keeps the details except
  // DeleteSingle (the restore mode then adds UpdateMatched).
  void SwitchToRestore();

  // The mode's decision for a file or folder node, chosen by which entries
  // exist (present and marked Exists): both, the source only, or else the
  // target only. File entries on both sides must have been compared first.
  SyncAction DecideFile(const TFileInfo* source, const TFileInfo* target) const;
  SyncAction DecideFolder(const TFileInfo* source, const TFileInfo* target) const;
};

}  // namespace palvero
