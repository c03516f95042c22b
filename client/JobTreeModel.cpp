/*
 * Shows connections as top-level rows with their mirrored folders and jobs beneath them, and each
 * index carries its TJobItem pointer. A folder's rows normally come from its item list. While a
 * folder is frozen, the model serves a saved list of children instead, so the rows the view sees
 * change only when the model announces it. OnBeforeTreeChange freezes the affected folder, or
 * announces a removal, before the mirror changes. OnTreeChange then thaws every frozen folder,
 * announces the inserted rows and refreshes the changed item and its ancestors. HideChildren and
 * Thaw wrap mirror clears in the same way. The roles feed the delegate and the sort proxy.
 */
#include "client/JobTreeModel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <algorithm>

#include "client/Images.h"
#include "clientcore/ConnectionManager.h"
#include "model/Constants.h"
#include "model/Job.h"
#include "model/JobLocation.h"

namespace palvero {
namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Maps a column to the item's text getter; an unknown column gives an empty string.
std::string ColumnText(const TJobItem& item, int column) {
  switch (column) {
    case jcName:
      return item.GetNameText();
    case jcLastRun:
      return item.GetLastRunText();
    case jcResult:
      return item.GetResultText();
    case jcFrequency:
      return item.GetFrequencyText();
    case jcNextLaunch:
      return item.GetNextLaunchText();
    case jcStatus:
      return item.GetStatusText();
  }
  return {};
}

// Any item that is not a job is treated as a location; a null or job item gives null.
const TJobLocation* AsFolder(const TJobItem* item) {
  return item != nullptr && !item->IsJob() ? static_cast<const TJobLocation*>(item) : nullptr;
}

}  // namespace

TJobTreeModel::TJobTreeModel(TConnectionManager& connections, QObject* parent)
    : QAbstractItemModel(parent), connections_(connections) {}

// ---- Items and rows ----------------------------------------------------------------

TJobItem* TJobTreeModel::ItemOf(const QModelIndex& index) const {
  // The pointer is the one index() or IndexOf passed to createIndex.
  return index.isValid() ? static_cast<TJobItem*>(index.internalPointer()) : nullptr;
}

TConnectionEntry* TJobTreeModel::EntryOfRow(const QModelIndex& index) const {
  const TJobItem* item = ItemOf(index);
  // Only a parentless item can be a connection root; any other row gives null.
  return item != nullptr && item->Parent == nullptr ? EntryOf(item) : nullptr;
}

TConnectionEntry* TJobTreeModel::EntryOf(const TJobItem* item) const {
  return connections_.FindByRoot(item);
}

const std::vector<TJobItem*>* TJobTreeModel::Frozen(const TJobLocation* folder) const {
  if (frozen_.empty()) return nullptr;
  const auto found = frozen_.find(folder);
  return found == frozen_.end() ? nullptr : &found->second;
}

int TJobTreeModel::ChildCount(const TJobLocation* folder) const {
  // A frozen folder reports the size of its saved list, not of its real items.
  if (const auto* frozen = Frozen(folder)) return static_cast<int>(frozen->size());
  return folder->Items.Count();
}

TJobItem* TJobTreeModel::ChildAt(const TJobLocation* folder, int row) const {
  // An out-of-range row gives null, which index() turns into an invalid index.
  if (row < 0 || row >= ChildCount(folder)) return nullptr;
  if (const auto* frozen = Frozen(folder)) return (*frozen)[static_cast<std::size_t>(row)];
  return folder->Items.At(row);
}

int TJobTreeModel::RowOf(const TJobItem* item) const {
  if (item->Parent == nullptr) {
    const TConnectionEntry* entry = EntryOf(item);
    // A top-level row is the connection's position in the manager, or -1 without an entry.
    return entry != nullptr ? connections_.IndexOf(entry) : -1;
  }
  if (const auto* frozen = Frozen(item->Parent)) {
    // Linear search of the saved list: an item added after freezing is not in it, gets -1 and so
    // has no index until the thaw.
    for (std::size_t i = 0; i < frozen->size(); ++i)
      if ((*frozen)[i] == item) return static_cast<int>(i);
    return -1;
  }
  return item->Parent->Items.IndexOf(item);
}

QModelIndex TJobTreeModel::IndexOf(const TJobItem* item, int column) const {
  if (item == nullptr) return {};
  const int row = RowOf(item);
  // createIndex stores a non-const pointer, hence the cast.
  return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TJobItem*>(item));
}

QModelIndex TJobTreeModel::IndexOfEntry(const TConnectionEntry& entry, int column) const {
  return IndexOf(&entry.Root(), column);
}

std::vector<TJobItem*> TJobTreeModel::ChildrenOf(const TJobLocation* folder) const {
  std::vector<TJobItem*> children;
  children.reserve(static_cast<std::size_t>(folder->Items.Count()));
  for (const auto& child : folder->Items) children.push_back(child.get());
  return children;
}

void TJobTreeModel::Freeze(const TJobLocation* folder, std::vector<TJobItem*> children) {
  // Replaces any list saved earlier for the same folder.
  frozen_[folder] = std::move(children);
}

void TJobTreeModel::HideChildren(TJobLocation* folder) {
  const int count = ChildCount(folder);
  // With no rows shown there is nothing to announce, since beginRemoveRows needs first <= last, so
  // the folder is only frozen empty.
  if (count == 0) {
    Freeze(folder, {});
    return;
  }
  beginRemoveRows(IndexOf(folder), 0, count - 1);
  Freeze(folder, {});
  endRemoveRows();
}

void TJobTreeModel::Thaw(TJobLocation* folder) {
  const auto* frozen = Frozen(folder);
  if (frozen == nullptr) return;
  const std::vector<TJobItem*> real = ChildrenOf(folder);
  const std::size_t shown = frozen->size();
  // The saved rows must be the first real rows in the same order: shown [A,B] and real [A,B,C] is
  // a prefix, and row 2 gets inserted.
  const bool prefix = shown <= real.size() && std::equal(frozen->begin(), frozen->end(), real.begin());
  // Nothing changed, so the folder is simply unfrozen with no notice.
  if (prefix && shown == real.size()) {
    frozen_.erase(folder);
    return;
  }
  const QModelIndex parent = IndexOf(folder);
  if (!prefix) {
    // The change did something else than announced (it could not be
    // applied): show the folder's rows afresh. The frozen rows are all
    // alive, so taking them out is safe.
    HideChildren(folder);
    // After the rows are hidden, an empty folder needs no insertion.
    if (real.empty()) {
      frozen_.erase(folder);
      return;
    }
    beginInsertRows(parent, 0, static_cast<int>(real.size()) - 1);
  } else {
    beginInsertRows(parent, static_cast<int>(shown), static_cast<int>(real.size()) - 1);
  }
  // The saved list is dropped only between begin and end, so the counts Qt sees before and after
  // the insertion match the notice.
  frozen_.erase(folder);
  endInsertRows();
}

void TJobTreeModel::RowAndAncestorsChanged(const TJobItem* item) {
  for (const TJobItem* node = item; node != nullptr; node = node->Parent) {
    const QModelIndex first = IndexOf(node, 0);
    // Stops at the first node with no row, such as a root without a connection entry.
    if (!first.isValid()) return;
    // Covers every column of the row, from 0 to kColumnCount - 1.
    emit dataChanged(first, first.siblingAtColumn(kColumnCount - 1));
  }
}

// ---- Connection rows -----------------------------------------------------------------

TConnectionEntry& TJobTreeModel::AddConnection(std::unique_ptr<TConnectionEntry> entry) {
  // The new connection goes at the end, so its row is the old count.
  const int row = connections_.Count();
  beginInsertRows({}, row, row);
  TConnectionEntry& added = connections_.Add(std::move(entry));
  endInsertRows();
  return added;
}

void TJobTreeModel::RemoveConnection(int row) {
  if (row < 0 || row >= connections_.Count()) return;
  beginRemoveRows({}, row, row);
  connections_.Remove(row);
  endRemoveRows();
}

void TJobTreeModel::ClearConnections() {
  // A reset drops every index; the saved lists point into the removed connections, so they are
  // cleared too.
  beginResetModel();
  frozen_.clear();
  connections_.Clear();
  endResetModel();
}

void TJobTreeModel::DropMirror(TConnectionEntry& entry) {
  TJobLocation& root = entry.Root();
  // The value from Lock() is kept until return, so hiding, clearing and thawing all happen under
  // it.
  const auto lock = entry.Client().Lock();
  // The rows are announced removed before Clear, so the view holds no index to the cleared items;
  // Thaw then inserts whatever the root holds afterwards.
  HideChildren(&root);
  entry.Client().Mirror().Clear();
  Thaw(&root);
}

void TJobTreeModel::EntryChanged(const TConnectionEntry& entry) {
  RowAndAncestorsChanged(&entry.Root());
}

// ---- QAbstractItemModel ------------------------------------------------------------------

QModelIndex TJobTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= kColumnCount || row < 0) return {};
  if (!parent.isValid()) {
    if (row >= connections_.Count()) return {};
    // A top-level row's index points at its connection's root.
    return createIndex(row, column, static_cast<TJobItem*>(&connections_.At(row).Root()));
  }
  const TJobLocation* folder = AsFolder(ItemOf(parent));
  // Only column 0 has children, in line with rowCount.
  if (folder == nullptr || parent.column() != 0) return {};
  TJobItem* child = ChildAt(folder, row);
  return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TJobTreeModel::parent(const QModelIndex& index) const {
  const TJobItem* item = ItemOf(index);
  if (item == nullptr || item->Parent == nullptr) return {};
  return IndexOf(item->Parent);
}

int TJobTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return connections_.Count();
  if (parent.column() != 0) return 0;
  const TJobLocation* folder = AsFolder(ItemOf(parent));
  return folder != nullptr ? ChildCount(folder) : 0;
}

bool TJobTreeModel::hasChildren(const QModelIndex& parent) const {
  // Uses rowCount, so a folder frozen empty shows no expander.
  return rowCount(parent) > 0;
}

int TJobTreeModel::columnCount(const QModelIndex&) const {
  return kColumnCount;
}

QVariant TJobTreeModel::data(const QModelIndex& index, int role) const {
  const TJobItem* item = ItemOf(index);
  if (item == nullptr) return {};
  // Connection data applies only to top-level rows.
  const TConnectionEntry* entry = item->Parent == nullptr ? EntryOf(item) : nullptr;
  return ItemData(*item, entry, index.column(), role);
}

// The images are drawn at this size in the tree.
constexpr int kGhostIconSize = 16;

bool TJobTreeModel::Ghosted(const TJobItem& item) const {
  // Without an IsGhosted callback, no item is ghosted.
  return IsGhosted && IsGhosted(item);
}

QVariant TJobTreeModel::ItemData(const TJobItem& item, const TConnectionEntry* entry, int column,
                                 int role) const {
  const bool name = column == jcName;
  switch (role) {
    case Qt::DisplayRole:
      // A connection's name cell shows the entry's name text instead of the root item's name.
      return Text(entry != nullptr && name ? entry->GetNameText() : ColumnText(item, column));
    case Qt::EditRole:
    case SortTextRole:
      if (!name) return Text(ColumnText(item, column));
      // Editing and sorting use the bare name, without the suffix shown after it.
      return Text(entry != nullptr ? entry->DisplayName : item.Name);
    case ImageIndexRole:
      return entry != nullptr ? entry->GetImageIndex(column) : item.GetImageIndex(column);
    case Qt::DecorationRole: {
      const QIcon icon =
          ImageIcon(entry != nullptr ? entry->GetImageIndex(column) : item.GetImageIndex(column));
      if (icon.isNull() || !Ghosted(item)) return icon;
      // A ghosted item's icon is swapped for its disabled rendering at 16 px.
      return QIcon(icon.pixmap(kGhostIconSize, QIcon::Disabled));
    }
    case Qt::ForegroundRole:
      if (Ghosted(item)) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      break;
    case NameSuffixRole:
      // Only connection name cells have a suffix; the delegate draws it.
      return name && entry != nullptr ? Text(entry->GetNameSuffix()) : QVariant();
  }
  return {};
}

bool TJobTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != jcName || ItemOf(index) == nullptr) return false;
  // The new name only goes to OnRenameRequest; returning false means the model itself never
  // changes the item here.
  if (OnRenameRequest) OnRenameRequest(index, value.toString());
  return false;
}

Qt::ItemFlags TJobTreeModel::flags(const QModelIndex& index) const {
  const TJobItem* item = ItemOf(index);
  if (item == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A top-level row can be renamed only if it has a connection entry.
  const bool renamable = item->Parent == nullptr ? EntryOf(item) != nullptr : item->CanRename();
  if (index.column() == jcName && renamable) flags |= Qt::ItemIsEditable;
  // Jobs never have children, so the view need not ask for them.
  if (item->IsJob()) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

QVariant TJobTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // A click on another column's header sorts it ascending first.
  if (role == Qt::InitialSortOrderRole) return Qt::AscendingOrder;
  if (role != Qt::DisplayRole) return {};
  // Header titles come from the vocabulary; a section with no title gives an empty value.
  const std::vector<std::string>& titles = VocabularyItems(vtJobTreeColumn);
  return section >= 0 && section < static_cast<int>(titles.size())
             ? Text(titles[static_cast<std::size_t>(section)])
             : QVariant();
}

// ---- Connection events ------------------------------------------------------------------

void TJobTreeModel::OnConnected(TServerConnection& connection) {
  if (TConnectionEntry* entry = connections_.FindByClient(&connection)) EntryChanged(*entry);
}

void TJobTreeModel::OnBeforeTreeChange(TServerConnection& connection, TTreeEvent kind,
                                       const std::string& path) {
  TJobMirror& mirror = connection.Mirror();
  switch (kind) {
    case TTreeEvent::AddJob:
    case TTreeEvent::AddFolder:
      // Saves the parent's current children, so the new item stays hidden until OnTreeChange thaws
      // the folder and inserts it.
      if (auto* folder = dynamic_cast<TJobLocation*>(mirror.Find(ParentOfTreePath(path))))
        Freeze(folder, ChildrenOf(folder));
      break;
    case TTreeEvent::Delete: {
      TJobItem* item = mirror.Find(path);
      // A missing item or a root is not removed as a row.
      if (item == nullptr || item->Parent == nullptr) break;
      const int row = RowOf(item);
      std::vector<TJobItem*> rest = ChildrenOf(item->Parent);
      // The removal is announced with the item already left out of the saved list, so the row
      // count falls by one between begin and end.
      std::erase(rest, item);
      beginRemoveRows(IndexOf(item->Parent), row, row);
      Freeze(item->Parent, std::move(rest));
      endRemoveRows();
      break;
    }
    case TTreeEvent::FolderChange:
      // A folder change hides all the folder's rows; the thaw in OnTreeChange shows them afresh.
      if (auto* folder = dynamic_cast<TJobLocation*>(mirror.Find(path))) HideChildren(folder);
      break;
    default:
      break;
  }
}

void TJobTreeModel::OnTreeChange(TServerConnection& connection, const TTreeChange& change) {
  // Whatever was frozen for this change ends now; only one change is ever
  // under way, as units run one at a time.
  std::vector<const TJobLocation*> folders;
  // The keys are copied first because Thaw erases entries from frozen_.
  for (const auto& [folder, children] : frozen_) folders.push_back(folder);
  for (const TJobLocation* folder : folders) Thaw(const_cast<TJobLocation*>(folder));
  // A change that was not applied only ends the freezes.
  if (!change.Applied) return;
  switch (change.Kind) {
    case TTreeEvent::Delete:
      // A deleted item is gone from the mirror, so the row that changes is its parent's.
      if (auto* parent = connection.Mirror().Find(ParentOfTreePath(change.Path)))
        RowAndAncestorsChanged(parent);
      break;
    default:
      if (change.Item != nullptr) RowAndAncestorsChanged(change.Item);
      break;
  }
}

void TJobTreeModel::OnBeforeClear(TServerConnection& connection) {
  // The root's rows are hidden before the mirror clears; OnClosed thaws the root again.
  HideChildren(&connection.Mirror().Root());
}

void TJobTreeModel::OnClosed(TServerConnection& connection, TCloseReason, const std::string&) {
  // Shows whatever the root still holds once the connection has closed.
  Thaw(&connection.Mirror().Root());
  if (TConnectionEntry* entry = connections_.FindByClient(&connection)) EntryChanged(*entry);
}

}  // namespace palvero
