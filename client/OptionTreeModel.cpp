/*
 * Presents a TMiscData tree as a Qt item model. Each index carries its node as the internal
 * pointer; the invalid index stands for root_. A parent index is rebuilt from the node's Parent
 * and its position in that parent's Children. data answers the delegate's three roles for either
 * column and otherwise splits by column. setData leaves check clicks to the node's Click and then
 * redraws every row; value edits go through StoreValue, which rejects a list index out of range
 * and clamps numbers.
 */
#include "client/OptionTreeModel.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <algorithm>

#include "client/Images.h"
#include "model/Constants.h"
#include "model/MiscData.h"

namespace palvero {
namespace {

// Each page gets the image at this base plus its position, so the third page (position 2) shows
// image 20; every deeper node without a check gets kOptionImage.
constexpr int kFirstPageImage = 18;
constexpr int kOptionImage = 30;
// Numbers are kept in 0..99999999; a typed 123456789 is stored as 99999999 and -5 as 0.
constexpr long long kMaxWholeNumber = 99999999;

// Any state other than checked or mixed shows as unchecked.
Qt::CheckState ToQt(int state) {
  if (state == csChecked) return Qt::Checked;
  return state == csMixed ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The palette's disabled text colour, so inactive rows look like disabled widgets.
QColor Gray() {
  return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

// An index out of range, such as -1, shows as empty instead of reaching EnumToName.
QString ChoiceName(const TMiscData& node) {
  const long long index = node.IntValue();
  if (index < 0 || index >= VocabularyCount(node.ListIndex)) return {};
  return QString::fromStdString(EnumToName(node.ListIndex, static_cast<int>(index)));
}

}  // namespace

void TOptionTreeModel::SetRoot(TMiscData* root) {
  beginResetModel();
  root_ = root;
  endResetModel();
}

TMiscData* TOptionTreeModel::Node(const QModelIndex& index) const {
  // An invalid index stands for the root, so rowCount({}) and index(row, column, {}) read the
  // pages.
  if (!index.isValid()) return root_;
  return static_cast<TMiscData*>(index.internalPointer());
}

QModelIndex TOptionTreeModel::IndexOf(const TMiscData& node, int column) const {
  // The root and a node with no parent have no row of their own; any other node's row is its
  // position among its parent's children.
  if (&node == root_ || node.Parent == nullptr) return {};
  return createIndex(node.Parent->Children.IndexOf(&node), column, const_cast<TMiscData*>(&node));
}

QString TOptionTreeModel::ValueText(const TMiscData& node) {
  switch (node.EditorKind) {
    case ekText:
    case ekFileName:
    case ekFolder: {
      const std::string text = node.TextValue();
      // The placeholder is only for display; EditRole still gives the editor the empty text.
      return text.empty() ? QStringLiteral("(Click Here)") : QString::fromStdString(text);
    }
    case ekList:
      return ChoiceName(node);
    case ekNumber:
      return QString::number(node.IntValue());
    default:
      return {};
  }
}

bool TOptionTreeModel::IsEditable(const TMiscData& node) {
  return node.EditorKind != ekNone && node.IsActive();
}

QModelIndex TOptionTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TMiscData* owner = Node(parent);
  if (owner == nullptr || column < 0 || column >= kColumnCount) return {};
  TMiscData* child = owner->GetChild(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TOptionTreeModel::parent(const QModelIndex& child) const {
  const TMiscData* node = Node(child);
  // A parent is always given in column ocOptions, where children hang; a page's parent is the
  // root, which IndexOf turns into the invalid index.
  if (!child.isValid() || node == nullptr || node->Parent == nullptr) return {};
  return IndexOf(*node->Parent, ocOptions);
}

int TOptionTreeModel::rowCount(const QModelIndex& parent) const {
  // Only the Options column has children, so no branches appear under Values cells.
  if (parent.column() > 0) return 0;
  const TMiscData* node = Node(parent);
  return node ? node->Children.Count() : 0;
}

int TOptionTreeModel::columnCount(const QModelIndex&) const {
  return kColumnCount;
}

QVariant TOptionTreeModel::data(const QModelIndex& index, int role) const {
  const TMiscData* node = index.isValid() ? Node(index) : nullptr;
  if (node == nullptr) return {};
  switch (role) {
    case EditorKindRole:
      return node->EditorKind;
    case ListIndexRole:
      return node->ListIndex;
    case CheckTypeRole:
      return node->CheckType;
    default:
      return index.column() == ocOptions ? OptionsData(*node, role) : ValuesData(*node, role);
  }
}

QVariant TOptionTreeModel::OptionsData(const TMiscData& node, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node.Caption);
    case Qt::CheckStateRole:
      if (node.CheckType == ctNone) return {};
      return ToQt(node.GetCheckState());
    case Qt::DecorationRole:
      if (node.CheckType != ctNone) return {};
      // The icon is shown only where no check box or radio button takes its place.
      if (node.Parent == root_) return ImageIcon(kFirstPageImage + root_->Children.IndexOf(&node));
      return ImageIcon(kOptionImage);
    case Qt::ForegroundRole:
      // An option's caption is grayed when its parent is inactive, while its value (below) is
      // grayed when the node itself is inactive.
      if (node.Parent && !node.Parent->IsActive()) return Gray();
      return {};
    default:
      return {};
  }
}

QVariant TOptionTreeModel::ValuesData(const TMiscData& node, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      return ValueText(node);
    case Qt::EditRole:
      // Lists and numbers are edited as integers, all other kinds as text.
      if (node.EditorKind == ekList || node.EditorKind == ekNumber) return node.IntValue();
      return QString::fromStdString(node.TextValue());
    case Qt::ForegroundRole:
      if (!node.IsActive()) return Gray();
      return {};
    default:
      return {};
  }
}

bool TOptionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TMiscData* node = index.isValid() ? Node(index) : nullptr;
  if (node == nullptr) return false;
  if (index.column() == ocOptions && role == Qt::CheckStateRole) {
    if (node->CheckType == ctNone) return false;
    // The node's own rule decides, whatever state the view proposes: a
    // radio button only checks, a tri-state box sets the boxes below it.
    node->Click();
    // Announced from the root, because Click can change rows anywhere in the tree.
    AnnounceAll({});
    return true;
  }
  if (index.column() == ocValues && role == Qt::EditRole && IsEditable(*node)) {
    // A rejected value leaves the node unchanged and the view is not told of a change.
    if (!StoreValue(*node, value)) return false;
    emit dataChanged(IndexOf(*node, ocOptions), IndexOf(*node, ocValues));
    return true;
  }
  return false;
}

bool TOptionTreeModel::StoreValue(TMiscData& node, const QVariant& value) {
  switch (node.EditorKind) {
    case ekText:
    case ekFileName:
    case ekFolder:
      node.Value = value.toString().toStdString();
      return true;
    case ekList: {
      const long long index = value.toLongLong();
      if (index < 0 || index >= VocabularyCount(node.ListIndex)) return false;
      node.Value = index;
      return true;
    }
    case ekNumber:
      node.Value = std::clamp(value.toLongLong(), 0LL, kMaxWholeNumber);
      return true;
    default:
      return false;
  }
}

void TOptionTreeModel::AnnounceAll(const QModelIndex& parent) {
  const int rows = rowCount(parent);
  if (rows == 0) return;
  // One signal per parent covers its whole block of rows in both columns before recursing; a root
  // with nine pages sends one signal for rows 0 to 8, then one for each page that has children.
  emit dataChanged(index(0, ocOptions, parent), index(rows - 1, ocValues, parent));
  for (int row = 0; row < rows; ++row) AnnounceAll(index(row, ocOptions, parent));
}

Qt::ItemFlags TOptionTreeModel::flags(const QModelIndex& index) const {
  const TMiscData* node = index.isValid() ? Node(index) : nullptr;
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == ocOptions && node->CheckType != ctNone) flags |= Qt::ItemIsUserCheckable;
  // Options cells are never editable; only check boxes can be used there.
  if (index.column() == ocValues && IsEditable(*node)) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant TOptionTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Any section other than ocOptions is labelled "Values".
  return section == ocOptions ? QStringLiteral("Options") : QStringLiteral("Values");
}

}  // namespace palvero
