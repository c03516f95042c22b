/*
 * Draws the jobs tree's cells. initStyleOption replaces the model's text and image with what
 * DisplayedText and DisplayedImage give for the row's expansion state. paint then draws the row's
 * name suffix after that text in the palette's disabled colour, and sizeHint widens the cell so
 * the suffix fits. Expansion is read from the given view, always at the row's name column.
 */
#include "client/JobTreeDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTreeView>

#include "client/Images.h"
#include "client/JobTreeModel.h"
#include "model/JobItem.h"

namespace palvero {

TJobTreeDelegate::TJobTreeDelegate(QTreeView& view, QObject* parent)
    : QStyledItemDelegate(parent), view_(view) {}

QString TJobTreeDelegate::DisplayedText(const QModelIndex& index, bool expanded) {
  // An expanded row leaves its Result and Status cells blank, because the rows below it show them.
  if (expanded && (index.column() == jcResult || index.column() == jcStatus)) return {};
  return index.data(Qt::DisplayRole).toString();
}

int TJobTreeDelegate::DisplayedImage(const QModelIndex& index, bool expanded) {
  const int image = index.data(TJobTreeModel::ImageIndexRole).toInt();
  if (!expanded) return image;
  // An expanded location shows the open-folder image in its name cell instead of its usual image.
  if (index.column() == jcName && image == kLocationImage) return kOpenFolderImage;
  // -1 means no image; initStyleOption then drops the decoration so no space is kept for an icon.
  if (index.column() == jcResult) return -1;
  return image;
}

bool TJobTreeDelegate::Expanded(const QModelIndex& index) const {
  return view_.isExpanded(index.siblingAtColumn(jcName));
}

void TJobTreeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const bool expanded = Expanded(index);
  option->text = DisplayedText(index, expanded);
  const int image = DisplayedImage(index, expanded);
  option->icon = ImageIcon(image);
  if (image < 0)
    option->features &= ~QStyleOptionViewItem::HasDecoration;
  else
    option->features |= QStyleOptionViewItem::HasDecoration;
}

void TJobTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const QString suffix = index.data(TJobTreeModel::NameSuffixRole).toString();
  if (suffix.isEmpty()) return;
  QStyleOptionViewItem opt = option;
  // The base paint fills its own copy of the option, so a copy is filled here to find the text
  // rectangle and the shown text.
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text);
  // The suffix starts after the text, one space and 2 more pixels: with text 60 px wide and a
  // space of 4 px, it starts 66 px into the text rectangle.
  QRect suffixRect = textRect.adjusted(textWidth + opt.fontMetrics.horizontalAdvance(' ') + 2, 0, 0, 0);
  // Nothing is drawn when the name already fills the cell.
  if (suffixRect.width() <= 0) return;
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  // When the row is selected, the disabled shade of the highlighted-text colour is used, so the
  // suffix stays readable on the selection.
  painter->setPen(
      option.palette.color(QPalette::Disabled, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(opt.font);
  painter->drawText(suffixRect, Qt::AlignLeft | Qt::AlignVCenter,
                    opt.fontMetrics.elidedText(suffix, Qt::ElideRight, suffixRect.width()));
  painter->restore();
}

QSize TJobTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QString suffix = index.data(TJobTreeModel::NameSuffixRole).toString();
  // Adds room for a space, the suffix and 4 spare pixels, enough for the 2-pixel gap paint leaves.
  if (!suffix.isEmpty()) size.rwidth() += option.fontMetrics.horizontalAdvance(' ' + suffix) + 4;
  return size;
}

}  // namespace palvero
