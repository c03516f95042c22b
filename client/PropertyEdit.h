// The option tree's in-place editor: one editor control per editor kind of
// a node (text box, file or folder field with a browse button, drop-down
// choice, number box), and the radio buttons the tree draws.
//
// Enter (without Shift, Ctrl or Alt) stores the value and ends editing,
// Escape ends it without storing; while a choice's list is open both keys
// only close the list. Losing the focus stores the value, except to the
// editor's own browse dialog: editing goes on after it and the chosen path
// is stored when it returns.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace palvero {

class TPropertyEditLink : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The open editor, or null.
  QWidget* Editor() const { return editor_.data(); }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* CreateControl(QWidget* parent, const QModelIndex& index) const;
  bool KeyPressed(QWidget& editor, const QKeyEvent& key);
  bool FocusLost(QWidget& editor);
  bool IsInsideEditor(const QObject* object) const;

  mutable QPointer<QWidget> editor_;
  mutable QPointer<QAbstractItemView> view_;
  mutable QPersistentModelIndex index_;
};

}  // namespace palvero
