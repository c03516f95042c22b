// The order of the jobs tree: at every level folders (and connections) come
// before jobs; folders compare by name only in the name column and are
// otherwise equal (the stable sort keeps their order); jobs compare by the
// sort column's own meaning. A descending sort is the exact reverse.
#pragma once

#include <QSortFilterProxyModel>

namespace palvero {

class TJobItem;
class TJobTreeModel;

class TJobSortProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TJobSortProxy(TJobTreeModel& source, QObject* parent = nullptr);

  // Negative, zero or positive: the ascending order of two items by column.
  static int Compare(const TJobItem& a, const TJobItem& b, int column, const QString& aName,
                     const QString& bName);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  TJobTreeModel& source_;
};

}  // namespace palvero
