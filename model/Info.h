// A node of a property list: every job-tree item describes itself into such
// a tree, which the client shows in its properties panel.
#pragma once

#include <string>

#include "model/Cloneable.h"
#include "model/Iterators.h"

namespace palvero {

inline constexpr int kWarningOverlay = 27;

class TInfo : public TCloneable {
 public:
  std::string Name;
  std::string Value;
  int ImageIndex = -1;
  int OverlayIndex = -1;
  TEnhObjectList<TInfo> Children;

  TInfo() = default;
  TInfo(std::string name, std::string value, int overlay = -1, int image = -1)
      : Name(std::move(name)), Value(std::move(value)), ImageIndex(image), OverlayIndex(overlay) {}

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TInfo>(); }
  void Assign(const TCloneable& source) override;

  TInfo* AddEntry(const std::string& name, const std::string& value, int overlay = -1, int image = -1);
  // Value := the children's values, numbered when there are several, each
  // followed by four blanks; "Not specified" when that is empty.
  void SummarizeChildren();
  // First child with the given name, or null.
  TInfo* FindChild(const std::string& name) const;
};

}  // namespace palvero
