#include "client/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStyleFactory>

#include "client/ClientHarness.h"

namespace palvero::test {

QString PrepareScreenshots() {
  const QString folder = qEnvironmentVariable("PALVERO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return folder;
  QDir().mkpath(folder);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 9));
  return folder;
}

bool SaveScreenshot(QWidget& widget, const QString& folder, const char* name) {
  return widget.grab().save(folder + "/" + name + ".png");
}

bool SaveMenuScreenshot(QMenu& menu, const QString& folder, const char* name, QPoint at) {
  menu.popup(at);
  WaitGui([&] { return menu.isVisible(); });
  const bool saved = SaveScreenshot(menu, folder, name);
  menu.close();
  return saved;
}

}  // namespace palvero::test
