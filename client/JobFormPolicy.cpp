/*
 * Keeps the five policy check boxes, the preset list and the Complete box in step. Each box is one
 * bit of a preset code, and each list entry has a code from PresetCodes, where 0 marks a
 * separator. Clicking a box applies the exclusions between boxes, then FollowBoxes selects the
 * matching entry. Choosing an entry, or toggling Complete, sets the boxes from a code through
 * SetBoxes. updating_ stops these paths from re-entering each other, and LoadList and SelectEntry
 * block the list's signals. Store turns the current code into a mode.
 */
#include "client/JobFormPolicy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "model/SyncMode.h"

namespace palvero {
namespace {

// The four mode descriptions. UpdateDescription picks one from the Bidirectional, Delete and
// Restore boxes.
constexpr const char* kAdvancedBidiText =
    "Advanced Bidirectional Sync: All file operations of user(including deletion) in one side since last "
    "sync "
    "can be applied to the other side. If the files are changed in both sides they will be marked as "
    "conflicts "
    "(the same thing occurs when one changed and one deleted.) NOTE: one database file must be used to store "
    "the file/folder info during the last sync.";
constexpr const char* kBidiText =
    "Bidirectional Sync: Always create a super-set of the data on both source and target. According to "
    "configurations, the single files in source or target can be copied to corresponding folder in the other "
    "side. The older files in one side can be overwritten by their newer counterparts. If the matched files "
    "are "
    "different and their timestamps are the same, there is a conflict.";
constexpr const char* kRestoreText =
    "Restore Mode: The same as the \"One-way Sync\" plus, the newer files in target folder can be "
    "overwritten "
    "by their older counterparts in source. This is useful when you want to recover the backup files or "
    "sometimes there is a conflict in \"One-way Sync\". NOTE: The transfer direction is from source to "
    "target "
    "folders! For a recovery job, the folders must be reversed to the previous backup.";
constexpr const char* kOnewayText =
    "One-Way Sync: All operations are applied to target side. According to configurations, the single files "
    "in "
    "source can be copied to target, the single files in target can be deleted and the older files in target "
    "can be overwritten by their newer counterparts in source. If the matched files are different and the "
    "source one has the same or older timestamp, there is a conflict. NOTE: A good practice is using "
    "\"Synchronize\" mode often and switch to \"Replicate\" mode occasionally.";

// Captions of boxes a to c, one-way and bidirectional.
constexpr const char* kOnewayCaptions[] = {"(a) &Add Single Files (from source to target)",
                                           "(b) &Update Matched Files (from source to target)",
                                           "(c) &Delete Single Files (from target)"};
constexpr const char* kBidiCaptions[] = {"(a) &Add Single Files (from one side to other Side)",
                                         "(b) &Update Matched Files (from one side to other Side)",
                                         "(c) &Delete Single Files (from other side)"};

constexpr std::uint8_t BitOf(int box) {
  // Box 0 is bit 1 and bxRestore (4) is bit 16, following TBox order, so Code and SetBoxes agree.
  return static_cast<std::uint8_t>(1u << box);
}

}  // namespace

TJobPolicyPage::TJobPolicyPage(QWidget* parent) : QWidget(parent) {
  policyGroup_ = new QGroupBox("Sync Policy", this);
  presets_ = new QComboBox(policyGroup_);
  presets_->setObjectName("ComboBoxSyncMode");
  presets_->installEventFilter(this);
  auto* presetLabel = new QLabel("Sy&nc Mode", policyGroup_);
  presetLabel->setBuddy(presets_);
  complete_ = new QCheckBox("Compl&ete", policyGroup_);
  complete_->setObjectName("CheckBoxSyncModeComplete");
  const char* names[] = {"CheckBoxPolicyAdd", "CheckBoxPolicyUpdate", "CheckBoxPolicyDelete",
                         "CheckBoxPolicyBiDi", "CheckBoxPolicyRestore"};
  auto* boxes = new QVBoxLayout;
  for (int box = 0; box < kBoxCount; ++box) {
    boxes_[box] = new QCheckBox(policyGroup_);
    boxes_[box]->setObjectName(names[box]);
    boxes->addWidget(boxes_[box]);
    // clicked is not emitted by setChecked, so only user clicks reach BoxClicked. The box changes
    // made inside it and in SetBoxes do not call back.
    connect(boxes_[box], &QCheckBox::clicked, this, [this, box] { BoxClicked(static_cast<TBox>(box)); });
  }
  boxes_[bxBidi]->setText("(d) &Bidirectional (both source-to-target and target-to-source)");
  boxes_[bxRestore]->setText(
      "(e) &Restore Files (allow old files to overwrite new one) (from source to target)");
  auto* presetRow = new QHBoxLayout;
  presetRow->addWidget(presetLabel);
  presetRow->addWidget(presets_, 1);
  presetRow->addWidget(complete_);
  auto* policyLayout = new QVBoxLayout(policyGroup_);
  policyLayout->addLayout(presetRow);
  policyLayout->addLayout(boxes);

  descriptionGroup_ = new QGroupBox("Description", this);
  description_ = new QLabel(descriptionGroup_);
  description_->setObjectName("LabelSyncInfo");
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* descriptionLayout = new QVBoxLayout(descriptionGroup_);
  descriptionLayout->addWidget(description_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(policyGroup_);
  layout->addWidget(descriptionGroup_, 1);

  // activated is only emitted for user choices, not for setCurrentIndex.
  connect(presets_, &QComboBox::activated, this, &TJobPolicyPage::PresetChosen);
  connect(complete_, &QCheckBox::clicked, this, &TJobPolicyPage::CompleteClicked);
  // The page starts on the short list.
  LoadList(false);
}

void TJobPolicyPage::Load(const TSyncMode& mode) {
  std::uint8_t code = mode.GetPresetCode();
  // A bidirectional code loses its sdDeleteSingle bit, so it never comes back as the advanced
  // bidirectional kind.
  if ((code & kPresetBidirectional) != 0) code &= ~sdDeleteSingle;
  {
    // Blocked so that unchecking does not run CompleteClicked.
    QSignalBlocker block(complete_);
    complete_->setChecked(false);
  }
  LoadList(false);
  SetBoxes(code);
  // May switch to the complete list if the code has no entry in the short one.
  FollowBoxes();
}

std::unique_ptr<TSyncMode> TJobPolicyPage::Store() const {
  return CreateModeFromCode(Code());
}

std::uint8_t TJobPolicyPage::Code() const {
  std::uint8_t code = 0;
  for (int box = 0; box < kBoxCount; ++box)
    if (boxes_[box]->isChecked()) code |= BitOf(box);
  return code;
}

bool TJobPolicyPage::eventFilter(QObject* watched, QEvent* event) {
  // A separator steps the selection on in the direction of the last key.
  if (watched == presets_ && event->type() == QEvent::KeyPress)
    upArrowLast_ = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up;
  return QWidget::eventFilter(watched, event);
}

void TJobPolicyPage::BoxClicked(TBox box) {
  // Set by SetBoxes and FollowBoxes while they change boxes.
  if (updating_) return;
  updating_ = true;
  const bool checked = boxes_[box]->isChecked();
  // Delete and Bidirectional exclude each other, and Bidirectional also excludes Restore.
  if (box == bxDelete && checked) boxes_[bxBidi]->setChecked(false);
  if (box == bxBidi && checked) {
    boxes_[bxDelete]->setChecked(false);
    boxes_[bxRestore]->setChecked(false);
  }
  // Restore forces Update on. For example, clicking Restore with only Add checked leaves Add,
  // Update and Restore.
  if (box == bxRestore && checked) {
    boxes_[bxUpdate]->setChecked(true);
    boxes_[bxBidi]->setChecked(false);
  }
  UpdateBoxStates();
  // Cleared before FollowBoxes, which sets and clears the guard itself.
  updating_ = false;
  FollowBoxes();
}

void TJobPolicyPage::PresetChosen(int index) {
  if (updating_) return;
  const int count = presets_->count();
  // A separator is never kept: the entry after it (before it when the Up
  // arrow moved here) is taken instead.
  while (CodeAt(index) == 0 && count > 1) {
    index = upArrowLast_ ? index - 1 : index + 1;
    if (index < 0) index = count - 1;
    if (index >= count) index = 0;
  }
  SelectEntry(index);
  SetBoxes(CodeAt(index));
  UpdateDescription();
}

void TJobPolicyPage::CompleteClicked(bool checked) {
  if (updating_) return;
  // Read before LoadList replaces the entries, because CodeAt follows listComplete_.
  const std::uint8_t before = CodeAt(presets_->currentIndex());
  LoadList(checked);
  SelectEntry(0);
  const auto& shortCodes = PresetCodes(false);
  // When switching to the complete list, or when the old code also exists in the short list, the
  // boxes stay and their entry is found again. Otherwise, unchecking while on an entry only the
  // complete list has resets the boxes to its first entry.
  if (checked || std::find(shortCodes.begin(), shortCodes.end(), before) != shortCodes.end()) {
    FollowBoxes();
  } else {
    SetBoxes(CodeAt(0));
    UpdateDescription();
  }
}

void TJobPolicyPage::FollowBoxes() {
  updating_ = true;
  // A code with none of Add, Update and Delete is not kept: Add and Update are checked instead.
  if (!boxes_[bxAdd]->isChecked() && !boxes_[bxUpdate]->isChecked() && !boxes_[bxDelete]->isChecked()) {
    boxes_[bxAdd]->setChecked(true);
    boxes_[bxUpdate]->setChecked(true);
  }
  bool complete = complete_->isChecked();
  const int index = CreateModeFromCode(Code())->FindPreset(complete);
  // If `complete` is true after FindPreset while the box is still unchecked, the box is checked
  // and the complete list loaded before selecting. That way `index` refers to the list it was
  // found in.
  if (complete && !complete_->isChecked()) {
    complete_->setChecked(true);
    LoadList(true);
  }
  SelectEntry(index);
  UpdateBoxStates();
  UpdateDescription();
  updating_ = false;
}

void TJobPolicyPage::SetBoxes(std::uint8_t code) {
  // The caller's guard state is restored, so a call from inside another guarded step does not
  // clear the guard early.
  const bool was = updating_;
  updating_ = true;
  for (int box = 0; box < kBoxCount; ++box) boxes_[box]->setChecked((code & BitOf(box)) != 0);
  UpdateBoxStates();
  updating_ = was;
}

void TJobPolicyPage::LoadList(bool complete) {
  // Blocking stops clear() and addItem from emitting index changes.
  QSignalBlocker block(presets_);
  presets_->clear();
  for (const std::string& name : PresetNames(complete, true)) presets_->addItem(QString::fromStdString(name));
  // CodeAt reads the codes of the list loaded here, so this must stay in step with the entries.
  listComplete_ = complete;
}

void TJobPolicyPage::SelectEntry(int index) {
  QSignalBlocker block(presets_);
  presets_->setCurrentIndex(index);
}

void TJobPolicyPage::UpdateBoxStates() {
  const bool bidi = boxes_[bxBidi]->isChecked();
  // Bidirectional can only be checked with Delete and Restore off, and it locks both while on.
  // Restore locks Update, which it forced on.
  boxes_[bxBidi]->setEnabled(!boxes_[bxDelete]->isChecked() && !boxes_[bxRestore]->isChecked());
  boxes_[bxDelete]->setEnabled(!bidi);
  boxes_[bxRestore]->setEnabled(!bidi);
  boxes_[bxUpdate]->setEnabled(!boxes_[bxRestore]->isChecked());
  const auto& captions = bidi ? kBidiCaptions : kOnewayCaptions;
  // Only the captions of Add, Update and Delete change, to one-way or bidirectional wording.
  for (int box = bxAdd; box <= bxDelete; ++box) boxes_[box]->setText(captions[box]);
}

void TJobPolicyPage::UpdateDescription() {
  const bool bidi = boxes_[bxBidi]->isChecked();
  const char* text = kOnewayText;
  // Bidirectional with Delete is the advanced kind.
  if (bidi && boxes_[bxDelete]->isChecked())
    text = kAdvancedBidiText;
  else if (bidi)
    text = kBidiText;
  else if (boxes_[bxRestore]->isChecked())
    text = kRestoreText;
  description_->setText(text);
}

std::uint8_t TJobPolicyPage::CodeAt(int index) const {
  const auto& codes = PresetCodes(listComplete_);
  // Out of range, as with a current index of -1, counts as 0, like a separator.
  return index >= 0 && index < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(index)] : 0;
}

}  // namespace palvero
