// The job editor's "&Policy" page: the lettered preset list, "Compl&ete",
// the five boxes of a preset code and the description of the mode they
// make. Boxes and list follow each other; a guard keeps them from doing so
// recursively.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace palvero {

class TSyncMode;

class TJobPolicyPage : public QWidget {
  Q_OBJECT

 public:
  // The five boxes, in the order of the code's bits.
  enum TBox { bxAdd = 0, bxUpdate, bxDelete, bxBidi, bxRestore, kBoxCount };

  explicit TJobPolicyPage(QWidget* parent = nullptr);

  // Short list, boxes from the mode's preset code. The advanced
  // bidirectional kind is not offered: its delete bit is left out.
  void Load(const TSyncMode& mode);
  // The mode the boxes make.
  std::unique_ptr<TSyncMode> Store() const;
  // The code of the five boxes.
  std::uint8_t Code() const;

  // Controls, for tests and screenshots.
  QComboBox* PresetList() const { return presets_; }
  QCheckBox* CompleteBox() const { return complete_; }
  QCheckBox* Box(TBox box) const { return boxes_[box]; }
  QLabel* Description() const { return description_; }
  QGroupBox* PolicyGroup() const { return policyGroup_; }
  QGroupBox* DescriptionGroup() const { return descriptionGroup_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BoxClicked(TBox box);
  void PresetChosen(int index);
  void CompleteClicked(bool checked);
  // Selects the entry of the mode the boxes make, switching to the
  // complete list when the short one lacks it.
  void FollowBoxes();
  void SetBoxes(std::uint8_t code);
  void LoadList(bool complete);
  void SelectEntry(int index);
  void UpdateBoxStates();
  void UpdateDescription();
  std::uint8_t CodeAt(int index) const;

  QComboBox* presets_ = nullptr;
  QCheckBox* complete_ = nullptr;
  std::array<QCheckBox*, kBoxCount> boxes_{};
  QLabel* description_ = nullptr;
  QGroupBox* policyGroup_ = nullptr;
  QGroupBox* descriptionGroup_ = nullptr;
  bool listComplete_ = false;
  bool updating_ = false;
  bool upArrowLast_ = false;
};

}  // namespace palvero
