// The client's private folders: its runtime folder (for the single-instance
// lock and socket) and the folder of fetched logs. Each is made 0700 when
// missing and refused unless it is a directory of this user that nobody
// else may enter, since a folder someone else prepared could let them read
// or swap our files.
#pragma once

#include <QString>

namespace palvero {

// Makes `path` (0700) when missing, then checks it; false with the reason.
bool EnsurePrivateDirectory(const QString& path, QString* error);
// $XDG_RUNTIME_DIR/palvero, else /tmp/palvero-<uid>; with PALVERO_HOME set
// (the tests' sandbox) $PALVERO_HOME/`sandboxName`. Empty with the reason
// when it is not private.
QString ClientRuntimeDirectory(const QString& sandboxName, QString* error);

}  // namespace palvero
