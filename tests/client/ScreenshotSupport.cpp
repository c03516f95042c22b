/*
 * Sets up and takes the screenshot images. An environment variable names the folder, which is
 * created along with a fixed application style and font. Widgets are grabbed into PNG files there,
 * tree folders are expanded row by row, and each menu is popped up, waited for, grabbed and
 * closed. PrepareScreenshots must run first, because an empty folder from it means no images are
 * wanted.
 */
#include "client/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStyleFactory>
#include <QTreeView>

#include "client/ClientHarness.h"

namespace palvero::test {

QString PrepareScreenshots() {
  const QString folder = qEnvironmentVariable("PALVERO_SCREENSHOT_DIR");
  // Returns before the style and font are set, so outside a screenshot run the application keeps
  // its usual look.
  if (folder.isEmpty()) return folder;
  QDir().mkpath(folder);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 9));
  return folder;
}

bool SaveScreenshot(QWidget& widget, const QString& folder, const char* name) {
  return widget.grab().save(folder + "/" + name + ".png");
}

namespace {

void ExpandBelow(QTreeView& tree, const QModelIndex& parent) {
  const QAbstractItemModel& model = *tree.model();
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex child = model.index(row, 0, parent);
    if (!model.hasChildren(child)) continue;
    tree.expand(child);
    ExpandBelow(tree, child);
  }
}

}  // namespace

void ExpandEveryFolder(QTreeView& tree) {
  ExpandBelow(tree, QModelIndex());
  QApplication::processEvents();
}

bool SaveMenuScreenshot(QMenu& menu, const QString& folder, const char* name, QPoint at) {
  menu.popup(at);
  WaitGui([&] { return menu.isVisible(); });
  const bool saved = SaveScreenshot(menu, folder, name);
  menu.close();
  return saved;
}

}  // namespace palvero::test
