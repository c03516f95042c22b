// The folder pair editor's window, filling and storing it, and the checks
// of OK; the browse menus' commands are in FolderFormMenu.cpp.
#include "client/FolderForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/FormPlacement.h"
#include "client/HelpViewer.h"
#include "client/Images.h"
#include "client/MessageBoxes.h"
#include "model/CommonFunc.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/Option.h"

namespace palvero {
namespace {

// Name of the settings value under which this dialog's geometry is saved and restored.
constexpr const char* kPlacement = "FolderFormPlacement";

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

bool EditFolderPair(QWidget* parent, const TJob& job, TFolderPair& pair, bool isNew, TClientOption& options,
                    bool isLocal) {
  // One editor for the whole process, made on first use.
  static QPointer<TFormFolder> form;
  // The parent is used only when the editor is first made, so later calls keep the first caller's
  // window as parent.
  if (form.isNull()) form = new TFormFolder(parent != nullptr ? parent->window() : nullptr);
  form->SetupFolderEditor(isNew, job, pair, options, isLocal);
  // The copy is checked after exec: if the editor was destroyed during its event loop, the call
  // returns false whatever the result code was.
  const QPointer<TFormFolder> running = form;
  const int result = form->exec();
  return !running.isNull() && result == QDialog::Accepted;
}

TFormFolder::TFormFolder(QWidget* parent) : QDialog(parent) {
  // Makes this top-level dialog inherit font, palette and locale from its parent.
  setAttribute(Qt::WA_WindowPropagation);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Folder Pair", this);
  auto* grid = new QGridLayout(group);
  // The source takes grid rows 0 and 1 and the target rows 2 and 3, so the check box goes in row
  // 4, spanning both columns.
  buttons_[sdSource] = BuildSide(sdSource, *grid);
  buttons_[sdTarget] = BuildSide(sdTarget, *grid);
  subfolders_ = new QCheckBox("&Include Subfolders", group);
  subfolders_->setObjectName("IncludeSubfolders");
  grid->addWidget(subfolders_, 4, 0, 1, 2);
  // Only the field column stretches, so the browse buttons keep their width.
  grid->setColumnStretch(0, 1);
  layout->addWidget(group);
  layout->addStretch(1);

  auto* box = new QDialogButtonBox(this);
  ok_ = box->addButton("&OK", QDialogButtonBox::AcceptRole);
  ok_->setDefault(true);
  // Enter on a focused browse button is not OK.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // focusChanged fires for the whole application, so the default flag is touched only while this
    // dialog is shown.
    if (isVisible()) ok_->setDefault(now != buttons_[sdSource] && now != buttons_[sdTarget]);
  });
  box->addButton("&Cancel", QDialogButtonBox::RejectRole);
  box->addButton(QDialogButtonBox::Help)->setToolTip("Help");
  connect(box, &QDialogButtonBox::accepted, this, &TFormFolder::accept);
  connect(box, &QDialogButtonBox::rejected, this, &TFormFolder::reject);
  connect(box, &QDialogButtonBox::helpRequested, this, [this] {
    QString error;
    if (!ShowHelp(this, "folder_window.htm", &error)) ShowError(this, error);
  });
  layout->addWidget(box);
  // This is the first size only; showEvent may replace it with the stored placement.
  resize(520, 220);
}

TFormFolder::~TFormFolder() {
  // The focus moves while the children go; the buttons must not hear of it.
  disconnect(qApp, nullptr, this, nullptr);
}

QToolButton* TFormFolder::BuildSide(TSide side, QGridLayout& grid) {
  const int row = side == sdSource ? 0 : 2;
  auto* label = new QLabel(side == sdSource ? "&Source" : "&Target");
  auto* field = new QComboBox;
  field->setObjectName(side == sdSource ? "Source" : "Target");
  field->setEditable(true);
  // Pressing Enter in the field does not add the typed path to the list; the list is filled only
  // by AddHistory.
  field->setInsertPolicy(QComboBox::NoInsert);
  field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  label->setBuddy(field);
  fields_[side] = field;
  auto* button = new QToolButton;
  button->setObjectName(side == sdSource ? "BrowseSource" : "BrowseTarget");
  button->setIcon(ImageIcon(kOpenFolderImage));
  button->setToolTip(side == sdSource ? "Browse for Source Folder" : "Browse for Target Folder");
  // A click on the button's face browses directly, and its arrow opens the menu.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  menus_[side] = BuildMenu(side);
  button->setMenu(menus_[side]);
  connect(button, &QToolButton::clicked, this, [this, side] { Browse(side); });
  // Alt+Down opens the menu, as on a drop-down list.
  button->installEventFilter(this);
  grid.addWidget(label, row, 0, 1, 2);
  grid.addWidget(field, row + 1, 0);
  grid.addWidget(button, row + 1, 1);
  return button;
}

bool TFormFolder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The cast keeps the shortcut to tool buttons. Returning true consumes the key, so the button
    // does not also act on it.
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button && key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) {
      button->showMenu();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString TFormFolder::SideName(TSide side) const {
  return side == sdSource ? "Source" : "Target";
}

QComboBox& TFormFolder::Field(TSide side) const {
  return *fields_[side];
}

QMenu& TFormFolder::Menu(TSide side) const {
  return *menus_[side];
}

// ---- Filling and storing ---------------------------------------------------------------

void TFormFolder::SetupFolderEditor(bool isNew, const TJob& job, TFolderPair& pair, TClientOption& options,
                                    bool isLocal) {
  job_ = &job;
  pair_ = &pair;
  options_ = &options;
  isLocal_ = isLocal;
  setWindowTitle(isNew ? "Add Folder Pair" : "Change Folder Pair");
  // The single editor is reused, so both lists are emptied first; otherwise paths from an earlier
  // job would stay in them.
  for (QComboBox* field : fields_) field->clear();
  // The history holds the source and target of every pair in the job, including the pair being
  // edited.
  for (const auto& each : job.FolderPairs->Pairs) {
    AddHistory(Text(each->Source));
    AddHistory(Text(each->Target));
  }
  fields_[sdSource]->setEditText(Text(pair.Source));
  fields_[sdTarget]->setEditText(Text(pair.Target));
  subfolders_->setChecked(pair.IncludeSubFolders);
  // localActions_ holds Explore, Open and Create from both menus, as BuildMenu collected them.
  for (QAction* action : localActions_) {
    action->setEnabled(isLocal);
    action->setToolTip(isLocal ? QString() : "The folders are on the server's computer.");
  }
}

// Each path once, in both lists.
void TFormFolder::AddHistory(const QString& path) {
  if (path.isEmpty()) return;
  for (QComboBox* field : fields_) {
    // Adding an item to an empty editable combo box changes its edit text, so the typed text is
    // saved here and put back after the add.
    const QString typed = field->currentText();
    // An exact, case-sensitive match, so "/Data" and "/data" both stay in the list.
    if (field->findText(path, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) field->addItem(path);
    field->setEditText(typed);
  }
}

void TFormFolder::StoreFolderEditor() {
  pair_->SetSource(fields_[sdSource]->currentText().toStdString());
  pair_->SetTarget(fields_[sdTarget]->currentText().toStdString());
  pair_->IncludeSubFolders = subfolders_->isChecked();
}

void TFormFolder::Normalize(TSide side) {
  QComboBox& field = *fields_[side];
  // The field keeps the trimmed, normalized text, so the later checks, the comparison in accept
  // and StoreFolderEditor all see that form.
  field.setEditText(Text(NormalizeFolderPath(field.currentText().trimmed().toStdString())));
}

bool TFormFolder::Expand(TSide side, std::string& expanded) {
  Normalize(side);
  const QString text = fields_[side]->currentText();
  // A form without a job fails here with the same warning as a path that does not parse.
  if (job_ != nullptr && job_->ExpandVariables(text.toStdString(), expanded)) return true;
  ShowWarning(this, QString("Could not parse folder: %1").arg(text));
  fields_[side]->setFocus();
  return false;
}

bool TFormFolder::CheckFolder(TSide side) {
  Normalize(side);
  QComboBox& field = *fields_[side];
  // The text is tested after normalizing, so a field holding only spaces counts as empty.
  if (field.currentText().isEmpty()) {
    ShowWarning(this, QString("%1 folder could not be empty").arg(SideName(side)));
    field.setFocus();
    return false;
  }
  std::string expanded;
  if (!Expand(side, expanded)) return false;
  // The folders of a remote server are not on this computer: nothing to ask.
  if (!isLocal_ || !options_->PromptToCreateFolder || QFileInfo(Text(expanded)).isDir()) return true;
  const TCheckedAnswer answer = ShowCheckBox(
      this, TBoxKind::Question,
      QString("%1 folder does not exist:\n\"%2\"\nCreate it?").arg(SideName(side), Text(expanded)),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, "Don't prompt to create folder", false);
  // The check box is honoured whichever button closed the prompt, Cancel included.
  if (answer.Checked) {
    options_->PromptToCreateFolder = false;
    options_->SaveToRegistry();
  }
  // No accepts the folder as it is. Yes accepts only once the folder has been created, and warns
  // when that fails. Cancel, or a failed Yes, leaves the dialog open with the field focused.
  if (answer.Button == QMessageBox::No) return true;
  if (answer.Button == QMessageBox::Yes && ForceDirectories(expanded)) return true;
  if (answer.Button == QMessageBox::Yes)
    ShowWarning(this, QString("Could not create folder: %1").arg(Text(expanded)));
  field.setFocus();
  return false;
}

void TFormFolder::accept() {
  // The target is checked only after the source passes, so at most one warning or prompt shows per
  // OK.
  if (!CheckFolder(sdSource) || !CheckFolder(sdTarget)) return;
  // Linux names are case-sensitive: only the very same path is the source.
  if (fields_[sdSource]->currentText() == fields_[sdTarget]->currentText()) {
    ShowWarning(this, "Target folder could not be the same as the source one");
    fields_[sdTarget]->setFocus();
    return;
  }
  StoreFolderEditor();
  QDialog::accept();
}

void TFormFolder::done(int result) {
  // done runs on OK, Cancel and Escape alike, so the placement is saved whenever the dialog
  // closes.
  SavePlacement(*this, kPlacement);
  QDialog::done(result);
}

void TFormFolder::showEvent(QShowEvent* event) {
  // The stored placement is applied only on the first show of the reused editor; later shows keep
  // the position the dialog last had.
  if (!placed_) {
    placed_ = true;
    RestorePlacement(*this, kPlacement);
  }
  QDialog::showEvent(event);
  // Focus is set after the base class has shown the dialog, so every opening starts in the source
  // field.
  fields_[sdSource]->setFocus();
}

void TFormFolder::keyPressEvent(QKeyEvent* event) {
  // Plain F1 opens the same help page as the Help button and is not passed on to QDialog.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    QString error;
    if (!ShowHelp(this, "folder_window.htm", &error)) ShowError(this, error);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace palvero
