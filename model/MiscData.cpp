/*
 * A node of the editor's option tree: each node owns its children and points back to its parent,
 * and AddChild and Assign keep those back pointers set. Check boxes and radio buttons keep their
 * own Checked flag, a tri-state node computes its state from the boxed nodes below it, and a node
 * without a box counts as checked. Click and SetChecked change state, and checking a radio button
 * clears its radio siblings. Value is a variant read through typed views that convert between
 * numbers and flags.
 */
#include "model/MiscData.h"

namespace palvero {

void TMiscData::Assign(const TCloneable& source) {
  const auto& other = SameClass<TMiscData>(source);
  Caption = other.Caption;
  CheckType = other.CheckType;
  Checked = other.Checked;
  EditorKind = other.EditorKind;
  Value = other.Value;
  ListIndex = other.ListIndex;
  Reserved = other.Reserved;
  CloneList(Children, other.Children);
  // The copied children get this node as Parent; otherwise they would not point to the node that
  // now owns them.
  for (const auto& child : Children) child->Parent = this;
}

TMiscData* TMiscData::AddChild(std::unique_ptr<TMiscData> node) {
  node->Parent = this;
  // The list takes ownership; the returned pointer stays owned by Children.
  return Children.Add(std::move(node));
}

TMiscData* TMiscData::AddNode(const std::string& caption) {
  auto node = std::make_unique<TMiscData>();
  node->Caption = caption;
  return AddChild(std::move(node));
}

TMiscData* TMiscData::AddNode(const std::string& caption, uint8_t checkType, int listIndex, TMiscValue value,
                              uint8_t editorKind, bool checked) {
  TMiscData* node = AddNode(caption);
  node->CheckType = checkType;
  node->ListIndex = listIndex;
  node->Value = std::move(value);
  node->EditorKind = editorKind;
  node->Checked = checked;
  return node;
}

TMiscData* TMiscData::AddCheckNode(const std::string& caption, uint8_t checkType, int listIndex,
                                   bool checked) {
  return AddNode(caption, checkType, listIndex, std::monostate{}, ekNone, checked);
}

TMiscData* TMiscData::AddEditNode(const std::string& caption, uint8_t editorKind, int listIndex,
                                  TMiscValue value) {
  return AddNode(caption, ctNone, listIndex, std::move(value), editorKind, false);
}

TMiscData* TMiscData::GetChild(int index) const {
  // An index outside the list gives null instead of failing.
  if (index < 0 || index >= Children.Count()) return nullptr;
  return Children.At(index);
}

int TMiscData::GetCheckState() const {
  // A node without a box reads as checked, so it never makes a parent mixed.
  if (CheckType == ctNone) return csChecked;
  if (CheckType == ctCheckBox || CheckType == ctRadioButton) return Checked ? csChecked : csUnchecked;
  bool sawChecked = false, sawUnchecked = false;
  for (const auto& child : Children) {
    // Children without a box are left out of a tri-state node's state.
    if (child->CheckType == ctNone) continue;
    const int state = child->GetCheckState();
    if (state == csMixed) return csMixed;
    (state == csChecked ? sawChecked : sawUnchecked) = true;
    // Mixed as soon as both states have been seen, e.g. one checked box and one unchecked box; two
    // unchecked boxes give unchecked.
    if (sawChecked && sawUnchecked) return csMixed;
  }
  // A tri-state node with no boxed children reads as checked.
  return sawUnchecked ? csUnchecked : csChecked;
}

bool TMiscData::IsActive() const {
  // Active only when every ancestor is active, so a checked box below an unchecked box is
  // inactive.
  if (Parent && !Parent->IsActive()) return false;
  if (CheckType == ctCheckBox || CheckType == ctRadioButton) return Checked;
  return true;
}

void TMiscData::SetChecked(bool value) {
  if (CheckType == ctCheckBox) {
    Checked = value;
  } else if (CheckType == ctRadioButton) {
    // Checking a radio button first clears every radio sibling, itself included; unchecking one
    // clears only itself.
    if (value && Parent)
      for (const auto& sibling : Parent->Children)
        if (sibling->CheckType == ctRadioButton) sibling->Checked = false;
    // A tri-state node or one without a box ignores the call.
    Checked = value;
  }
}

void TMiscData::Click() {
  if (CheckType == ctCheckBox)
    SetChecked(!Checked);
  else if (CheckType == ctRadioButton)
    SetChecked(true);
  else if (CheckType == ctTriState)
    SetBoxesBelow(GetCheckState() != csChecked);
}

void TMiscData::SetBoxesBelow(bool value) {
  for (const auto& child : Children) {
    // Only check boxes change; radio buttons keep their state, but the walk still descends below
    // every child.
    if (child->CheckType == ctCheckBox) child->Checked = value;
    child->SetBoxesBelow(value);
  }
}

std::string TMiscData::TextValue() const {
  if (const auto* text = std::get_if<std::string>(&Value)) return *text;
  return {};
}

long long TMiscData::IntValue() const {
  if (const auto* number = std::get_if<long long>(&Value)) return *number;
  // A flag reads as 1 or 0, so a boolean value also serves as a number.
  if (const auto* flag = std::get_if<bool>(&Value)) return *flag ? 1 : 0;
  return 0;
}

bool TMiscData::BoolValue() const {
  if (const auto* flag = std::get_if<bool>(&Value)) return *flag;
  // Any non-zero number reads as true.
  if (const auto* number = std::get_if<long long>(&Value)) return *number != 0;
  return false;
}

}  // namespace palvero
