// How a row of the jobs tree looks: a connection's state after its name as
// a separate, dimmer text; an expanded folder with the open-folder image and
// without its Result and Status texts (its rows below show them).
#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace palvero {

class TJobTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TJobTreeDelegate(QTreeView& view, QObject* parent = nullptr);

  // The text and image number a cell shows, with the expansion rules
  // applied (`index` is of the view's model).
  static QString DisplayedText(const QModelIndex& index, bool expanded);
  static int DisplayedImage(const QModelIndex& index, bool expanded);
  bool Expanded(const QModelIndex& index) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  QTreeView& view_;
};

}  // namespace palvero
