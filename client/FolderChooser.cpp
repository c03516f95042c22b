#include "client/FolderChooser.h"

#include <QFileDialog>
#include <QFileInfo>

namespace palvero {

bool ChooseFolder(QWidget* parent, const QString& title, const QString& initial, QString& chosen) {
  const QString start = QFileInfo(initial).isDir() ? initial : QString();
  const QString folder = QFileDialog::getExistingDirectory(parent, title, start);
  if (folder.isEmpty()) return false;
  chosen = folder;
  return true;
}

}  // namespace palvero
