// palvero: the desktop administration client.
#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "client/ClientContext.h"
#include "client/ClientInstance.h"
#include "client/ClientManual.h"
#include "client/LogViewer.h"
#include "client/MainWindow.h"
#include "clientcore/CmdLineArgs.h"
#include "clientcore/JobConvert.h"
#include "clientcore/LocalServer.h"
#include "model/CommonFunc.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "platform/Settings.h"

namespace {

palvero::TCmdLineArgs Parse(const QStringList& args) {
  std::vector<std::string> texts;
  for (const QString& arg : args) texts.push_back(arg.toStdString());
  return palvero::ParseCmdLine(texts);
}

// "Convert": the older installation's Job.ini into the local server's
// jobs folder, done here before anything else so that a server started
// afterwards finds the jobs.
void ConvertOlderJobs() {
  using namespace palvero;
  const std::string folder = DefaultJobFolder(TLocalServerControl::StartMode() == smService);
  TConvertResult result;
  ConvertOldJobs(JoinFsPath(InstallPath(), "Job.ini"), folder, result);
  for (const std::string& written : result.Written) std::printf("palvero: converted %s\n", written.c_str());
  for (const std::string& skipped : result.Skipped) std::fprintf(stderr, "palvero: %s\n", skipped.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt, which needs a display: the manual needs none.
  if (palvero::ParseCmdLine({argv + 1, argv + argc}).Help) {
    std::fputs(palvero::ClientManualText(), stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Palvero Directory Synchronizer");
  QApplication::setApplicationDisplayName("Palvero Directory Synchronizer");
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt has taken its own options out by now.
  const QStringList args = QApplication::arguments().mid(1);
  const palvero::TCmdLineArgs parsed = Parse(args);
  for (const std::string& unknown : parsed.Unknown)
    std::fprintf(stderr, "palvero: unknown switch %s, ignored\n", unknown.c_str());
  if (parsed.Convert) ConvertOlderJobs();

  palvero::TClientInstance instance;
  if (!palvero::RegReadBool(palvero::TRegRoot::User, palvero::kRegKeyPalvero, "AllowMultipleInstance",
                            false)) {
    QString error;
    switch (instance.Claim(args, &error)) {
      case palvero::TClientInstance::TClaim::HandedOver:
        return 0;
      case palvero::TClientInstance::TClaim::Failed:
        // Without the lock the client still works; later starts do not find it.
        std::fprintf(stderr, "palvero: %s\n", error.toLocal8Bit().constData());
        break;
      case palvero::TClientInstance::TClaim::First:
        break;
    }
  }

  palvero::TLogViewing::RemoveStaleLogs();
  palvero::TClientContext context;
  context.Load();
  palvero::TMainWindow window(context);
  // Exit and an allowed close end the program.
  QObject::connect(&window, &palvero::TMainWindow::Exited, &app, &QApplication::quit);
  QObject::connect(&instance, &palvero::TClientInstance::Received, &window,
                   [&window](const QStringList& later) { window.TakeCommandLine(Parse(later)); });
  // Hidden at start only where the tray can bring it back.
  const bool hidden =
      parsed.Background && context.Options.MinimizeToTray && QSystemTrayIcon::isSystemTrayAvailable();
  if (!hidden) window.show();
  window.TakeCommandLine(parsed);
  return app.exec();
}
