// The jobs tree as a Qt model: one top row per connection entry, below it
// the entry's mirror of the server's job tree. Rows point at the mirrored
// items themselves (a connection row at its mirror's root), so the model
// keeps no copy; in exchange every change is announced to the views before
// the items go: the model listens to each connection's pre-change notices,
// takes rows out while their items still exist, and shows a frozen list of
// children until the change has been applied.
#pragma once

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "clientcore/ServerConnection.h"

namespace palvero {

class TConnectionEntry;
class TConnectionManager;
class TJobItem;
class TJobLocation;

class TJobTreeModel : public QAbstractItemModel, public TServerListener {
  Q_OBJECT

 public:
  enum Role {
    ImageIndexRole = Qt::UserRole + 1,  // int, -1 for none
    NameSuffixRole,                     // "(Disconnected)" after a connection's name
    SortTextRole,                       // the bare name, for editing and sorting
  };
  static constexpr int kColumnCount = 6;

  explicit TJobTreeModel(TConnectionManager& connections, QObject* parent = nullptr);

  // Called by setData with a new name for column 0; the model changes
  // nothing itself (a server renames on its own reply).
  std::function<void(const QModelIndex& index, const QString& name)> OnRenameRequest;
  // Whether an item waits in the clipboard to be moved: drawn ghosted.
  std::function<bool(const TJobItem& item)> IsGhosted;

  TJobItem* ItemOf(const QModelIndex& index) const;
  // The connection entry of a connection row; null for other rows.
  TConnectionEntry* EntryOfRow(const QModelIndex& index) const;
  // The entry whose mirror holds the item.
  TConnectionEntry* EntryOf(const TJobItem* item) const;
  QModelIndex IndexOf(const TJobItem* item, int column = 0) const;
  QModelIndex IndexOfEntry(const TConnectionEntry& entry, int column = 0) const;

  // Connection rows, announced to the views.
  TConnectionEntry& AddConnection(std::unique_ptr<TConnectionEntry> entry);
  void RemoveConnection(int row);
  void ClearConnections();
  // Drops a connection's mirror (Refresh), announced first.
  void DropMirror(TConnectionEntry& entry);
  // Repaints a connection row (state, name).
  void EntryChanged(const TConnectionEntry& entry);

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

  // TServerListener
  void OnConnected(TServerConnection& connection) override;
  void OnBeforeTreeChange(TServerConnection& connection, TTreeEvent kind, const std::string& path) override;
  void OnTreeChange(TServerConnection& connection, const TTreeChange& change) override;
  void OnBeforeClear(TServerConnection& connection) override;
  void OnClosed(TServerConnection& connection, TCloseReason reason, const std::string& error) override;

 private:
  const std::vector<TJobItem*>* Frozen(const TJobLocation* folder) const;
  int ChildCount(const TJobLocation* folder) const;
  TJobItem* ChildAt(const TJobLocation* folder, int row) const;
  int RowOf(const TJobItem* item) const;
  void Freeze(const TJobLocation* folder, std::vector<TJobItem*> children);
  std::vector<TJobItem*> ChildrenOf(const TJobLocation* folder) const;
  // Takes every row of `folder` out of the views and freezes it empty.
  void HideChildren(TJobLocation* folder);
  // Ends a freeze, announcing the rows the change left.
  void Thaw(TJobLocation* folder);
  // Repaints the row of `item` and of every folder above it (their counts
  // and texts summarize the subtree).
  void RowAndAncestorsChanged(const TJobItem* item);
  QVariant ItemData(const TJobItem& item, const TConnectionEntry* entry, int column, int role) const;
  bool Ghosted(const TJobItem& item) const;

  TConnectionManager& connections_;
  std::unordered_map<const TJobLocation*, std::vector<TJobItem*>> frozen_;
};

}  // namespace palvero
