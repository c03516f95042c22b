/*
 * Creates or checks a folder that only the current user can use, and chooses the client's runtime
 * folder. That folder is the sandbox name under PALVERO_HOME when it is set; otherwise "palvero"
 * under XDG_RUNTIME_DIR, or a per-user folder in /tmp.
 */
#include "client/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace palvero {

bool EnsurePrivateDirectory(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  // An existing path is accepted here; the checks below decide whether it will do.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QString("The folder %1 could not be made: %2").arg(path, strerror(errno));
    return false;
  }
  struct stat info {};
  // lstat makes a symlink fail S_ISDIR; a folder with mode 0750 is refused for its group bits.
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    if (error) *error = QString("The folder %1 is not a private folder of this user.").arg(path);
    return false;
  }
  return true;
}

QString ClientRuntimeDirectory(const QString& sandboxName, QString* error) {
  const QString home = qEnvironmentVariable("PALVERO_HOME");
  if (!home.isEmpty()) {
    // Only the sandbox folder below PALVERO_HOME has to be private.
    QDir().mkpath(home);
    const QString path = home + "/" + sandboxName;
    return EnsurePrivateDirectory(path, error) ? path : QString();
  }
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // An unset or relative XDG_RUNTIME_DIR falls back to a folder such as /tmp/palvero-1000 for user
  // ID 1000.
  base = QDir::isAbsolutePath(base) ? base + "/palvero" : QString("/tmp/palvero-%1").arg(::getuid());
  return EnsurePrivateDirectory(base, error) ? base : QString();
}

}  // namespace palvero
