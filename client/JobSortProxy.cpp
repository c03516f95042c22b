/*
 * Sorts the jobs tree by giving the proxy's lessThan the items behind two source indexes and
 * ranking them through the static Compare. lessThan takes both items from the source model, reads
 * each row's name-column sort text and asks Compare for a sign. Compare puts items that are not
 * jobs before jobs, orders those non-jobs by that text only in the name column, and orders jobs by
 * what the column means.
 */
#include "client/JobSortProxy.h"

#include "client/JobTreeModel.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/Schedule2.h"

namespace palvero {

TJobSortProxy::TJobSortProxy(TJobTreeModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(&source);
  // The proxy re-sorts whenever source rows or their data change, so a job whose status or next
  // launch changes moves to its new place at once.
  setDynamicSortFilter(true);
  setSortRole(TJobTreeModel::SortTextRole);
}

int TJobSortProxy::Compare(const TJobItem& a, const TJobItem& b, int column, const QString& aName,
                           const QString& bName) {
  // A non-job against a job gives -1, so folders and connections come first in ascending order.
  if (a.IsJob() != b.IsJob()) return a.IsJob() ? 1 : -1;
  if (!a.IsJob()) {
    return column == jcName ? CompareTextNoCase(aName.toStdString(), bName.toStdString()) : 0;
  }
  const auto& ja = static_cast<const TJob&>(a);
  const auto& jb = static_cast<const TJob&>(b);
  switch (column) {
    case jcName:
      return CompareTextNoCase(ja.Name, jb.Name);
    case jcLastRun:
      return TExecStat::CompareByStart(*ja.Statistics, *jb.Statistics);
    case jcResult:
      return CompareTextNoCase(ja.GetResultText(), jb.GetResultText());
    case jcFrequency:
      return ja.Schedule->CompareFrequency(*jb.Schedule);
    case jcNextLaunch:
      return ja.Schedule->CompareNextLaunch(*jb.Schedule);
    case jcStatus:
      // Ranks by the enum's numeric value: statuses 2 and 0 give 2, so the first goes after the
      // second.
      return static_cast<int>(ja.Status) - static_cast<int>(jb.Status);
  }
  return 0;
}

bool TJobSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const TJobItem* a = source_.ItemOf(left);
  const TJobItem* b = source_.ItemOf(right);
  // A pair where either row has no item is never "less".
  if (a == nullptr || b == nullptr) return false;
  // Connections are named by their entries, folders by themselves.
  const QString aName = left.siblingAtColumn(jcName).data(TJobTreeModel::SortTextRole).toString();
  const QString bName = right.siblingAtColumn(jcName).data(TJobTreeModel::SortTextRole).toString();
  return Compare(*a, *b, left.column(), aName, bName) < 0;
}

}  // namespace palvero
