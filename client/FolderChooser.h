// The folder chooser of the editors: the desktop's folder dialog with a
// title, starting in `initial` when that is an existing folder.
#pragma once

#include <QString>

class QWidget;

namespace palvero {

// True with the chosen folder in `chosen`; false when the user cancelled.
bool ChooseFolder(QWidget* parent, const QString& title, const QString& initial, QString& chosen);

}  // namespace palvero
