/*
 * Finds the help pages, shows a topic in one shared browser window, and builds the modal About
 * box. HelpDirectory is asked again on each ShowHelp call. Both the page path and the browser's
 * search path therefore come from the installed folder when it holds welcome.htm, and from the
 * build's source folder otherwise. ShowHelp checks that the page file exists before it opens or
 * creates any window.
 */
#include "client/HelpViewer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "client/Images.h"
#include "model/CommonFunc.h"

namespace palvero {

// The installed folder is taken only when welcome.htm is a file in it; its canonical path drops
// the "/.." step. The built-in fallback is not checked here; ShowHelp checks the page itself.
QString HelpDirectory() {
  const QString installed = QCoreApplication::applicationDirPath() + "/../share/palvero/help";
  if (QFileInfo(installed + "/welcome.htm").isFile()) return QFileInfo(installed).canonicalFilePath();
  return PALVERO_SOURCE_HELP_DIR;
}

bool ShowHelp(QWidget* parent, const QString& topic, QString* error) {
  // A topic may name a place in its page ("filter_window.htm#include").
  const qsizetype hash = topic.indexOf('#');
  // Without a '#', indexOf gives -1 and left(-1) returns the whole topic. For
  // "filter_window.htm#include" the '#' is at 17, so the file is "filter_window.htm" and the
  // fragment set below is "include".
  const QString path = HelpDirectory() + "/" + topic.left(hash);
  if (!QFileInfo(path).isFile()) {
    if (error != nullptr) *error = QString("The help topic \"%1\" could not be found.").arg(topic);
    return false;
  }
  // One help window for the whole program, brought back for each topic.
  static QPointer<QTextBrowser> browser;
  if (!browser) {
    // The browser's parent is the caller's top-level window, but the window flag makes it a window
    // of its own. With WA_DeleteOnClose, closing it deletes it and the QPointer turns null, so the
    // next call builds a fresh one.
    browser = new QTextBrowser(parent != nullptr ? parent->window() : nullptr);
    browser->setWindowFlag(Qt::Window);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setWindowTitle("Palvero Help");
    browser->setSearchPaths({HelpDirectory()});
    browser->setOpenExternalLinks(true);
    browser->resize(640, 520);
  }
  QUrl url = QUrl::fromLocalFile(path);
  if (hash >= 0) url.setFragment(topic.mid(hash + 1));
  browser->setSource(url);
  browser->show();
  browser->raise();
  return true;
}

QString AboutVersionText() {
  return QString::fromStdString(FormatVersion(PALVERO_VERSION_MAJOR, PALVERO_VERSION_MINOR,
                                              PALVERO_VERSION_RELEASE, PALVERO_BUILD_NUMBER,
                                              PALVERO_PRERELEASE != 0));
}

void ShowAboutBox(QWidget* parent) {
  QDialog box(parent);
  box.setObjectName("AboutBox");
  box.setWindowTitle("About Palvero");
  box.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&box);
  auto* icon = new QLabel(&box);
  icon->setPixmap(TrayIcon(TTrayIconKind::Idle).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel("Palvero Directory Synchronizer", &box);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  title->setFont(big);
  title->setAlignment(Qt::AlignCenter);
  auto* version = new QLabel(AboutVersionText(), &box);
  version->setObjectName("VersionLine");
  version->setAlignment(Qt::AlignCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(icon);
  layout->addWidget(title);
  layout->addWidget(version);
  layout->addWidget(buttons);
  // exec() blocks until OK is pressed; the labels, buttons and layout are children of the dialog
  // on the stack and go with it.
  box.exec();
}

}  // namespace palvero
