/*
 * Joins the tree model and the in-place editor delegate into one view. Load points the model at a
 * node tree, expands it all and then collapses the tri-state nodes again. The delegate's Editor()
 * is the only record of an open editor, and the editing calls use it. Keys pressed with no
 * modifier go to HandleKey before the base view sees them.
 */
#include "client/OptionTree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "client/OptionTreeModel.h"
#include "client/PropertyEdit.h"
#include "model/MiscData.h"
#include "platform/Settings.h"

namespace palvero {
namespace {

// Pixel widths for each column, used at construction and whenever the user's settings hold no
// stored width.
constexpr int kDefaultWidths[TOptionTreeModel::kColumnCount] = {280, 200};

// Names are 1-based, so column 0 reads and writes "MiscColWidth1".
std::string WidthName(int column) {
  return "MiscColWidth" + std::to_string(column + 1);
}

}  // namespace

TOptionTree::TOptionTree(QWidget* parent)
    : QTreeView(parent), model_(new TOptionTreeModel(this)), link_(new TPropertyEditLink(this)) {
  setModel(model_);
  setItemDelegate(link_);
  // CurrentChanged is what starts editing when the cursor lands on a value; the model's flags
  // allow it only on the Values cells of editable nodes.
  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::EditKeyPressed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(false);
  setUniformRowHeights(true);
  header()->setStretchLastSection(false);
  for (int column = 0; column < TOptionTreeModel::kColumnCount; ++column)
    header()->resizeSection(column, kDefaultWidths[column]);
}

void TOptionTree::Load(TMiscData& root) {
  // Unload first, so an editor still open on the old nodes is reverted before the model lets go of
  // them.
  Unload();
  model_->SetRoot(&root);
  expandAll();
  // Must follow expandAll, which would otherwise reopen them; the invalid index stands for the
  // root.
  CollapseTriStates({});
}

void TOptionTree::Unload() {
  CancelEditing();
  model_->SetRoot(nullptr);
}

// Recurses below collapsed nodes too, so a tri-state node nested in another is collapsed as well.
void TOptionTree::CollapseTriStates(const QModelIndex& parent) {
  for (int row = 0; row < model_->rowCount(parent); ++row) {
    const QModelIndex index = model_->index(row, TOptionTreeModel::ocOptions, parent);
    if (model_->Node(index)->CheckType == ctTriState) collapse(index);
    CollapseTriStates(index);
  }
}

bool TOptionTree::IsEditing() const {
  return link_->Editor() != nullptr;
}

bool TOptionTree::CancelEditing() {
  QWidget* editor = link_->Editor();
  if (editor == nullptr) return false;
  closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  return true;
}

void TOptionTree::FinishEditing() {
  QWidget* editor = link_->Editor();
  if (editor == nullptr) return;
  // commitData must come first: closing the editor by itself would drop the typed value.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TOptionTree::RestoreColumnWidths() {
  for (int column = 0; column < TOptionTreeModel::kColumnCount; ++column)
    header()->resizeSection(column, std::max(16, RegReadInt(TRegRoot::User, kRegKeyPalvero, WidthName(column),
                                                            kDefaultWidths[column])));
}

void TOptionTree::SaveColumnWidths() const {
  for (int column = 0; column < TOptionTreeModel::kColumnCount; ++column)
    RegWriteInt(TRegRoot::User, kRegKeyPalvero, WidthName(column), header()->sectionSize(column));
}

void TOptionTree::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is masked off so Enter on the keypad counts as plain Enter; Shift, Ctrl and
  // the like go to the base view.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && HandleKey(event->key())) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

bool TOptionTree::HandleKey(int key) {
  const QModelIndex current = currentIndex();
  const TMiscData* node = current.isValid() ? model_->Node(current) : nullptr;
  if (node == nullptr) return false;
  const bool inOptions = current.column() == TOptionTreeModel::ocOptions;
  const QModelIndex values = current.siblingAtColumn(TOptionTreeModel::ocValues);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Taken either way: Enter in the tree never presses the dialog's button.
      if (inOptions)
        setCurrentIndex(values);
      else if (TOptionTreeModel::IsEditable(*node))
        edit(current);
      return true;
    case Qt::Key_Left:
      if (inOptions) return false;
      setCurrentIndex(current.siblingAtColumn(TOptionTreeModel::ocOptions));
      return true;
    case Qt::Key_Right:
      // A node with children that are collapsed leaves Right to the base view, which expands it; a
      // second Right then moves to Values.
      if (!inOptions || node->EditorKind == ekNone || (!node->Children.Empty() && !isExpanded(current)))
        return false;
      setCurrentIndex(values);
      return true;
    default:
      return false;
  }
}

}  // namespace palvero
