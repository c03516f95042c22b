// palvero: the desktop administration client.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "client/ClientContext.h"
#include "client/ClientManual.h"
#include "client/LogViewer.h"
#include "client/MainWindow.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(palvero::ClientManualText(), stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Palvero Directory Synchronizer");
  QApplication::setApplicationDisplayName("Palvero Directory Synchronizer");
  QApplication::setQuitOnLastWindowClosed(false);
  palvero::TLogViewing::RemoveStaleLogs();
  palvero::TClientContext context;
  context.Load();
  palvero::TMainWindow window(context);
  // Exit and an allowed close end the program.
  QObject::connect(&window, &palvero::TMainWindow::Exited, &app, &QApplication::quit);
  window.show();
  return app.exec();
}
