// A node of the option tree that the job editor shows and edits. It has no
// XML form: the option groups build such trees and read their values back.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "model/Cloneable.h"
#include "model/Iterators.h"

namespace palvero {

enum TMiscCheckType : uint8_t { ctNone = 0, ctTriState = 1, ctCheckBox = 2, ctRadioButton = 3 };
enum TMiscEditorKind : uint8_t {
  ekNone = 0,
  ekText = 1,
  ekFileName = 2,
  ekFolder = 3,
  ekList = 4,
  ekNumber = 5
};
enum TMiscCheckState : int { csUnchecked = 0, csChecked = 2, csMixed = 4 };

using TMiscValue = std::variant<std::monostate, std::string, long long, bool>;

class TMiscData : public TCloneable {
 public:
  std::string Caption;
  uint8_t CheckType = ctNone;
  bool Checked = false;
  uint8_t EditorKind = ekNone;
  TMiscValue Value;
  int ListIndex = 0;
  int Reserved = 0;
  TEnhObjectList<TMiscData> Children;
  TMiscData* Parent = nullptr;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TMiscData>(); }
  void Assign(const TCloneable& source) override;

  TMiscData* AddChild(std::unique_ptr<TMiscData> node);
  TMiscData* AddNode(const std::string& caption);
  TMiscData* AddNode(const std::string& caption, uint8_t checkType, int listIndex, TMiscValue value,
                     uint8_t editorKind, bool checked);
  TMiscData* AddCheckNode(const std::string& caption, uint8_t checkType, int listIndex, bool checked);
  TMiscData* AddEditNode(const std::string& caption, uint8_t editorKind, int listIndex, TMiscValue value);
  TMiscData* GetChild(int index) const;

  int GetCheckState() const;
  bool IsActive() const;
  void SetChecked(bool value);
  // The user's click on the node's box. A check box toggles. A radio button
  // is only ever checked by it, so its group never loses its choice. A
  // tri-state box (whose own state is computed) checks every check box
  // below it while it shows unchecked or mixed, else unchecks them all.
  void Click();

  // Typed views of Value; a value of another type reads as empty, 0 or false.
  std::string TextValue() const;
  long long IntValue() const;
  bool BoolValue() const;

 private:
  void SetBoxesBelow(bool value);
};

}  // namespace palvero
