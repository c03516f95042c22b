/*
 * Implements the property-tree node: a deep copy of a subtree, adding children, summarizing child
 * values into the node's own value, and finding a child by name.
 */
#include "model/Info.h"

#include <fmt/format.h>

namespace palvero {

void TInfo::Assign(const TCloneable& source) {
  const auto& other = SameClass<TInfo>(source);
  Name = other.Name;
  Value = other.Value;
  ImageIndex = other.ImageIndex;
  OverlayIndex = other.OverlayIndex;
  // CloneList clones each child, so the whole subtree is copied and not shared.
  CloneList(Children, other.Children);
}

TInfo* TInfo::AddEntry(const std::string& name, const std::string& value, int overlay, int image) {
  // The new child is owned by Children; the pointer returned stays valid while the child is in the
  // list.
  return Children.Add(std::make_unique<TInfo>(name, value, overlay, image));
}

void TInfo::SummarizeChildren() {
  std::string summary;
  // For example, one child "a" gives "a    ", and two give "(1) a    (2) b    ".
  const bool numbered = Children.Count() > 1;
  for (int i = 0; i < Children.Count(); ++i) {
    if (numbered) summary += fmt::format("({}) ", i + 1);
    summary += Children.At(i)->Value + "    ";
  }
  // Each child adds four blanks, so only a node with no children gets "Not specified".
  Value = summary.empty() ? "Not specified" : summary;
}

TInfo* TInfo::FindChild(const std::string& name) const {
  for (const auto& child : Children)
    if (child->Name == name) return child.get();
  return nullptr;
}

}  // namespace palvero
