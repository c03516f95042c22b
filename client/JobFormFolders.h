// The job editor's lists of entries, and its list of folder pairs: one row per pair with a check box
// for its Enabled, the Source, Target and "Sub" columns, and in two-line
// mode a child line under each pair that shows its Target. Rows move by
// moveRows (Up, Down and dragging), which the reorder view calls on a drop.
#pragma once

#include <QAbstractItemModel>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>

class QPushButton;

namespace palvero {

class TFolderPair;
class TFolderPairs;

// The structure both lists of the editor share: one top row per entry of a
// list the model does not own, each optionally with one child line, and
// moveRows over the top rows.
class TEntryListModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  using QAbstractItemModel::QAbstractItemModel;

  // The entry a row or its child line stands for; -1 for none.
  int EntryOf(const QModelIndex& index) const;
  bool IsChildLine(const QModelIndex& index) const { return index.isValid() && index.internalId() != 0; }
  // Redraws the entry's row and child line.
  void EntryChanged(int entry);
  // Appends an entry through `add`, announcing its row.
  void AppendEntry(const std::function<void()>& add);
  void RemoveEntry(int entry);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                const QModelIndex& destinationParent, int destinationChild) override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  virtual int EntryCount() const = 0;
  virtual void MoveEntry(int from, int to) = 0;
  virtual void DeleteEntry(int entry) = 0;
  virtual bool HasChildLines() const = 0;
  // Resets the view when the list or its shape changes.
  void Reset(const std::function<void()>& change);
};

class TFolderListModel : public TEntryListModel {
  Q_OBJECT

 public:
  enum TColumn { kSource = 0, kTarget, kSub, kColumnCount };

  using TEntryListModel::TEntryListModel;

  // The list shown; null shows nothing. Not owned.
  void SetPairs(TFolderPairs* pairs);
  TFolderPairs* Pairs() const { return pairs_; }
  void SetTwoLine(bool twoLine);
  bool TwoLine() const { return twoLine_; }
  // The pair a row or its child line stands for; null for none.
  TFolderPair* PairOf(const QModelIndex& index) const;

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  int EntryCount() const override;
  void MoveEntry(int from, int to) override;
  void DeleteEntry(int entry) override;
  bool HasChildLines() const override { return twoLine_; }

 private:
  TFolderPairs* pairs_ = nullptr;
  bool twoLine_ = false;
};

// A list whose top-level rows the user reorders by dragging: a drop moves
// the dragged row to the target row's place through the model's moveRows,
// and nothing is removed or copied by the drag itself.
class TReorderView : public QTreeView {
  Q_OBJECT

 public:
  explicit TReorderView(QWidget* parent = nullptr);

 protected:
  void dropEvent(QDropEvent* event) override;
};

// A list of the editor with its buttons "&Add", "&Edit", "&Delete", "&Up"
// and "Do&wn": Enter and a double click edit, Del deletes. Delete and the
// moves work on the model; adding and editing are the page's.
class TEntryListBox : public QWidget {
  Q_OBJECT

 public:
  enum TButton { bnAdd = 0, bnEdit, bnDelete, bnUp, bnDown, kButtonCount };

  TEntryListBox(TEntryListModel* model, QWidget* parent);

  // Unset, Add and Edit stay disabled.
  std::function<void()> OnAdd;
  std::function<void()> OnEdit;

  TReorderView* View() const { return view_; }
  QPushButton* Button(TButton button) const { return buttons_[button]; }
  // The entry of the current row; -1 for none.
  int Current() const;
  void Select(int entry);
  void UpdateButtons();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Delete();
  void Move(int by);

  TEntryListModel* model_;
  TReorderView* view_;
  std::array<QPushButton*, kButtonCount> buttons_{};
};

}  // namespace palvero
