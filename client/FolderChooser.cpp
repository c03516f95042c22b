/*
 * Wraps Qt's file dialogs so that a cancel comes back as false and leaves the output argument
 * untouched. ChooseFolder uses the static folder dialog, while both file choosers go through
 * RunFileDialog, which builds an open-mode dialog, runs it modally and copies the selection out
 * only when it is accepted. A starting folder is passed on only when it names an existing folder;
 * otherwise the dialog opens where it would by default.
 */
#include "client/FolderChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace palvero {

bool ChooseFolder(QWidget* parent, const QString& title, const QString& initial, QString& chosen) {
  const QString start = QFileInfo(initial).isDir() ? initial : QString();
  const QString folder = QFileDialog::getExistingDirectory(parent, title, start);
  // The static dialog reports a cancel as an empty string, so a chosen folder is never empty.
  if (folder.isEmpty()) return false;
  chosen = folder;
  return true;
}

namespace {

bool RunFileDialog(QWidget* parent, QFileDialog::FileMode mode, const QString& initial,
                   const QStringList& filters, int selected, const QString& defaultSuffix,
                   QStringList& chosen) {
  // On the heap and guarded: whoever ends the parent while the dialog runs
  // takes the dialog with it, and nothing here may touch it afterwards.
  QPointer<QFileDialog> dialog = new QFileDialog(parent);
  dialog->setFileMode(mode);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (QFileInfo(initial).isDir()) dialog->setDirectory(initial);
  dialog->setNameFilters(filters);
  // An index outside the list, such as -1, keeps the dialog's default filter.
  if (selected >= 0 && selected < filters.size()) dialog->selectNameFilter(filters[selected]);
  dialog->setDefaultSuffix(defaultSuffix);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // After exec the guarded pointer is null if the dialog was destroyed during its own event loop;
  // the dialog must then not be read or deleted again.
  if (dialog.isNull()) return false;
  const QStringList files = dialog->selectedFiles();
  delete dialog;
  if (!accepted || files.isEmpty()) return false;
  chosen = files;
  return true;
}

}  // namespace

bool ChooseOpenFile(QWidget* parent, const QString& initial, const QStringList& filters, int selected,
                    const QString& defaultSuffix, QString& chosen) {
  QStringList files;
  if (!RunFileDialog(parent, QFileDialog::ExistingFile, initial, filters, selected, defaultSuffix, files))
    return false;
  chosen = files.first();
  return true;
}

bool ChooseOpenFiles(QWidget* parent, const QString& initial, const QStringList& filters,
                     QStringList& chosen) {
  // Index 0 selects the first filter, and no default suffix is added.
  return RunFileDialog(parent, QFileDialog::ExistingFiles, initial, filters, 0, {}, chosen);
}

}  // namespace palvero
