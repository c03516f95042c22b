// Viewing run logs: the built-in read-only viewer, the desktop's program for
// the file, or the program the user named (started with the file as its
// one argument, never through a shell); and the private folder where logs
// fetched from a remote server are kept until the client ends.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QWidget;

namespace palvero {

class TClientOption;

// The folder of fetched logs: $PALVERO_HOME/logs, else
// $XDG_RUNTIME_DIR/palvero/logs, else /tmp/palvero-<uid>/logs; made 0700
// when missing, and refused (empty, with the reason in `error`) unless it
// is a directory of this user that nobody else may enter.
QString LogTransferDirectory(QString* error);

class TLogViewing {
 public:
  explicit TLogViewing(const TClientOption& options) : options_(options) {}
  // Removes the logs this client fetched.
  ~TLogViewing();
  TLogViewing(const TLogViewing&) = delete;
  TLogViewing& operator=(const TLogViewing&) = delete;

  // Opens a log file by the client option LogViewerType; false with the
  // reason when the viewer could not start. An empty path does nothing.
  bool OpenFile(QWidget* parent, const QString& path, QString* error);
  // A log the server sent ("GetLog"): shown at once by the built-in viewer,
  // else kept as a private temporary file (0600) and opened. A file that
  // cannot be written is reported and nothing is opened.
  bool OpenFetched(QWidget* parent, const QString& title, const std::string& bytes, QString* error);
  // Fetched logs older than a day left by an earlier run that did not end
  // cleanly.
  static void RemoveStaleLogs();

  const QStringList& FetchedFiles() const { return fetched_; }

 private:
  const TClientOption& options_;
  QStringList fetched_;
};

// The built-in viewer: a window of its own, read-only, fixed pitch, the
// file name as its title. Returns the window (owned by `parent`'s window).
QWidget* ShowLogText(QWidget* parent, const QString& title, const std::string& logBytes);

}  // namespace palvero
