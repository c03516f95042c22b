/*
 * Implements the list model shared by the job editor's lists, the folder-pair model built on it, a
 * tree view that turns a drop into a row move, and the list box with its five buttons. An index's
 * internal id tells rows apart: 0 marks a top row, and entry + 1 marks the single child line under
 * that entry, so EntryOf and parent() recover the entry from the index alone. Delete, Up, Down and
 * drops all change the underlying list through RemoveEntry and moveRows, which wrap each change in
 * Qt's begin/end notifications. The row signals those raise then drive UpdateButtons.
 */
#include "client/JobFormFolders.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/Images.h"
#include "model/CommonFunc.h"
#include "model/FolderPair.h"

namespace palvero {
namespace {

// Disabled entries are drawn gray.
QVariant GrayWhen(bool disabled) {
  // An empty QVariant lets the view use its default text color.
  return disabled ? QVariant(QColor(Qt::gray)) : QVariant();
}

}  // namespace

// ---- TEntryListModel --------------------------------------------------------------------

int TEntryListModel::EntryOf(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  // A child line carries entry + 1 in its internal id, so the child under entry 2 has id 3 and
  // maps to 2. A top row has id 0 and uses its row.
  const int entry = index.internalId() != 0 ? static_cast<int>(index.internalId()) - 1 : index.row();
  // An index kept from before the list shrank maps to -1 instead of a missing entry.
  return entry < EntryCount() ? entry : -1;
}

void TEntryListModel::EntryChanged(int entry) {
  // Entries out of range are ignored.
  if (entry < 0 || entry >= EntryCount()) return;
  emit dataChanged(index(entry, 0), index(entry, columnCount() - 1));
  // The child line is a separate row in the model, so it needs its own signal for the check state
  // and gray color to redraw.
  if (HasChildLines()) {
    const QModelIndex row = index(entry, 0);
    emit dataChanged(index(0, 0, row), index(0, columnCount() - 1, row));
  }
}

void TEntryListModel::AppendEntry(const std::function<void()>& add) {
  // The new row is the current count, so `add` must append exactly one entry at the end. Running
  // it between beginInsertRows and endInsertRows keeps attached views consistent.
  const int row = EntryCount();
  beginInsertRows({}, row, row);
  add();
  endInsertRows();
}

void TEntryListModel::RemoveEntry(int entry) {
  // `entry` must be valid: neither beginRemoveRows nor DeleteEntry gets a checked value. Delete
  // checks Current() first.
  beginRemoveRows({}, entry, entry);
  DeleteEntry(entry);
  endRemoveRows();
}

void TEntryListModel::Reset(const std::function<void()>& change) {
  // Running `change` between beginResetModel and endResetModel makes views drop every index. This
  // is needed when the list pointer or the child-line mode changes the model's shape.
  beginResetModel();
  change();
  endResetModel();
}

QModelIndex TEntryListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  if (!parent.isValid()) return row < EntryCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
  // Only row 0 under a top row exists, and child lines have no children, so the tree stays two
  // levels deep.
  if (!HasChildLines() || IsChildLine(parent) || row != 0) return {};
  // The child line records its parent's row + 1 as its internal id.
  return createIndex(0, column, quintptr(parent.row() + 1));
}

QModelIndex TEntryListModel::parent(const QModelIndex& child) const {
  if (!IsChildLine(child)) return {};
  // Undoes the + 1 in index(), giving the top row in column 0.
  return createIndex(static_cast<int>(child.internalId()) - 1, 0, quintptr(0));
}

int TEntryListModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return EntryCount();
  // Only column 0 of a top row has a child, and only while child lines are on.
  return HasChildLines() && !IsChildLine(parent) && parent.column() == 0 ? 1 : 0;
}

bool TEntryListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild) {
  // Only a single top-level row can move.
  if (sourceParent.isValid() || destinationParent.isValid() || count != 1) return false;
  // destinationChild is Qt's insert-before position, so it may equal EntryCount (after the last
  // entry).
  if (sourceRow < 0 || sourceRow >= EntryCount() || destinationChild < 0 || destinationChild > EntryCount())
    return false;
  // beginMoveRows returns false for a move onto the row's own place or just after it, so no-op
  // moves end here.
  if (!beginMoveRows({}, sourceRow, sourceRow, {}, destinationChild)) return false;
  // MoveEntry takes the final index. Moving entry 1 with destinationChild 4 leaves it at 3,
  // because removing it first shifts the later entries down. Moving entry 3 with destinationChild
  // 1 puts it at 1.
  MoveEntry(sourceRow, destinationChild > sourceRow ? destinationChild - 1 : destinationChild);
  endMoveRows();
  return true;
}

Qt::ItemFlags TEntryListModel::flags(const QModelIndex& index) const {
  // The empty area below the rows accepts drops.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  // Child lines can be drop targets but cannot be dragged, so a drag always starts from a top row.
  if (!IsChildLine(index)) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

// ---- TFolderListModel -------------------------------------------------------------------

void TFolderListModel::SetPairs(TFolderPairs* pairs) {
  Reset([&] { pairs_ = pairs; });
}

void TFolderListModel::SetTwoLine(bool twoLine) {
  // Child lines appear or vanish, so this needs a full reset.
  Reset([&] { twoLine_ = twoLine; });
}

TFolderPair* TFolderListModel::PairOf(const QModelIndex& index) const {
  const int entry = EntryOf(index);
  // With pairs_ null, EntryCount is 0 and EntryOf returns -1, so pairs_ is not dereferenced.
  return entry < 0 ? nullptr : pairs_->Pairs.At(entry);
}

int TFolderListModel::EntryCount() const {
  return pairs_ == nullptr ? 0 : pairs_->Pairs.Count();
}

void TFolderListModel::MoveEntry(int from, int to) {
  pairs_->Pairs.Move(from, to);
}

void TFolderListModel::DeleteEntry(int entry) {
  pairs_->Pairs.Delete(entry);
}

int TFolderListModel::columnCount(const QModelIndex&) const {
  return kColumnCount;
}

QVariant TFolderListModel::data(const QModelIndex& index, int role) const {
  const TFolderPair* pair = PairOf(index);
  if (pair == nullptr) return {};
  // This is checked before the child-line branch, so a disabled pair is gray on both its lines.
  if (role == Qt::ForegroundRole) return GrayWhen(!pair->Enabled);
  if (IsChildLine(index)) {
    // The child line only fills the Source column, showing the Target with a folder icon under the
    // source.
    if (index.column() != kSource) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(pair->Target);
    if (role == Qt::DecorationRole) return ImageIcon(kOpenFolderImage);
    return {};
  }
  if (role == Qt::CheckStateRole && index.column() == kSource)
    return pair->Enabled ? Qt::Checked : Qt::Unchecked;
  // The tool tip repeats the cell text.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case kSource:
      return QString::fromStdString(pair->Source);
    case kTarget:
      return QString::fromStdString(pair->Target);
    default:
      return QString::fromStdString(YesNoText(pair->IncludeSubFolders));
  }
}

bool TFolderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TFolderPair* pair = PairOf(index);
  // Only the check box of a top row's Source column is editable, matching flags().
  if (pair == nullptr || IsChildLine(index) || role != Qt::CheckStateRole || index.column() != kSource)
    return false;
  pair->Enabled = value.toInt() == Qt::Checked;
  // For a top row, row() equals the entry. EntryChanged also redraws the child line.
  EntryChanged(index.row());
  return true;
}

QVariant TFolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kSource:
      // In two-line mode the Target appears under the Source, so the first heading names both.
      return twoLine_ ? "Source and Target Folder" : "Source Folder";
    case kTarget:
      return "Target Folder";
    default:
      return "Sub";
  }
}

Qt::ItemFlags TFolderListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = TEntryListModel::flags(index);
  if (index.isValid() && !IsChildLine(index) && index.column() == kSource) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// ---- TReorderView -----------------------------------------------------------------------

TReorderView::TReorderView(QWidget* parent) : QTreeView(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Together with single selection, currentIndex() is the row being dragged, which dropEvent
  // relies on.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(false);
}

void TReorderView::dropEvent(QDropEvent* event) {
  auto* list = qobject_cast<TEntryListModel*>(model());
  // The dragged entry. A drop on a child line maps to its entry through EntryOf.
  const int from = list != nullptr ? list->EntryOf(currentIndex()) : -1;
  const int to = list != nullptr ? list->EntryOf(indexAt(event->position().toPoint())) : -1;
  // Drags from other widgets and drops below the last row (no entry) are refused.
  if (event->source() != this || from < 0 || to < 0) {
    event->ignore();
    return;
  }
  // The dragged entry takes the target's place. Dropping entry 0 on entry 2 passes 3, so
  // MoveEntry(0, 2) runs. Dropping entry 2 on entry 0 passes 0.
  if (from != to) list->moveRows({}, from, 1, {}, to > from ? to + 1 : to);
  setCurrentIndex(list->index(to, 0));
  // The move is done: the drag must not remove the dragged row afterwards,
  // which it would do for a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// ---- TEntryListBox ----------------------------------------------------------------------

TEntryListBox::TEntryListBox(TEntryListModel* model, QWidget* parent)
    : QWidget(parent), model_(model), view_(new TReorderView(this)) {
  // The view owns the model, so the model is deleted with it.
  model_->setParent(view_);
  view_->setModel(model_);
  // The filter lets Enter and Del act on the current entry.
  view_->installEventFilter(this);
  auto* buttons = new QVBoxLayout;
  const char* captions[] = {"&Add", "&Edit", "&Delete", "&Up", "Do&wn"};
  for (int i = 0; i < kButtonCount; ++i) {
    buttons_[i] = new QPushButton(captions[i], this);
    buttons_[i]->setAutoDefault(false);
    buttons->addWidget(buttons_[i]);
  }
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);
  connect(buttons_[bnAdd], &QPushButton::clicked, this, [this] {
    if (OnAdd) OnAdd();
  });
  connect(buttons_[bnEdit], &QPushButton::clicked, this, [this] {
    if (OnEdit && Current() >= 0) OnEdit();
  });
  connect(buttons_[bnDelete], &QPushButton::clicked, this, &TEntryListBox::Delete);
  connect(buttons_[bnUp], &QPushButton::clicked, this, [this] { Move(-1); });
  connect(buttons_[bnDown], &QPushButton::clicked, this, [this] { Move(1); });
  // A double click goes through the Edit button, so the same OnEdit and Current() checks apply. A
  // disabled button ignores click().
  connect(view_, &QTreeView::doubleClicked, buttons_[bnEdit], &QPushButton::click);
  // Selection and row changes all refresh the buttons, so callers that change the list need not.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TEntryListBox::UpdateButtons);
  connect(model_, &QAbstractItemModel::rowsMoved, this, &TEntryListBox::UpdateButtons);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &TEntryListBox::UpdateButtons);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &TEntryListBox::UpdateButtons);
  connect(model_, &QAbstractItemModel::modelReset, this, &TEntryListBox::UpdateButtons);
}

int TEntryListBox::Current() const {
  return model_->EntryOf(view_->currentIndex());
}

void TEntryListBox::Select(int entry) {
  // An out-of-range entry leaves the current row as it is, but the buttons are still refreshed.
  if (entry >= 0 && entry < model_->rowCount()) view_->setCurrentIndex(model_->index(entry, 0));
  UpdateButtons();
}

void TEntryListBox::UpdateButtons() {
  const int entry = Current();
  const int count = model_->rowCount();
  buttons_[bnAdd]->setEnabled(static_cast<bool>(OnAdd));
  buttons_[bnEdit]->setEnabled(OnEdit && entry >= 0);
  buttons_[bnDelete]->setEnabled(entry >= 0);
  buttons_[bnUp]->setEnabled(entry > 0);
  // With 3 entries and entry 2 current, Up is enabled and Down disabled.
  buttons_[bnDown]->setEnabled(entry >= 0 && entry < count - 1);
}

bool TEntryListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only plain Return or Enter is handled, and it is consumed. It edits through the Edit
    // button's checks.
    if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      buttons_[bnEdit]->click();
      return true;
    }
    if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
      Delete();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TEntryListBox::Delete() {
  const int entry = Current();
  if (entry < 0) return;
  model_->RemoveEntry(entry);
  // The next entry, or the previous one when the last went.
  Select(std::min(entry, model_->rowCount() - 1));
}

void TEntryListBox::Move(int by) {
  const int entry = Current();
  const int to = entry + by;
  if (entry < 0 || to < 0 || to >= model_->rowCount()) return;
  // Down from entry 1 passes destinationChild 3, which lands it at 2. Up from entry 1 passes 0.
  model_->moveRows({}, entry, 1, {}, by > 0 ? to + 1 : to);
  Select(to);
}

}  // namespace palvero
