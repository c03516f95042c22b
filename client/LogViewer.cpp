/*
 * Opens run logs in the viewer the client options choose and manages the private folder that holds
 * logs fetched from a server. LogTransferDirectory picks that folder, and OpenFetched writes each
 * fetched log there as a PLV-prefixed temporary file before handing it to OpenFile. OpenFile
 * either shows the file in ShowLogText's window, gives it to the desktop, or starts the named
 * program. Every fetched file is listed in fetched_ so the destructor can delete it, and
 * RemoveStaleLogs clears day-old files that no running client listed.
 */
#include "client/LogViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "client/PrivateFolder.h"
#include "clientcore/LogText.h"
#include "model/Option.h"

namespace palvero {
namespace {

QString FileUrlOrPath(const QString& path) {
  // Only the last path component is returned; it serves as the built-in viewer's window title.
  return QFileInfo(path).fileName();
}

}  // namespace

QString LogTransferDirectory(QString* error) {
  const bool sandbox = !qEnvironmentVariable("PALVERO_HOME").isEmpty();
  // In the sandbox the logs folder is the runtime folder itself.
  const QString base = ClientRuntimeDirectory("logs", error);
  // When PALVERO_HOME is set, the folder ClientRuntimeDirectory returns is used as it is, with no
  // "/logs" added. An empty base passes its error through unchanged.
  if (base.isEmpty() || sandbox) return base;
  const QString path = base + "/logs";
  return EnsurePrivateDirectory(path, error) ? path : QString();
}

TLogViewing::~TLogViewing() {
  // Deleting these files on destruction is why OpenFetched turns off auto-removal and records each
  // path itself.
  for (const QString& file : fetched_) QFile::remove(file);
}

QWidget* ShowLogText(QWidget* parent, const QString& title, const std::string& logBytes) {
  // The viewer's parent is the parent's top-level window, so the viewer is deleted with it.
  // WA_DeleteOnClose also frees it when the user closes it.
  auto* viewer = new QPlainTextEdit(parent != nullptr ? parent->window() : nullptr);
  viewer->setObjectName("LogViewer");
  viewer->setWindowFlag(Qt::Window);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowTitle(title);
  viewer->setReadOnly(true);
  viewer->setLineWrapMode(QPlainTextEdit::NoWrap);
  viewer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  viewer->setPlainText(QString::fromStdString(LogBytesToUtf8(logBytes)));
  viewer->resize(800, 500);
  viewer->show();
  return viewer;
}

bool TLogViewing::OpenFile(QWidget* parent, const QString& path, QString* error) {
  // An empty path counts as success, and nothing opens.
  if (path.isEmpty()) return true;
  auto builtIn = [&] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      if (error) *error = QString("The log file %1 could not be read: %2").arg(path, file.errorString());
      return false;
    }
    ShowLogText(parent, FileUrlOrPath(path), file.readAll().toStdString());
    return true;
  };
  switch (options_.LogViewerType) {
    case lvAssociated:
      // If the desktop cannot open the file, it falls back to the built-in viewer, so this fails
      // only when the file cannot be read.
      return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) || builtIn();
    case lvSpecified:
      // The path goes in as the program's only argument.
      if (!QProcess::startDetached(QString::fromStdString(options_.LogViewer), {path})) {
        if (error) {
          *error = QString("The log viewer \"%1\" could not be started.")
                       .arg(QString::fromStdString(options_.LogViewer));
        }
        return false;
      }
      return true;
    default:
      return builtIn();
  }
}

bool TLogViewing::OpenFetched(QWidget* parent, const QString& title, const std::string& bytes,
                              QString* error) {
  // With lvNotepad the bytes are shown directly and no file is written.
  if (options_.LogViewerType == lvNotepad) {
    ShowLogText(parent, title, bytes);
    return true;
  }
  const QString directory = LogTransferDirectory(error);
  if (directory.isEmpty()) return false;
  // QTemporaryFile replaces the XXXXXX with unique characters. The "PLV*.log" filter in
  // RemoveStaleLogs matches this pattern.
  QTemporaryFile file(directory + "/PLVXXXXXX.log");
  // Auto-removal is off so the file outlives this object and stays available to an external
  // viewer. Cleanup is left to fetched_ and the destructor.
  file.setAutoRemove(false);
  if (!file.open()) {
    if (error) *error = QString("The log could not be saved in %1: %2").arg(directory, file.errorString());
    return false;
  }
  const QString path = file.fileName();
  // The path is listed before writing, so a successful file is removed on exit even if opening it
  // fails later.
  fetched_.append(path);
  // QTemporaryFile makes its files owner-only; say so, whatever the umask.
  const bool written =
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
      file.flush();
  file.close();
  if (!written) {
    if (error) *error = QString("The log could not be saved in %1: %2").arg(directory, file.errorString());
    // A partly written file is deleted and unlisted, so nothing is opened.
    QFile::remove(path);
    fetched_.removeAll(path);
    return false;
  }
  return OpenFile(parent, path, error);
}

void TLogViewing::RemoveStaleLogs() {
  QString error;
  const QString directory = LogTransferDirectory(&error);
  if (directory.isEmpty()) return;
  const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
  // Files are judged by their modification time, so a log written more than 24 hours ago is
  // removed whether or not it was ever opened.
  for (const QFileInfo& file : QDir(directory).entryInfoList({"PLV*.log"}, QDir::Files)) {
    if (file.lastModified() < dayAgo) QFile::remove(file.absoluteFilePath());
  }
}

}  // namespace palvero
