/*
 * Stores a window's geometry as base64 text in a user settings value and puts it back later. A
 * value that does not decode, or that the window rejects, changes nothing, and a placement that
 * meets no screen is undone.
 */
#include "client/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/Settings.h"

namespace palvero {

bool RestorePlacement(QWidget& window, const char* name) {
  const std::string text = RegReadText(TRegRoot::User, kRegKeyPalvero, name, "");
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
  if (geometry.isEmpty()) return false;
  const QRect before = window.geometry();
  if (!window.restoreGeometry(geometry)) return false;
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().intersects(window.frameGeometry())) return true;
  // The window's area touches no screen's available area, so the earlier geometry is put back.
  window.setGeometry(before);
  return false;
}

void SavePlacement(const QWidget& window, const char* name) {
  RegWriteText(TRegRoot::User, kRegKeyPalvero, name, window.saveGeometry().toBase64().toStdString());
}

}  // namespace palvero
