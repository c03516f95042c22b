/*
 * Checks whether an item name may become a file name, and gives every tree node its shared
 * behaviour: copying Name and Parent, reading and writing the "Name" attribute, building
 * file-system and tree paths by recursing up Parent, finding an item by tree path from the root,
 * testing ancestry for drag and drop, and choosing the result icon.
 */
#include "model/JobItem.h"

#include "model/CommonFunc.h"
#include "model/JobLocation.h"
#include "model/XmlHandler.h"

namespace palvero {

bool IsValidItemName(std::string_view name) {
  // For example, "", "." and ".." fail, as does a 252-byte name.
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxItemNameBytes) return false;
  for (unsigned char c : name) {
    // The bytes are read as unsigned, so UTF-8 bytes of 0x80 and above pass this loop and are
    // judged by IsValidUtf8 instead.
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return IsValidUtf8(name);
}

void TJobItem::Assign(const TCloneable& source) {
  const auto& other = SameClass<TJobItem>(source);
  Name = other.Name;
  Parent = other.Parent;
}

void TJobItem::SaveToXml(pugi::xml_node element) const {
  TXmlHandler::WriteAttr(element, "Name", Name);
}

void TJobItem::LoadFromXml(pugi::xml_node element, const std::string& version) {
  std::string name = TXmlHandler::ReadAttr(element, "Name", Name);
  // The root has no parent and accepts any name, since its Name is the absolute jobs folder.
  if (Parent && !IsValidItemName(name)) return;
  Name = std::move(name);
}

std::string TJobItem::GetPath() const {
  if (!Parent) return Name;
  return JoinFsPath(Parent->GetPath(), Name);
}

std::string TJobItem::GetTreePath() const {
  if (!Parent) return "\\";
  return JoinPath(Parent->GetTreePath(), Name);
}

TJobItem* TJobItem::FindItem(std::string_view treePath) {
  TJobLocation* root = GetRoot();
  if (treePath.empty() || treePath == "\\" || treePath == "\\\\") return root;
  // Tree paths on this system never carry a drive, so only the backslash
  // separates names; a colon is an ordinary character of a name.
  const size_t last = treePath.rfind('\\');
  // For example, "\A\B" splits into before "\A" and name "B", while "\B" gives before "\", which
  // is trimmed below to "" so that the root is searched.
  const std::string_view before =
      last == std::string_view::npos ? std::string_view() : treePath.substr(0, last);
  const std::string_view name = last == std::string_view::npos ? treePath : treePath.substr(last + 1);
  if (!root) return nullptr;
  const std::string_view parentPath = before.ends_with('\\') ? before.substr(0, before.size() - 1) : before;
  TJobLocation* location = root->FindLocation(parentPath);
  return location ? location->FindChild(name) : nullptr;
}

TJobLocation* TJobItem::FindLocation(std::string_view treePath) {
  return dynamic_cast<TJobLocation*>(FindItem(treePath));
}

bool TJobItem::IsWithin(const TJobItem* item) const {
  for (const TJobItem* node = this; node; node = node->Parent)
    if (node == item) return true;
  return false;
}

bool TJobItem::CanDropInto(const TJobItem* target, bool move) const {
  // An item can't be dropped into itself or its own subtree: IsWithin is true when this is the
  // target or one of its ancestors.
  if (!target || target->IsWithin(this)) return false;
  // A copy is allowed anywhere else. A move needs CanCut and a target other than the current
  // parent.
  return !move || (CanCut() && target != Parent);
}

int TJobItem::ResultImageIndex() const {
  // Errors win over warnings, so a node with both shows the error icon.
  if (ErrorCount() > 0) return kErrorImage;
  if (WarningCount() > 0) return kWarningImage;
  return -1;
}

}  // namespace palvero
