// The folder and file choosers of the editors: the desktop's dialogs with a
// title, starting in `initial` when that is an existing folder.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace palvero {

// True with the chosen folder in `chosen`; false when the user cancelled.
bool ChooseFolder(QWidget* parent, const QString& title, const QString& initial, QString& chosen);

// The open-file dialog for one existing file: Qt name filters with the one
// at `selected` chosen, and the extension added to a name typed without one.
// True with the file's path in `chosen`; false when the user cancelled.
bool ChooseOpenFile(QWidget* parent, const QString& initial, const QStringList& filters, int selected,
                    const QString& defaultSuffix, QString& chosen);
// The same for one or more existing files, all filters shown, the first
// chosen. True with the files' paths in `chosen`.
bool ChooseOpenFiles(QWidget* parent, const QString& initial, const QStringList& filters,
                     QStringList& chosen);

}  // namespace palvero
