/*
 * Shows a job's filters as a two-line list and edits them in place on the job. Each filter is an
 * entry whose top line holds its title and an Enabled check box, and whose child line holds its
 * condition and an icon for its kind. TJobFiltersPage::Load points the model at the job's filter
 * collection and keeps the job, the filter editor and a callback for the selected folder pair. Add
 * and Edit call that editor and put the filter it returns into the collection through the model.
 * Unload detaches the model and the job before the job may go away.
 */
#include "client/JobFormFilters.h"

#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/Images.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/Job.h"

namespace palvero {
namespace {

// The kinds' icons: a folder for folder names, the filter image for the rest.
constexpr int kFolderFilterImage = 4;
constexpr int kFilterImage = 15;

}  // namespace

// ---- TFilterListModel ---------------------------------------------------------------------

void TFilterListModel::SetFilters(TFilters* filters) {
  // The pointer is swapped inside Reset, so views never see the old collection under the new rows.
  Reset([&] { filters_ = filters; });
}

TFilter* TFilterListModel::FilterOf(const QModelIndex& index) const {
  const int entry = EntryOf(index);
  // Null for an index that maps to no entry (EntryOf below zero); data and setData then answer
  // nothing.
  return entry < 0 ? nullptr : filters_->Items.At(entry);
}

void TFilterListModel::ReplaceEntry(int entry, std::unique_ptr<TFilter> filter) {
  // Deleting and then inserting at the same position keeps the filter's place in the list.
  // EntryChanged then refreshes that entry's lines.
  filters_->Items.Delete(entry);
  filters_->Items.Insert(entry, std::move(filter));
  EntryChanged(entry);
}

int TFilterListModel::EntryCount() const {
  // After Unload the collection is null, so the list shows no rows instead of dereferencing it.
  return filters_ == nullptr ? 0 : filters_->Items.Count();
}

void TFilterListModel::MoveEntry(int from, int to) {
  filters_->Items.Move(from, to);
}

void TFilterListModel::DeleteEntry(int entry) {
  filters_->Items.Delete(entry);
}

QVariant TFilterListModel::data(const QModelIndex& index, int role) const {
  const TFilter* filter = FilterOf(index);
  if (filter == nullptr) return {};
  // A disabled filter is grayed on both of its lines, so this is checked before the lines are told
  // apart.
  if (role == Qt::ForegroundRole) return filter->Enabled ? QVariant() : QVariant(QColor(Qt::gray));
  if (IsChildLine(index)) {
    if (role == Qt::DisplayRole) return QString::fromStdString(filter->GetCondition());
    if (role == Qt::DecorationRole)
      return ImageIcon(filter->GetKind() == fkFolderName ? kFolderFilterImage : kFilterImage);
    return {};
  }
  // Only the title line carries the check box; flags below makes just that line user-checkable.
  if (role == Qt::CheckStateRole) return filter->Enabled ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) return QString::fromStdString(filter->GetTitle());
  return {};
}

bool TFilterListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TFilter* filter = FilterOf(index);
  // Only a check-box change on a title line is written; every other edit is refused.
  if (filter == nullptr || IsChildLine(index) || role != Qt::CheckStateRole) return false;
  filter->Enabled = value.toInt() == Qt::Checked;
  EntryChanged(index.row());
  return true;
}

QVariant TFilterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0 ? QVariant("Filters")
                                                                                  : QVariant();
}

Qt::ItemFlags TFilterListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = TEntryListModel::flags(index);
  if (index.isValid() && !IsChildLine(index)) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// ---- TJobFiltersPage ----------------------------------------------------------------------

TJobFiltersPage::TJobFiltersPage(QWidget* parent) : QWidget(parent) {
  model_ = new TFilterListModel;
  list_ = new TEntryListBox(model_, this);
  QTreeView* view = list_->View();
  view->setObjectName("VirtualStringTreeFilters");
  // Conditions can be long: their lines wrap and grow.
  view->setWordWrap(true);
  view->setTextElideMode(Qt::ElideNone);
  auto* label = new QLabel("Folder a&nd File Filters", this);
  label->setBuddy(view);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(list_, 1);
  list_->OnAdd = [this] { Add(); };
  list_->OnEdit = [this] { Edit(); };
}

void TJobFiltersPage::Load(TJob& job, TEditFilter editor, std::function<int()> selectedPair) {
  job_ = &job;
  editor_ = std::move(editor);
  selectedPair_ = std::move(selectedPair);
  // Without an editor the list gets no Add or Edit command, which keeps those buttons disabled.
  list_->OnAdd = editor_ ? std::function<void()>([this] { Add(); }) : nullptr;
  list_->OnEdit = editor_ ? std::function<void()>([this] { Edit(); }) : nullptr;
  model_->SetFilters(job.Filters.get());
  list_->View()->expandAll();
  // Expanding shows every condition line at once. The first entry is selected, if there is one.
  list_->Select(0);
}

void TJobFiltersPage::Unload() {
  // Detaches the model first, so no repaint reads the job's filters after this point.
  model_->SetFilters(nullptr);
  job_ = nullptr;
}

std::string TJobFiltersPage::DefaultFolder(const TFolderPairs& pairs, int selected) {
  // Picks the folder the filter editor browses from. With pairs A (disabled) and B (enabled):
  // selected 0 gives A's source, -1 gives B's, and no pairs gives an empty string.
  if (selected >= 0 && selected < pairs.Pairs.Count()) return pairs.Pairs.At(selected)->Source;
  for (const auto& pair : pairs.Pairs)
    if (pair->Enabled) return pair->Source;
  return pairs.Pairs.Empty() ? std::string() : pairs.Pairs.At(0)->Source;
}

void TJobFiltersPage::Add() {
  if (job_ == nullptr) return;
  // Without a selection callback, -1 is passed, so the default falls to the first enabled pair.
  std::unique_ptr<TFilter> filter = editor_(
      window(), *job_, nullptr, DefaultFolder(*job_->FolderPairs, selectedPair_ ? selectedPair_() : -1));
  // The editor may have ended under the filter editor (a lost connection).
  if (filter == nullptr || job_ == nullptr) return;
  model_->AppendEntry([&] { job_->Filters->Add(std::move(filter)); });
  list_->View()->expandAll();
  // The new filter is appended, so it is on the last top-level row.
  list_->Select(model_->rowCount() - 1);
}

void TJobFiltersPage::Edit() {
  const int entry = list_->Current();
  if (job_ == nullptr || entry < 0) return;
  std::unique_ptr<TFilter> filter =
      editor_(window(), *job_, job_->Filters->Items.At(entry),
              DefaultFolder(*job_->FolderPairs, selectedPair_ ? selectedPair_() : -1));
  if (filter == nullptr || job_ == nullptr) return;
  // The edited filter replaces the old one at the row that was current when editing began.
  model_->ReplaceEntry(entry, std::move(filter));
  list_->View()->expandAll();
}

}  // namespace palvero
