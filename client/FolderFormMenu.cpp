// The folder pair editor's browse menus: browse, explore and open, create,
// swap, the target's "Same Initial Folder as Source", and the placeholders.
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

#include "client/FolderChooser.h"
#include "client/FolderForm.h"
#include "client/MessageBoxes.h"
#include "model/CommonFunc.h"
#include "model/PathVar.h"

namespace palvero {

// BuildSide calls this once per side; only the target's menu gets "Same Initial Folder as Source".
QMenu* TFormFolder::BuildMenu(TSide side) {
  const bool source = side == sdSource;
  auto* menu = new QMenu(this);
  connect(menu->addAction(source ? "&Browse for Source Folder..." : "&Browse for Target Folder..."),
          &QAction::triggered, this, [this, side] { Browse(side); });
  QAction* explore = menu->addAction("&Explore");
  QAction* open = menu->addAction("&Open");
  menu->addSeparator();
  QAction* create = menu->addAction("&Create");
  // Linux has one way to show a folder: both open it in the file manager.
  connect(explore, &QAction::triggered, this, [this, side] { OpenFolder(side); });
  connect(open, &QAction::triggered, this, [this, side] { OpenFolder(side); });
  connect(create, &QAction::triggered, this, [this, side] { Create(side); });
  // SetupFolderEditor turns these three off for a connection that is not local.
  localActions_ << explore << open << create;
  connect(menu->addAction(source ? "&Swap with Target" : "&Swap with Source"), &QAction::triggered, this,
          &TFormFolder::Swap);
  if (!source)
    connect(menu->addAction("Same &Initial Folder as Source"), &QAction::triggered, this,
            &TFormFolder::ApplySameInitialFolder);
  QMenu* variables = menu->addMenu("&Path Variables");
  // Each path variable becomes a menu entry "<name>", and choosing it inserts that text into this
  // side's field.
  for (const std::string_view name : kPathVariables) {
    const QString placeholder =
        "<" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + ">";
    // The action's text would turn "&" into an access key; these have none.
    connect(variables->addAction(placeholder), &QAction::triggered, this,
            [this, side, placeholder] { InsertVariable(*fields_[side]->lineEdit(), placeholder); });
  }
  return menu;
}

void TFormFolder::Browse(TSide side) {
  std::string expanded;
  // The field's expanded text is the dialog's starting folder; if it does not expand, a warning
  // shows and no dialog opens.
  if (!Expand(side, expanded)) return;
  QString chosen;
  const QString title = side == sdSource ? "Browse for source folder" : "Browse for target folder";
  if (!ChooseFolder(this, title, QString::fromStdString(expanded), chosen)) return;
  // The chosen path joins both history lists and replaces the field's text, including any
  // placeholders it held.
  AddHistory(chosen);
  fields_[side]->setEditText(chosen);
}

void TFormFolder::OpenFolder(TSide side) {
  std::string expanded;
  if (!Expand(side, expanded)) return;
  const QString path = QString::fromStdString(expanded);
  if (!QFileInfo(path).isDir()) {
    ShowWarning(this, QString("Folder does not exist: %1").arg(path));
    return;
  }
  // openUrl returns false when no program handles folders, which gets its own warning.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    ShowWarning(this, QString("No program is set up to open the folder: %1").arg(path));
}

void TFormFolder::Create(TSide side) {
  std::string expanded;
  if (!Expand(side, expanded)) return;
  const QString path = QString::fromStdString(expanded);
  if (QFileInfo(path).isDir()) {
    ShowBox(this, TBoxKind::Information, QString("Folder already exists: %1").arg(path));
  } else if (ForceDirectories(expanded)) {
    ShowBox(this, TBoxKind::Information, QString("Folder created successfully: %1").arg(path));
  } else {
    ShowWarning(this, QString("Could not create folder: %1").arg(path));
    // Focus moves to the field only on failure, so the user can correct the path.
    fields_[side]->setFocus();
  }
}

void TFormFolder::Swap() {
  // Both fields are normalized first, so the texts that change places are already trimmed.
  Normalize(sdSource);
  Normalize(sdTarget);
  const QString source = fields_[sdSource]->currentText();
  fields_[sdSource]->setEditText(fields_[sdTarget]->currentText());
  fields_[sdTarget]->setEditText(source);
}

void TFormFolder::ApplySameInitialFolder() {
  Normalize(sdSource);
  Normalize(sdTarget);
  fields_[sdTarget]->setEditText(
      SameInitialFolder(fields_[sdSource]->currentText(), fields_[sdTarget]->currentText()));
}

QString TFormFolder::SameInitialFolder(const QString& source, const QString& target) {
  const qsizetype sourceSlash = source.lastIndexOf('/');
  const qsizetype targetSlash = target.lastIndexOf('/');
  // Example: "/data/docs" and "/backup" have their last slashes at 5 and 0; the name "docs"
  // differs from "backup", so the result is "/backup/docs". For the source "/data/" the name is
  // empty and the target comes back unchanged.
  if (sourceSlash < 0 || targetSlash < 0) return target;
  const QString name = source.mid(sourceSlash + 1);
  // File names are case-sensitive: "Docs" and "docs" are two folders.
  if (name.isEmpty() || name == target.mid(targetSlash + 1)) return target;
  return target.endsWith('/') ? target + name : target + "/" + name;
}

void TFormFolder::InsertVariable(QLineEdit& field, const QString& placeholder) {
  int at = field.hasSelectedText() ? field.selectionEnd() : field.cursorPosition();
  // Example: for "/backup" with the caret at 0, at becomes 7, the text becomes "/backup<JobName>",
  // and the caret ends at 16.
  if (at == 0) at = static_cast<int>(field.text().size());
  QString text = field.text();
  text.insert(at, placeholder);
  field.setText(text);
  // setText moves the caret to the end, so it is set again to stand just after the placeholder.
  field.setCursorPosition(at + static_cast<int>(placeholder.size()));
}

}  // namespace palvero
