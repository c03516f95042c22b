#include "client/ElidedLabel.h"

#include <QFontMetrics>
#include <QMargins>
#include <QResizeEvent>
#include <algorithm>

namespace palvero {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  updateGeometry();
  ShowWhatFits();
}

QSize TElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  // One pixel more than the text's advance, which has fractions.
  const int width =
      fontMetrics().horizontalAdvance(full_) + 1 + margins.left() + margins.right() + 2 * margin();
  return {width, QLabel::sizeHint().height()};
}

QSize TElidedLabel::minimumSizeHint() const {
  // A short value (a time, a count, "N/A") is never cut; a long one keeps
  // about twenty characters.
  const QSize hint = sizeHint();
  return {std::min(hint.width(), fontMetrics().averageCharWidth() * kKeptCharacters), hint.height()};
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowWhatFits();
}

void TElidedLabel::ShowWhatFits() {
  const int room = contentsRect().width();
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, room);
  setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace palvero
