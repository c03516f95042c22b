/*
 * Builds the client's display font from the application font, replacing the family and the size
 * only where the options give usable values.
 */
#include "client/ClientFont.h"

#include <QApplication>
#include <QFontDatabase>

#include "model/Option.h"

namespace palvero {

QFont ClientFont(const TClientOption& options) {
  QFont font = QApplication::font();
  if (QFontDatabase::hasFamily(QString::fromStdString(options.FontName)))
    font.setFamily(QString::fromStdString(options.FontName));
  if (options.FontSize > 0) font.setPointSize(options.FontSize);
  return font;
}

}  // namespace palvero
