// The job editor's "&Filters" page: the job's filters, each an entry with
// a check box for its Enabled and its title, and a child line with its
// condition and the icon of its kind. Adding and editing go through the
// filter editor; deleting and moving work on the list itself.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "client/JobFormFolders.h"

namespace palvero {

class TFilter;
class TFilters;
class TFolderPairs;
class TJob;

class TFilterListModel : public TEntryListModel {
  Q_OBJECT

 public:
  using TEntryListModel::TEntryListModel;

  // The list shown; null shows nothing. Not owned.
  void SetFilters(TFilters* filters);
  TFilters* Filters() const { return filters_; }
  TFilter* FilterOf(const QModelIndex& index) const;
  // Puts `filter` in the place of entry `entry`.
  void ReplaceEntry(int entry, std::unique_ptr<TFilter> filter);

  int columnCount(const QModelIndex& parent = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  int EntryCount() const override;
  void MoveEntry(int from, int to) override;
  void DeleteEntry(int entry) override;
  bool HasChildLines() const override { return true; }

 private:
  TFilters* filters_ = nullptr;
};

class TJobFiltersPage : public QWidget {
  Q_OBJECT

 public:
  // The filter editor: edits `filter` of `job` (null: a new one), browsing
  // from `folder`; the filter made on OK, null on Cancel.
  using TEditFilter = std::function<std::unique_ptr<TFilter>(
      QWidget* parent, TJob& job, const TFilter* filter, const std::string& folder)>;

  explicit TJobFiltersPage(QWidget* parent = nullptr);

  // Shows the job's filters; without an editor Add and Edit stay disabled.
  // `selectedPair` tells which folder pair the General page has selected.
  void Load(TJob& job, TEditFilter editor, std::function<int()> selectedPair);
  void Unload();

  TEntryListBox& List() const { return *list_; }
  TFilterListModel& Model() const { return *model_; }
  // Where the filter editor browses from: the Source of the selected pair;
  // with none selected the Source of the first enabled pair, else of the
  // first pair; else nothing.
  static std::string DefaultFolder(const TFolderPairs& pairs, int selected);

 private:
  void Add();
  void Edit();

  TFilterListModel* model_ = nullptr;
  TEntryListBox* list_ = nullptr;
  TJob* job_ = nullptr;
  TEditFilter editor_;
  std::function<int()> selectedPair_;
};

}  // namespace palvero
