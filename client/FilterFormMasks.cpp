// The filter editor's mask list: adding, changing, deleting and moving
// masks, and browsing for file and folder names to make masks of.
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <set>

#include "client/BrowseEdit.h"
#include "client/FilterForm.h"
#include "client/FolderChooser.h"
#include "client/MessageBoxes.h"
#include "model/CommonFunc.h"
#include "model/FolderPair.h"
#include "model/Job.h"

namespace palvero {
namespace {

enum TFileBrowse { fbExtension, fbFileName, fbAbsolute, fbRelative };
enum TFolderBrowse { dbName, dbAbsolute, dbRelative };
constexpr const char* kFolderTitles[] = {"Browse for Folder Name", "Browse for Absolute Path",
                                         "Browse for Relative Path"};

// "*" and the extension with its dot, "*." for a name without one.
QString ExtensionMask(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QStringLiteral("*.") : "*" + name.mid(dot);
}

QString TrimLeft(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  return text.mid(start);
}

}  // namespace

QStringList TFilterForm::SplitMasks(const QString& text) {
  QStringList masks;
  for (const std::string& mask : SplitQuotedList(text.toStdString(), ' '))
    masks << QString::fromStdString(mask);
  return masks;
}

QString TFilterForm::JoinMasks(const QStringList& masks) {
  std::vector<std::string> items;
  for (const QString& mask : masks) items.push_back(mask.toStdString());
  return QString::fromStdString(QuoteList(items));
}

QStringList TFilterForm::SelectedMasks() const {
  QStringList masks;
  for (int row = 0; row < masks_->count(); ++row)
    if (masks_->item(row)->isSelected()) masks << masks_->item(row)->text();
  return masks;
}

// Every mask must expand for the job before the list changes at all.
bool TFilterForm::ExpandAll(const QStringList& masks) {
  for (const QString& mask : masks) {
    std::string expanded;
    if (job_ != nullptr && job_->ExpandVariables(mask.toStdString(), expanded)) continue;
    ShowWarning(this, QString("Could not parse variable: %1").arg(mask));
    maskBox_->setFocus();
    return false;
  }
  return true;
}

// Appends the masks; one already in the list (in any letter case) moves to
// the end instead of standing twice. The added masks end up selected.
void TFilterForm::AddMasks(const QStringList& masks) {
  std::vector<QListWidgetItem*> added;
  for (const QString& typed : masks) {
    const QString mask = TrimLeft(typed);
    if (mask.isEmpty()) continue;
    for (int row = masks_->count() - 1; row >= 0; --row) {
      if (masks_->item(row)->text().compare(mask, Qt::CaseInsensitive) != 0) continue;
      added.erase(std::remove(added.begin(), added.end(), masks_->item(row)), added.end());
      delete masks_->takeItem(row);
    }
    masks_->addItem(mask);
    added.push_back(masks_->item(masks_->count() - 1));
  }
  ShowKind();
  masks_->clearSelection();
  for (QListWidgetItem* item : added) item->setSelected(true);
  if (!added.empty()) masks_->scrollToItem(added.back());
}

bool TFilterForm::Add() {
  const QString text = maskBox_->text().trimmed();
  if (text.isEmpty()) return true;
  const QStringList masks = SplitMasks(text);
  if (!ExpandAll(masks)) return false;
  AddMasks(masks);
  return true;
}

// The typed masks replace the selected ones, only once all of them expand:
// a mistyped placeholder costs nothing of the list.
void TFilterForm::Change() {
  const QString text = maskBox_->text().trimmed();
  const QStringList masks = text.isEmpty() ? QStringList() : SplitMasks(text);
  if (!ExpandAll(masks)) return;
  DeleteSelected();
  AddMasks(masks);
}

void TFilterForm::DeleteSelected() {
  for (int row = masks_->count() - 1; row >= 0; --row)
    if (masks_->item(row)->isSelected()) delete masks_->takeItem(row);
}

// One pass: each selected mask passes one unselected neighbour, so a block
// of selected masks moves as a whole and stops at the end of the list.
void TFilterForm::MoveSelected(bool up) {
  const int count = masks_->count();
  const auto move = [&](int from, int to) {
    QListWidgetItem* item = masks_->takeItem(from);
    masks_->insertItem(to, item);
    item->setSelected(true);
  };
  if (up) {
    for (int row = 1; row < count; ++row)
      if (masks_->item(row)->isSelected() && !masks_->item(row - 1)->isSelected()) move(row, row - 1);
  } else {
    for (int row = count - 2; row >= 0; --row)
      if (masks_->item(row)->isSelected() && !masks_->item(row + 1)->isSelected()) move(row, row + 1);
  }
}

void TFilterForm::MaskSelectionChanged() {
  const QStringList selected = SelectedMasks();
  const bool any = !selected.isEmpty();
  for (QPushButton* button : {changeMask_, deleteMask_, upMask_, downMask_}) button->setEnabled(any);
  if (any) maskBox_->setText(JoinMasks(selected));
}

// ---- Browsing ---------------------------------------------------------------------------

// The path as a mask anchored at a pair's folder ("/sub/a.txt"): relative to
// the initial folder, else to the first source or target folder that holds
// it; a path below none of them stays absolute.
QString TFilterForm::MakeRelative(const QString& path) const {
  std::vector<std::string> bases = {initialFolder_.toStdString()};
  if (job_ != nullptr) {
    for (const auto& pair : job_->FolderPairs->Pairs) {
      bases.push_back(pair->Source);
      bases.push_back(pair->Target);
    }
  }
  for (const std::string& base : bases) {
    if (base.empty()) continue;
    const std::string relative = GetRelativePath(NormalizeFolderPath(base), path.toStdString());
    if (!relative.empty()) return QString::fromStdString(relative);
  }
  return path;
}

void TFilterForm::PutAndAdd(const QStringList& masks) {
  if (masks.isEmpty()) return;
  maskBox_->setText(JoinMasks(masks));
  Add();
}

void TFilterForm::BrowseFiles(int how) {
  QStringList files;
  if (!ChooseOpenFiles(this, initialFolder_, DialogNameFilters("All files (*.*)|*.*"), files)) return;
  QStringList masks;
  for (const QString& file : files) {
    QString mask;
    switch (how) {
      case fbExtension:
        mask = ExtensionMask(file);
        break;
      case fbFileName:
        mask = QFileInfo(file).fileName();
        break;
      case fbAbsolute:
        mask = file;
        break;
      default:
        mask = MakeRelative(file);
        break;
    }
    if (!masks.contains(mask)) masks << mask;
  }
  PutAndAdd(masks);
}

void TFilterForm::BrowseFolder(int how) {
  QString folder;
  if (!ChooseFolder(this, kFolderTitles[how], initialFolder_, folder)) return;
  folder = QString::fromStdString(NormalizeFolderPath(folder.toStdString()));
  QString mask;
  if (how == dbName)
    mask = folder == "/" ? QString() : QFileInfo(folder).fileName();
  else
    mask = how == dbAbsolute ? folder : MakeRelative(folder);
  if (!mask.isEmpty()) PutAndAdd({mask});
}

}  // namespace palvero
