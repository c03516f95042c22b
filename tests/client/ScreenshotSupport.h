// What the screenshot runs of `make screenshots` share: the folder they
// write to, a fixed style and font, and saving a widget or an open menu.
#pragma once

#include <QPoint>
#include <QString>

class QMenu;
class QTreeView;
class QWidget;

namespace palvero::test {

// The folder the images go to, made now, with the Fusion style and DejaVu
// Sans set; empty (nothing set) outside `make screenshots`.
QString PrepareScreenshots();
// Writes `name`.png of the widget into `folder`; whether it was written.
bool SaveScreenshot(QWidget& widget, const QString& folder, const char* name);
// Opens every folder of the tree one by one, as a user would, so that what
// follows opened folders (the Name column's width) does; expandAll tells
// nobody.
void ExpandEveryFolder(QTreeView& tree);
// Opens the menu at `at`, writes its image and closes it again.
bool SaveMenuScreenshot(QMenu& menu, const QString& folder, const char* name, QPoint at);

}  // namespace palvero::test
