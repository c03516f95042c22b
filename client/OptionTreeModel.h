// The item model of the job editor's option tree: one row per node of a
// root TMiscData (its children are the option pages), with the columns
// "Options" (caption, check box or icon) and "Values" (the value as text).
// The model does not own the nodes; whoever does resets it before freeing
// them.
#pragma once

#include <QAbstractItemModel>

namespace palvero {

class TMiscData;

class TOptionTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum TColumn { ocOptions = 0, ocValues = 1, kColumnCount = 2 };
  // What the in-place editor needs to know of a node.
  enum TRole { EditorKindRole = Qt::UserRole + 1, ListIndexRole, CheckTypeRole };

  using QAbstractItemModel::QAbstractItemModel;

  // Shows the pages below `root`; null shows nothing.
  void SetRoot(TMiscData* root);
  TMiscData* Root() const { return root_; }

  TMiscData* Node(const QModelIndex& index) const;
  QModelIndex IndexOf(const TMiscData& node, int column) const;

  // The "Values" text: empty without an editor, "(Click Here)" for an
  // empty text, file or folder, a choice's name, a number's digits.
  static QString ValueText(const TMiscData& node);
  // Only the value of an active node with an editor can be edited.
  static bool IsEditable(const TMiscData& node);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QVariant OptionsData(const TMiscData& node, int role) const;
  QVariant ValuesData(const TMiscData& node, int role) const;
  bool StoreValue(TMiscData& node, const QVariant& value);
  // A click changes the state of other nodes (children, radio siblings, the
  // tri-state boxes above, what is active): every row is redrawn.
  void AnnounceAll(const QModelIndex& parent);

  TMiscData* root_ = nullptr;
};

}  // namespace palvero
