// TFormJob, "Job Properties": the modal editor of one job. The caller hands
// it a copy (a new job, a reversed clone, or a clone of a job the server
// holds in Editing); the editor shows it on five pages - General, Policy,
// Filters, Schedule, Misc - and on OK, once the checks pass, writes the
// user's changes back into the copy, which the caller then sends.
//
// The editor is created once and reset by SetupEditor at every use. It
// holds marks, never pointers, of the items of the client's tree (the
// location, the job being edited): a notification may free those while
// the editor or one of its nested dialogs is open.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientcore/JobItemMark.h"

class QAbstractItemModel;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeView;

namespace palvero {

class TClientOption;
class TConnectionManager;
class TEntryListBox;
class TFilter;
class TFolderListModel;
class TFolderPair;
class TJob;
class TJobFiltersPage;
class TJobLocation;
class TJobPolicyPage;
class TJobSchedulePage;
class TMiscData;
class TOptionTree;

class TFormJob : public QDialog {
  Q_OBJECT

 public:
  // `options` holds the font and the folder pair editor's create prompt
  // switch, which that editor may turn off.
  TFormJob(TClientOption& options, TConnectionManager& connections, QWidget* parent = nullptr);
  // Keeps the placement, the column layouts and the two-line mode.
  ~TFormJob() override;

  // The editor of one folder pair ("Specify Folder Pair"): edits `pair`, a
  // pair of `job` or (adding) one about to be added; true on OK. By default
  // the client's folder pair editor, told whether the chosen location's
  // server runs on this computer. Unset, the folder list's Add and Edit
  // stay disabled. Set before SetupEditor.
  std::function<bool(QWidget* parent, TJob& job, TFolderPair& pair, bool adding)> EditFolderPair;
  // The filter editor ("Filter Properties"): edits `filter` of `job` (null:
  // a new one), browsing from `folder`; the filter made on OK, null on
  // Cancel. By default the client's filter editor. Unset, the filter list's
  // Add and Edit stay disabled.
  std::function<std::unique_ptr<TFilter>(QWidget* parent, TJob& job, const TFilter* filter,
                                         const std::string& folder)>
      EditFilter;
  // Opens a help topic; by default the client's help viewer.
  std::function<void(const QString& topic)> OnHelp;

  // Resets every page for `item`. `reference` is the job of the tree being
  // edited (none for a new job); with `chooseLocation` the location list
  // offers every folder of the connected servers, else only the item's.
  void SetupEditor(TJob& item, const TJob* reference, bool chooseLocation);
  // The checks of OK, in their order; each failure shows its warning and
  // its page. StoreEditor writes the pages into the item; an option value
  // still being edited in place is stored first.
  bool ValidateGeneral();
  void StoreEditor(TJob& item);
  bool ValidateOptions();
  // A connection closed. When it holds the chosen location the user is
  // told, every dialog opened from the editor ends with Cancel and then the
  // editor does; otherwise the location list is filled again.
  void ConnectionLost(const QString& displayName);
  // Fills the location list again, keeping the chosen location (also when
  // it is gone: OK then refuses it).
  void FillLocations();
  // Fills the location list again after every change of the client's tree
  // `tree` (the rows of connections and folders) while the editor is open.
  void FollowTree(const QAbstractItemModel& tree);
  // The location chosen when OK was last accepted: the caller finds it
  // again before it sends the job, since the tree may change meanwhile.
  const TJobItemMark& StoredLocation() const { return stored_; }

  // What the options of `job` hold that a run could not use, in the order
  // of the checks; empty when nothing.
  static QString OptionsProblem(const TJob& job);
  // The job name as stored: trimmed, each of \ / : * ? " < > | made "_".
  static QString CleanName(const QString& text);

  // Controls, for tests and screenshots.
  QTabWidget* Pages() const { return pages_; }
  QLineEdit* NameEdit() const { return name_; }
  QComboBox* LocationList() const { return location_; }
  TEntryListBox& FolderList() const { return *folders_; }
  TFolderListModel& FolderModel() const { return *folderModel_; }
  QLabel* TwoLineLink() const { return twoLineLink_; }
  TJobPolicyPage& PolicyPage() const { return *policy_; }
  TJobFiltersPage& FiltersPage() const { return *filters_; }
  TJobSchedulePage& SchedulePage() const { return *schedule_; }
  TOptionTree& OptionTree() const { return *tree_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* HelpButton() const { return help_; }
  bool TwoLine() const;
  void SetTwoLine(bool twoLine);

 protected:
  void showEvent(QShowEvent* event) override;

 public slots:
  void accept() override;
  // Escape while an option is edited in place ends that editing only.
  void reject() override;
  void done(int result) override;

 private:
  QWidget* BuildGeneral();
  void BuildButtons();
  void RestoreSettings();
  void SaveSettings() const;
  QWidget* BuildMisc();
  void ApplyFont();
  // The location chosen in the list, found again in the tree; null when
  // it is gone.
  TJobLocation* ChosenLocation() const;
  QString ChosenLocationPath() const;
  // Whether the chosen location's server runs on this computer, so that
  // its folders can be looked at and created from here.
  bool ChosenLocationIsLocal() const;
  // Ends every dialog opened from the editor, the innermost first.
  void CloseNestedDialogs();
  // Shows the page with the focus on `focus`, then the warning.
  void FailOn(QWidget* page, QWidget* focus, const QString& text);
  // Folder list commands.
  void AddPair();
  void EditPair();
  void TakeNameForPreview();
  void ShowHelpOfPage();
  void FocusChanged(QWidget* now);
  void PadGroupCaptions();
  void QueueFillLocations();

  TClientOption& clientOptions_;
  TConnectionManager& connections_;
  TJob* item_ = nullptr;
  TJobItemMark reference_;
  bool chooseLocation_ = false;
  std::vector<TJobItemMark> locations_;
  TJobItemMark stored_;
  std::unique_ptr<TMiscData> options_;

  QTabWidget* pages_ = nullptr;
  QWidget* general_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* location_ = nullptr;
  TEntryListBox* folders_ = nullptr;
  TFolderListModel* folderModel_ = nullptr;
  QLabel* twoLineLink_ = nullptr;
  TJobPolicyPage* policy_ = nullptr;
  TJobFiltersPage* filters_ = nullptr;
  TJobSchedulePage* schedule_ = nullptr;
  // The "&Misc" page and its option tree, which shows options_.
  QWidget* misc_ = nullptr;
  TOptionTree* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* help_ = nullptr;
  bool placed_ = false;
  bool fillQueued_ = false;
  // The Target column's width and the user's visibility choice, kept while
  // two-line mode hides the column.
  int targetWidth_ = 0;
  bool targetVisible_ = true;
};

}  // namespace palvero
