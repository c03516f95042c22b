// What the screenshot runs of `make screenshots` share: the folder they
// write to, a fixed style and font, and saving a widget or an open menu.
#pragma once

#include <QPoint>
#include <QString>

class QMenu;
class QWidget;

namespace palvero::test {

// The folder the images go to, made now, with the Fusion style and DejaVu
// Sans set; empty (nothing set) outside `make screenshots`.
QString PrepareScreenshots();
// Writes `name`.png of the widget into `folder`; whether it was written.
bool SaveScreenshot(QWidget& widget, const QString& folder, const char* name);
// Opens the menu at `at`, writes its image and closes it again.
bool SaveMenuScreenshot(QMenu& menu, const QString& folder, const char* name, QPoint at);

}  // namespace palvero::test
