#include "client/PropertyEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

#include "client/BrowseEdit.h"
#include "client/OptionTreeModel.h"
#include "model/Constants.h"
#include "model/MiscData.h"

namespace palvero {
namespace {

constexpr int kMaxWholeNumber = 99999999;

int Kind(const QModelIndex& index) {
  return index.data(TOptionTreeModel::EditorKindRole).toInt();
}

// Item `item` of a vocabulary list, empty when the list is shorter.
std::string ListItem(int table, std::size_t item) {
  const std::vector<std::string>& items = VocabularyItems(table);
  return item < items.size() ? items[item] : std::string();
}

TBrowseEdit* FileEditor(QWidget* parent, int table) {
  auto* edit = new TBrowseEdit(TBrowseEdit::TMode::File, parent);
  // Programs have no extension on Linux: their dialog starts on all files,
  // and a chosen path is quoted so that the command line keeps it whole.
  const bool program = table == vtProcessFileFilter;
  edit->SetFileFilter(ListItem(table, 0), ListItem(table, 1), program);
  edit->SetQuoteChoice(program);
  return edit;
}

QComboBox* ChoiceEditor(QWidget* parent, int table) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  for (const std::string& item : VocabularyItems(table)) combo->addItem(QString::fromStdString(item));
  return combo;
}

QSpinBox* NumberEditor(QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(0, kMaxWholeNumber);
  spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  return spin;
}

}  // namespace

QWidget* TPropertyEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
  QWidget* editor = CreateControl(parent, index);
  if (editor == nullptr) return nullptr;
  editor->setAutoFillBackground(true);
  // The view filters the editor itself; keys typed into a composite
  // editor's text box reach it only through that box.
  auto* self = const_cast<TPropertyEditLink*>(this);
  for (QWidget* child : editor->findChildren<QWidget*>()) child->installEventFilter(self);
  if (auto* browse = qobject_cast<TBrowseEdit*>(editor))
    connect(browse, &TBrowseEdit::Browsed, self, [self, browse] { emit self->commitData(browse); });
  editor_ = editor;
  view_ = qobject_cast<QAbstractItemView*>(parent->parentWidget());
  index_ = index;
  return editor;
}

QWidget* TPropertyEditLink::CreateControl(QWidget* parent, const QModelIndex& index) const {
  const int table = index.data(TOptionTreeModel::ListIndexRole).toInt();
  switch (Kind(index)) {
    case ekText:
      return new QLineEdit(parent);
    case ekFileName:
      return FileEditor(parent, table);
    case ekFolder:
      return new TBrowseEdit(TBrowseEdit::TMode::Folder, parent);
    case ekList:
      return ChoiceEditor(parent, table);
    case ekNumber:
      return NumberEditor(parent);
    default:
      return nullptr;
  }
}

void TPropertyEditLink::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (editor == editor_) editor_ = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

void TPropertyEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* line = qobject_cast<QLineEdit*>(editor))
    line->setText(value.toString());
  else if (auto* browse = qobject_cast<TBrowseEdit*>(editor))
    browse->SetText(value.toString());
  else if (auto* combo = qobject_cast<QComboBox*>(editor))
    combo->setCurrentIndex(value.toInt());
  else if (auto* spin = qobject_cast<QSpinBox*>(editor))
    spin->setValue(value.toInt());
}

void TPropertyEditLink::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    model->setData(index, line->text(), Qt::EditRole);
  } else if (auto* browse = qobject_cast<TBrowseEdit*>(editor)) {
    model->setData(index, browse->Text(), Qt::EditRole);
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    if (combo->currentIndex() >= 0) model->setData(index, combo->currentIndex(), Qt::EditRole);
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    // Digits typed but not yet taken by the box count as the value.
    spin->interpretText();
    model->setData(index, spin->value(), Qt::EditRole);
  }
}

void TPropertyEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  // A cell lower than the control's own height gets a control centred on it.
  QRect rect = option.rect;
  const int height = std::max(rect.height(), editor->sizeHint().height());
  rect.setTop(rect.center().y() - height / 2);
  rect.setHeight(height);
  editor->setGeometry(rect);
}

bool TPropertyEditLink::eventFilter(QObject* watched, QEvent* event) {
  QWidget* editor = editor_.data();
  if (editor == nullptr || !IsInsideEditor(watched)) return false;
  // The view lets go of an editor it closes before it takes the focus back
  // and hides it: what the editor gets after that is no reason to store (the
  // editing may have been cancelled).
  if (view_.isNull() || view_->indexWidget(index_) != editor) return false;
  if (event->type() == QEvent::KeyPress) return KeyPressed(*editor, static_cast<QKeyEvent&>(*event));
  if (event->type() == QEvent::FocusOut) return FocusLost(*editor);
  return false;
}

bool TPropertyEditLink::KeyPressed(QWidget& editor, const QKeyEvent& key) {
  // An open choice list takes its keys itself; should one come this way,
  // it is still the list's.
  if (auto* combo = qobject_cast<QComboBox*>(&editor); combo && combo->view()->isVisible()) return false;
  if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit commitData(&editor);
      emit closeEditor(&editor, NoHint);
      return true;
    case Qt::Key_Escape:
      // Taken here, so the dialog around the tree never sees it.
      emit closeEditor(&editor, RevertModelCache);
      return true;
    default:
      return false;
  }
}

bool TPropertyEditLink::FocusLost(QWidget& editor) {
  if (auto* browse = qobject_cast<TBrowseEdit*>(&editor); browse && browse->IsBrowsing()) return false;
  if (IsInsideEditor(QApplication::focusWidget())) return false;
  emit commitData(&editor);
  emit closeEditor(&editor, NoHint);
  return false;
}

bool TPropertyEditLink::IsInsideEditor(const QObject* object) const {
  for (; object != nullptr; object = object->parent())
    if (object == editor_) return true;
  return false;
}

void TPropertyEditLink::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (index.column() != TOptionTreeModel::ocOptions ||
      index.data(TOptionTreeModel::CheckTypeRole).toInt() != ctRadioButton) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The view draws check boxes only: a radio node gets a radio button in
  // the check box's place, where clicks on it land.
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = item.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  QStyleOptionViewItem rest = item;
  rest.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  rest.rect.setLeft(check.right() + 1 + margin);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
  style->drawControl(QStyle::CE_ItemViewItem, &rest, painter, widget);
  QStyleOptionButton radio;
  radio.rect = check;
  radio.palette = item.palette;
  radio.state = (item.state & QStyle::State_Enabled) |
                (item.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
  style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
}

}  // namespace palvero
