/*
 * A modal editor for one job's properties, spread over five tabs. SetupEditor loads a TJob into
 * the name field, the location list, the folder-pair list and the policy, filter, schedule and
 * option pages. accept cleans and checks the name and location, writes the pages back with
 * StoreEditor, checks the stored options, and records the chosen location in stored_. done runs on
 * every close: it unloads the pages and clears item_, which the queued calls, AddPair and EditPair
 * check before acting. The location list follows the connected servers and is refreshed when a
 * followed tree changes or a connection is lost. Column layout and two-line mode are read from
 * user settings on construction and written back in the destructor.
 */
#include "client/JobForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/ClientFont.h"
#include "client/FilterForm.h"
#include "client/FolderForm.h"
#include "client/FormPlacement.h"
#include "client/HelpViewer.h"
#include "client/Images.h"
#include "client/JobFormFilters.h"
#include "client/JobFormFolders.h"
#include "client/JobFormPolicy.h"
#include "client/JobFormSchedule.h"
#include "client/MessageBoxes.h"
#include "client/OptionTree.h"
#include "clientcore/ConnectionManager.h"
#include "model/Filter.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "model/Option.h"
#include "platform/Settings.h"

namespace palvero {
namespace {

// Settings names, plus two dynamic property names: kHelpWord on each tab gives its help topic, and
// kCaption on a group box keeps its title without padding.
constexpr const char* kPlacement = "JobFormPlacement";
constexpr const char* kTwoLine = "FoldersInTwoLine";
constexpr const char* kHelpWord = "helpWord";
constexpr const char* kCaption = "caption";

// Settings keys number columns from 1: Numbered("FolderColWidth", 1) gives "FolderColWidth1",
// which is used for column 0.
std::string Numbered(const char* prefix, int n) {
  return prefix + std::to_string(n);
}

// The href is only a placeholder; clicks are handled through linkActivated, never by opening a
// URL.
QString LinkText(const char* text) {
  return QString("<a href=\"#\">%1</a>").arg(text);
}

// A location's entry: the connection's name and the location's tree path,
// empty for the server's own folder.
QString LocationText(const TJobItemMark& mark) {
  // A tree path of "\" is the server's own folder and shows as "[name] " with nothing after it.
  const std::string& path = mark.TreePath();
  return QString("[%1] %2").arg(QString::fromStdString(mark.ConnectionName()),
                                path == "\\" ? QString() : QString::fromStdString(path));
}

// Marks are compared by connection name and tree path, so two marks made at different times for
// the same folder count as one.
bool SameMark(const TJobItemMark& a, const TJobItemMark& b) {
  return a.ConnectionName() == b.ConnectionName() && a.TreePath() == b.TreePath();
}

}  // namespace

// The tabs are built in order, and each gets the help word at its position in `words`.
// ShowHelpOfPage turns that word into e.g. "properties_policy.htm".
TFormJob::TFormJob(TClientOption& options, TConnectionManager& connections, QWidget* parent)
    : QDialog(parent), clientOptions_(options), connections_(connections) {
  setWindowTitle("Job Properties");
  pages_ = new QTabWidget(this);
  const std::pair<QWidget*, const char*> pages[] = {{general_ = BuildGeneral(), "&General"},
                                                    {policy_ = new TJobPolicyPage, "&Policy"},
                                                    {filters_ = new TJobFiltersPage, "&Filters"},
                                                    {schedule_ = new TJobSchedulePage, "&Schedule"},
                                                    {misc_ = BuildMisc(), "&Misc"}};
  const char* words[] = {"general", "policy", "filters", "schedule", "misc"};
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    pages[i].first->setProperty(kHelpWord, words[i]);
    pages_->addTab(pages[i].first, pages[i].second);
  }
  BuildButtons();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  // The group titles are saved before any padding, so PadGroupCaptions can pad the original text
  // afresh on each show.
  for (QGroupBox* group : {policy_->PolicyGroup(), policy_->DescriptionGroup(), schedule_->ScheduleGroup()})
    group->setProperty(kCaption, group->title());
  resize(600, 480);
  ApplyFont();
  RestoreSettings();
  // The lambda runs on every focus change anywhere in the application while the editor exists; the
  // destructor disconnects it first.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
  // The default pair editor asks at call time whether the chosen location is local, so a location
  // picked in the combo reaches it. SetupEditor reads both hooks: an empty EditFolderPair leaves
  // Add and Edit unset, and an empty EditFilter is passed on as an empty filter editor.
  EditFolderPair = [this](QWidget* parent, TJob& job, TFolderPair& pair, bool adding) {
    return palvero::EditFolderPair(parent, job, pair, adding, clientOptions_, ChosenLocationIsLocal());
  };
  EditFilter = palvero::EditFilter;
}

TFormJob::~TFormJob() {
  // The focus moves while the children go; the pages must not hear of it.
  disconnect(qApp, nullptr, this, nullptr);
  // options_ is freed when this body ends, before the base class deletes tree_. So settings are
  // saved while the header still exists, and the tree lets go of the option pages first.
  SaveSettings();
  // The option pages go before the tree does.
  tree_->Unload();
}

QWidget* TFormJob::BuildGeneral() {
  auto* page = new QWidget;
  name_ = new QLineEdit(page);
  name_->setObjectName("TntEditJobName");
  location_ = new QComboBox(page);
  location_->setObjectName("TntComboBoxLocation");
  folderModel_ = new TFolderListModel;
  folders_ = new TEntryListBox(folderModel_, page);
  folders_->View()->setObjectName("VirtualStringTreeFolders");
  twoLineLink_ = new QLabel(page);
  twoLineLink_->setObjectName("LabelTwoLine");
  twoLineLink_->setText(LinkText("Show source/target in two lines"));
  // Each click flips between one-line and two-line mode.
  connect(twoLineLink_, &QLabel::linkActivated, this, [this] { SetTwoLine(!TwoLine()); });

  auto* form = new QGridLayout;
  const std::pair<const char*, QWidget*> rows[] = {{"&Name", name_}, {"&Location", location_}};
  for (int row = 0; row < 2; ++row) {
    auto* label = new QLabel(rows[row].first, page);
    label->setBuddy(rows[row].second);
    form->addWidget(label, row, 0);
    form->addWidget(rows[row].second, row, 1);
  }
  auto* foldersLabel = new QLabel("Folde&rs", page);
  foldersLabel->setBuddy(folders_->View());
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(foldersLabel);
  layout->addWidget(folders_, 1);
  layout->addWidget(twoLineLink_, 0, Qt::AlignRight);
  return page;
}

QWidget* TFormJob::BuildMisc() {
  auto* page = new QWidget;
  tree_ = new TOptionTree(page);
  tree_->setObjectName("VirtualStringTreeMisc");
  auto* label = new QLabel("Misc Optio&ns", page);
  label->setBuddy(tree_);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  layout->addWidget(tree_, 1);
  return page;
}

// OK is the default button. Cancel and Help are not auto-default, so Enter never presses them.
void TFormJob::BuildButtons() {
  ok_ = new QPushButton("&OK", this);
  ok_->setDefault(true);
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setAutoDefault(false);
  help_ = new QPushButton(this);
  help_->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help_->setToolTip("Help");
  help_->setAutoDefault(false);
  // OK goes through accept and its checks. Cancel calls done directly and so bypasses reject(),
  // which would only end an in-place edit.
  connect(ok_, &QPushButton::clicked, this, &TFormJob::accept);
  // The button closes the editor even while a value is edited in place.
  connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(help_, &QPushButton::clicked, this, &TFormJob::ShowHelpOfPage);
  // F1 opens the same page help as the button.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setObjectName("HelpKey");
  connect(f1, &QShortcut::activated, this, &TFormJob::ShowHelpOfPage);
}

// ---- Settings -----------------------------------------------------------------------------

void TFormJob::ApplyFont() {
  // Besides the dialog, both list headers and the link label are given the font directly.
  const QFont font = ClientFont(clientOptions_);
  setFont(font);
  folders_->View()->header()->setFont(font);
  filters_->List().View()->header()->setFont(font);
  twoLineLink_->setFont(font);
}

void TFormJob::RestoreSettings() {
  QHeaderView* header = folders_->View()->header();
  for (int column = 0; column < TFolderListModel::kColumnCount; ++column) {
    const int n = column + 1;
    // Widths are never below 16 pixels. A width not yet saved defaults to 40 for the sub column
    // and 200 for every other column.
    header->resizeSection(
        column, std::max(16, RegReadInt(TRegRoot::User, kRegKeyPalvero, Numbered("FolderColWidth", n),
                                        column == TFolderListModel::kSub ? 40 : 200)));
    // Column 0 is never hidden; the other columns are visible unless saved as hidden.
    header->setSectionHidden(column, column != 0 && !RegReadBool(TRegRoot::User, kRegKeyPalvero,
                                                                 Numbered("FolderColVisible", n), true));
  }
  // Two-line mode is applied after the one-line widths are restored, so SetTwoLine folds the saved
  // target width into the source column.
  SetTwoLine(RegReadInt(TRegRoot::User, kRegKeyPalvero, kTwoLine, 0) == 1);
  tree_->RestoreColumnWidths();
}

void TFormJob::SaveSettings() const {
  const QHeaderView* header = folders_->View()->header();
  const bool twoLine = TwoLine();
  // Two-line mode hides the Target column and lends its width to the first:
  // what is kept is the user's own layout.
  SavePlacement(*this, kPlacement);
  // The mode is saved as 1 or 0; RestoreSettings treats only 1 as two-line.
  std::vector<TRegValue> values{{kTwoLine, twoLine ? 1 : 0}};
  for (int column = 0; column < TFolderListModel::kColumnCount; ++column) {
    int width = header->sectionSize(column);
    bool visible = !header->isSectionHidden(column);
    // In two-line mode the source width also holds the target's width, so that share is taken back
    // off. The target's remembered width and visibility are saved instead of its hidden state.
    // E.g. a 380-pixel source with a visible 180-pixel target is saved as 200 and 180.
    if (twoLine && column == TFolderListModel::kSource && targetVisible_) width -= targetWidth_;
    if (twoLine && column == TFolderListModel::kTarget) {
      width = targetWidth_;
      visible = targetVisible_;
    }
    values.push_back({Numbered("FolderColWidth", column + 1), std::max(16, width)});
    values.push_back({Numbered("FolderColVisible", column + 1), visible ? 1 : 0});
  }
  RegWriteValues(TRegRoot::User, kRegKeyPalvero, values);
  tree_->SaveColumnWidths();
}

// The model holds the mode; the header layout is kept in step with it by SetTwoLine.
bool TFormJob::TwoLine() const {
  return folderModel_->TwoLine();
}

void TFormJob::SetTwoLine(bool twoLine) {
  // Returning when nothing changes keeps targetWidth_ from being overwritten by the size of a
  // column that is already hidden.
  if (twoLine == TwoLine()) return;
  QHeaderView* header = folders_->View()->header();
  int sourceWidth = header->sectionSize(TFolderListModel::kSource);
  const int subWidth = header->sectionSize(TFolderListModel::kSub);
  const bool subHidden = header->isSectionHidden(TFolderListModel::kSub);
  // Switching on remembers the target column's size and visibility and, if it was visible, adds
  // its width to the source column. Switching off takes that width back off, with a 16-pixel
  // floor. E.g. source 200 and target 180 give 380, then 200 again.
  if (twoLine) {
    targetWidth_ = header->sectionSize(TFolderListModel::kTarget);
    targetVisible_ = !header->isSectionHidden(TFolderListModel::kTarget);
    if (targetVisible_) sourceWidth += targetWidth_;
  } else if (targetVisible_) {
    sourceWidth = std::max(16, sourceWidth - targetWidth_);
  }
  // The sub column's width and hidden state are read before the model changes and put back after
  // it.
  folderModel_->SetTwoLine(twoLine);
  header->resizeSection(TFolderListModel::kSource, sourceWidth);
  // A target width of 0, meaning one was never remembered, becomes 200.
  header->resizeSection(TFolderListModel::kTarget, targetWidth_ > 0 ? targetWidth_ : 200);
  header->resizeSection(TFolderListModel::kSub, subWidth);
  header->setSectionHidden(TFolderListModel::kSub, subHidden);
  // In two-line mode the target column is always hidden; in one-line mode it shows again only if
  // it was visible before.
  header->setSectionHidden(TFolderListModel::kTarget, twoLine || !targetVisible_);
  if (twoLine) folders_->View()->expandAll();
  twoLineLink_->setText(
      LinkText(twoLine ? "Show source/target in one line" : "Show source/target in two lines"));
}

// ---- Setup and store ----------------------------------------------------------------------

void TFormJob::SetupEditor(TJob& item, const TJob* reference, bool chooseLocation) {
  item_ = &item;
  // Cleared so that stored_ holds a location only after a successful accept.
  stored_.Clear();
  // The client font may have changed since the last use.
  ApplyFont();
  // reference_ marks the job being edited, or nothing for a new one. ValidateGeneral uses it so
  // the job may keep its own name.
  reference_ = reference != nullptr ? TJobItemMark(connections_, reference) : TJobItemMark();
  chooseLocation_ = chooseLocation;
  name_->setText(QString::fromStdString(item.Name));
  // The job's parent is seeded as the only known location and the combo is emptied. FillLocations
  // then finds no current index and keeps that parent chosen.
  locations_.assign(1, TJobItemMark(connections_, item.Parent));
  location_->clear();
  FillLocations();
  // Add and Edit need the pair editor.
  folders_->OnAdd = EditFolderPair ? std::function<void()>([this] { AddPair(); }) : nullptr;
  folders_->OnEdit = EditFolderPair ? std::function<void()>([this] { EditPair(); }) : nullptr;
  // The model shows the job's own pair list; done detaches it again.
  folderModel_->SetPairs(item.FolderPairs.get());
  if (TwoLine()) folders_->View()->expandAll();
  folders_->Select(0);
  policy_->Load(*item.Policy->Mode);
  // The filter editor is wrapped so the job name in item_ is refreshed before each filter edit.
  TJobFiltersPage::TEditFilter editFilter;
  if (EditFilter)
    editFilter = [this](QWidget* parent, TJob& job, const TFilter* filter, const std::string& folder) {
      TakeNameForPreview();
      return EditFilter(parent, job, filter, folder);
    };
  filters_->Load(item, std::move(editFilter), [this] { return folders_->Current(); });
  schedule_->Load(*item.Schedule);
  // The tree lets go of the previous job's options before options_ is replaced.
  tree_->Unload();
  // The option pages edit a copy held in options_; StoreEditor writes it back into item.Options.
  options_ = std::make_unique<TMiscData>();
  item.Options->FillProperties(*options_);
  tree_->Load(*options_);
}

void TFormJob::FillLocations() {
  const int current = location_->currentIndex();
  // The chosen mark is the combo's current entry, else the first one listed, else none.
  const TJobItemMark chosen = current >= 0 && current < static_cast<int>(locations_.size())
                                  ? locations_[current]
                              : locations_.empty() ? TJobItemMark()
                                                   : locations_.front();
  std::vector<TJobItemMark> fresh;
  // When location choice is off, the fresh list stays empty and only the chosen mark is added
  // below, which leaves a one-entry, disabled combo.
  if (chooseLocation_) {
    // The servers that are up and whose tree has arrived, each with its
    // folders depth first.
    std::function<void(const TJobLocation&)> add = [&](const TJobLocation& folder) {
      // Each folder is listed before its subfolders; jobs are skipped.
      fresh.emplace_back(connections_, &folder);
      for (const auto& child : folder.Items)
        if (!child->IsJob()) add(static_cast<const TJobLocation&>(*child));
    };
    // Only servers that are Connected and whose tree has arrived add folders.
    for (int i = 0; i < connections_.Count(); ++i) {
      const TConnectionEntry& entry = connections_.At(i);
      if (entry.State() == TConnectionState::Connected && entry.TreeReceived()) add(entry.Root());
    }
  }
  // The chosen location stays chosen even when it is gone (deleted, or
  // renamed under another path): OK then says so instead of putting the
  // job somewhere the user did not choose.
  auto select =
      std::find_if(fresh.begin(), fresh.end(), [&](const auto& mark) { return SameMark(mark, chosen); });
  // A chosen mark not found among the fresh ones is appended at the end and stays selected; an
  // empty chosen mark is never added.
  if (select == fresh.end() && !chosen.Empty()) select = fresh.insert(fresh.end(), chosen);
  // The index is -1 only when nothing at all is listed; a list without the chosen mark selects its
  // first entry.
  const int index =
      select == fresh.end() ? (fresh.empty() ? -1 : 0) : static_cast<int>(select - fresh.begin());
  // The list counts as unchanged when every mark matches the old one by name and path and the
  // combo still has as many entries.
  const bool same = fresh.size() == locations_.size() &&
                    location_->count() == static_cast<int>(fresh.size()) &&
                    std::equal(fresh.begin(), fresh.end(), locations_.begin(), SameMark);
  // The combo can be changed only while location choice is on.
  location_->setEnabled(chooseLocation_);
  // An unchanged list is left alone, so a change elsewhere in the tree does
  // not close the list under the user's mouse.
  if (same && current == index) return;
  // Otherwise the combo is refilled and the chosen entry is selected again.
  locations_ = std::move(fresh);
  location_->clear();
  for (const TJobItemMark& mark : locations_) location_->addItem(LocationText(mark));
  location_->setCurrentIndex(index);
}

// Every structural or data change of `tree` only asks for a refill; see QueueFillLocations.
void TFormJob::FollowTree(const QAbstractItemModel& tree) {
  const auto changed = [this] { QueueFillLocations(); };
  connect(&tree, &QAbstractItemModel::rowsInserted, this, changed);
  connect(&tree, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(&tree, &QAbstractItemModel::modelReset, this, changed);
  // A renamed folder's row only changes its data.
  connect(&tree, &QAbstractItemModel::dataChanged, this, changed);
}

void TFormJob::QueueFillLocations() {
  // Queued: the tree announces rows before the mirror has finished the
  // change; the list is made from the tree as the change leaves it, once
  // for a burst of changes.
  if (fillQueued_ || item_ == nullptr) return;
  // The flag drops when the queued call runs. item_ is tested again there because done may have
  // run in between.
  fillQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fillQueued_ = false;
        if (item_ != nullptr) FillLocations();
      },
      Qt::QueuedConnection);
}

// The name is stored cleaned. The parent changes only when the chosen location still resolves to a
// folder on a connected server.
void TFormJob::StoreEditor(TJob& item) {
  item.Name = CleanName(name_->text()).toStdString();
  if (TJobLocation* location = ChosenLocation()) item.Parent = location;
  item.Policy->Mode = policy_->Store();
  schedule_->Store(*item.Schedule);
  // options_ is null once done has run.
  if (options_) item.Options->ReadProperties(*options_);
}

// Null when no entry is chosen, its server is missing or not Connected, or its path no longer
// names a folder.
TJobLocation* TFormJob::ChosenLocation() const {
  const int index = location_->currentIndex();
  if (index < 0 || index >= static_cast<int>(locations_.size())) return nullptr;
  const TJobItemMark& mark = locations_[index];
  const TConnectionEntry* entry = mark.GetConnection(connections_);
  if (entry == nullptr || entry->State() != TConnectionState::Connected) return nullptr;
  TJobItem* item = mark.GetItem(connections_);
  return item != nullptr && !item->IsJob() ? static_cast<TJobLocation*>(item) : nullptr;
}

// False when nothing is chosen or its connection entry is missing.
bool TFormJob::ChosenLocationIsLocal() const {
  const int index = location_->currentIndex();
  if (index < 0 || index >= static_cast<int>(locations_.size())) return false;
  const TConnectionEntry* entry = locations_[index].GetConnection(connections_);
  return entry != nullptr && entry->IsLocal();
}

// Gives the chosen entry's path even when the folder is gone, for use in error texts.
QString TFormJob::ChosenLocationPath() const {
  const int index = location_->currentIndex();
  return index < 0 || index >= static_cast<int>(locations_.size())
             ? QString()
             : QString::fromStdString(locations_[index].TreePath());
}

// ---- Checks ------------------------------------------------------------------------------------

QString TFormJob::CleanName(const QString& text) {
  // E.g. "  a/b?  " becomes "a_b_": trimmed first, then each of the nine listed characters
  // replaced.
  QString name = text.trimmed();
  for (QChar& c : name)
    if (QString("\\/:*?\"<>|").contains(c)) c = '_';
  return name;
}

// Switches to the page with the problem and focuses the field before the warning box opens.
void TFormJob::FailOn(QWidget* page, QWidget* focus, const QString& text) {
  pages_->setCurrentWidget(page);
  if (focus != nullptr) focus->setFocus();
  ShowWarning(this, text);
}

bool TFormJob::ValidateGeneral() {
  const QString name = CleanName(name_->text());
  // The cleaned name is written back, so the field shows what will be stored.
  name_->setText(name);
  if (name.isEmpty()) {
    FailOn(general_, name_, "Job name could not be empty");
    return false;
  }
  // The server refuses such names without a word; say so here.
  if (!IsValidItemName(name.toStdString())) {
    FailOn(general_, name_, QString("Job name \"%1\" is not allowed").arg(name));
    return false;
  }
  const TJobLocation* location = ChosenLocation();
  if (location == nullptr) {
    FailOn(general_, location_, QString("Folder \"%1\" no longer exists").arg(ChosenLocationPath()));
    // The list is refilled from the current servers; FillLocations keeps the missing entry chosen.
    FillLocations();
    return false;
  }
  // A folder of that name takes it as surely as a job: both are files of
  // the same directory on the server.
  const TJobItem* sibling = location->FindChild(name.toStdString());
  // A sibling that is the edited job itself passes, so a job can keep its own name.
  if (sibling != nullptr && !reference_.Matches(connections_, sibling)) {
    FailOn(general_, name_,
           QString("Job name \"%1\" already exists in folder \"%2\"")
               .arg(name, QString::fromStdString(location->GetTreePath())));
    return false;
  }
  return true;
}

// Reads the options from item_, so it must follow StoreEditor, which wrote the edited options
// there.
bool TFormJob::ValidateOptions() {
  const QString problem = OptionsProblem(*item_);
  if (problem.isEmpty()) return true;
  FailOn(misc_, tree_, problem);
  return false;
}

// Checks the log file, the deletion folder, the pre-sync and post-sync steps and then reporting,
// in that order. Returns the first problem as text, or an empty string when all pass; `expanded`
// and `failed` are scratch outputs whose values are ignored.
QString TFormJob::OptionsProblem(const TJob& job) {
  const TJobOptions& options = *job.Options;
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  std::string expanded;
  std::string failed;
  const auto& log = options.GetGroup<TLogOption>();
  if (log.Enabled() && !job.ExpandVariables(log.File(), expanded))
    return QString("Could not parse log file: %1").arg(text(log.File()));
  const auto& deletion = options.GetGroup<TDeletionOption>();
  // When a deletion folder is used, it must be non-blank after trimming and must expand.
  if (deletion.UsesDeletionFolder()) {
    if (QString::fromStdString(deletion.Folder).trimmed().isEmpty())
      return "Deletion Folder could not be empty";
    if (!job.ExpandVariables(deletion.Folder, expanded))
      return QString("Could not parse deletion folder: %1").arg(text(deletion.Folder));
  }
  // Commands are checked by the rule the run expands them with, which
  // leaves a shell's redirections alone.
  const auto& processes = options.GetGroup<TProcessOption>();
  const std::pair<const char*, const TProcess*> steps[] = {{"pre-sync", &processes.PreProcess()},
                                                           {"post-sync", &processes.PostProcess()}};
  // Disabled steps are skipped; an enabled step needs both its command and its working directory
  // to expand.
  for (const auto& [name, step] : steps) {
    const TProcess& process = *step;
    if (!process.Enabled()) continue;
    if (!job.ExpandProcessText(process.CommandLine(), expanded, failed))
      return QString("Could not parse %1 command: %2").arg(name, text(process.CommandLine()));
    if (!job.ExpandProcessText(process.WorkingDirectory, expanded, failed))
      return QString("Could not parse %1 working directory: %2").arg(name, text(process.WorkingDirectory));
  }
  const auto& reporting = options.GetGroup<TReportingOption>();
  // Recipients and sender are required only while reporting is enabled.
  if (reporting.Enabled && reporting.Recipients.empty())
    return "E-Mail Reporting: Recipients could not be empty";
  if (reporting.Enabled && reporting.Sender.empty()) return "E-Mail Reporting: Sender could not be empty";
  return {};
}

void TFormJob::accept() {
  // Does nothing once done has run.
  if (item_ == nullptr) return;
  // A value typed but not yet confirmed is what the user sees: it counts.
  tree_->FinishEditing();
  // The checks stop at the first failure, and the dialog stays open for a correction.
  if (!ValidateGeneral()) return;
  StoreEditor(*item_);
  if (!ValidateOptions()) return;
  // The index is in range here: ValidateGeneral passes only when ChosenLocation is non-null, and
  // that requires a current index inside locations_.
  stored_ = locations_[static_cast<std::size_t>(location_->currentIndex())];
  QDialog::accept();
}

void TFormJob::reject() {
  // With an in-place edit open, Escape only cancels that edit and the dialog stays.
  if (tree_->CancelEditing()) return;
  QDialog::reject();
}

void TFormJob::done(int result) {
  // Whatever button ends it, the editor forgets the job and its lists; the
  // tree lets go of the option pages before they are freed.
  folderModel_->SetPairs(nullptr);
  filters_->Unload();
  tree_->Unload();
  options_.reset();
  // A null item_ is the closed state that accept, AddPair, EditPair and the queued lambdas check
  // for.
  item_ = nullptr;
  reference_.Clear();
  QDialog::done(result);
}

// ---- Connection loss ----------------------------------------------------------------------------

void TFormJob::ConnectionLost(const QString& displayName) {
  // Queued: the loss is learnt inside the connection's event, and the
  // dialogs to end may have their exec() below it on the stack.
  QMetaObject::invokeMethod(
      this,
      [this, displayName] {
        // The queued call may run after the editor has closed or been hidden; it then does
        // nothing.
        if (item_ == nullptr || !isVisible()) return;
        const int index = location_->currentIndex();
        // Only the loss of the chosen location's server ends the editor; any other loss just
        // refreshes the list.
        const bool chosen = index >= 0 && index < static_cast<int>(locations_.size()) &&
                            locations_[index].ConnectionName() == displayName.toStdString();
        if (!chosen) {
          FillLocations();
          return;
        }
        ShowError(this, QString("Connection to server \"%1\" was lost").arg(displayName));
        CloseNestedDialogs();
        // item_ is tested again because the editor may have been closed while the error box was
        // open.
        if (item_ != nullptr) done(QDialog::Rejected);
      },
      Qt::QueuedConnection);
}

void TFormJob::CloseNestedDialogs() {
  // Every dialog opened from the editor (the pair or filter editor, a box
  // or a file dialog of theirs) is modal above it. Each ends with Cancel,
  // the innermost first; none is freed, so each exec() returns in turn
  // once this event is over and its caller sees the Cancel.
  QWidget* last = nullptr;
  // The loop stops when there is no modal widget, or the modal is the editor itself, the same one
  // as last round, not a QDialog, or a dialog that contains the editor.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (modal == this || modal == last || dialog == nullptr || modal->isAncestorOf(this)) break;
    last = modal;
    dialog->done(QDialog::Rejected);
  }
}

// ---- Folder list ---------------------------------------------------------------------------------

void TFormJob::TakeNameForPreview() {
  // The pair and filter editors expand placeholders such as <JobName> with
  // the name as it will be stored.
  item_->Name = CleanName(name_->text()).toStdString();
}

void TFormJob::AddPair() {
  if (item_ == nullptr) return;
  auto pair = std::make_unique<TFolderPair>();
  // A new pair starts as a copy of the selected pair, set to enabled, or as a blank pair when
  // nothing is selected.
  if (const TFolderPair* selected = folderModel_->PairOf(folders_->View()->currentIndex())) {
    pair->Assign(*selected);
    pair->Enabled = true;
  }
  TakeNameForPreview();
  // The editor may have ended under the nested dialog (a lost connection).
  if (!EditFolderPair(this, *item_, *pair, true) || item_ == nullptr) return;
  // The model wraps the insertion so its views learn of the new row, which is then selected as the
  // last one.
  folderModel_->AppendEntry([&] { item_->FolderPairs->Add(std::move(pair)); });
  if (TwoLine()) folders_->View()->expandAll();
  folders_->Select(folderModel_->rowCount() - 1);
}

void TFormJob::EditPair() {
  const int row = folders_->Current();
  // Current() is -1 when no pair is selected.
  if (item_ == nullptr || row < 0) return;
  TakeNameForPreview();
  TFolderPair& pair = *item_->FolderPairs->Pairs.At(row);
  if (!EditFolderPair(this, *item_, pair, false) || item_ == nullptr) return;
  // The row is refreshed only after a confirmed edit.
  folderModel_->EntryChanged(row);
}

// ---- Window ----------------------------------------------------------------------------------------

void TFormJob::showEvent(QShowEvent* event) {
  // The placement is restored only on the first show; later shows keep wherever the dialog was
  // left.
  if (!placed_) {
    placed_ = true;
    RestorePlacement(*this, kPlacement);
  }
  // Captions are padded on every show, to fit the font that SetupEditor may have changed.
  PadGroupCaptions();
  // Every show opens on the General tab with the name field focused.
  pages_->setCurrentWidget(general_);
  name_->setFocus();
  QDialog::showEvent(event);
}

void TFormJob::PadGroupCaptions() {
  // Room for the icon at the start of the caption: the fewest blanks wider
  // than 20 pixels, in the font the caption shows in now.
  const std::pair<QGroupBox*, int> groups[] = {{policy_->PolicyGroup(), kFolderPairImage},
                                               {policy_->DescriptionGroup(), kInfoImage},
                                               {schedule_->ScheduleGroup(), kScheduledJobImage}};
  for (const auto& [group, image] : groups) {
    const QFontMetrics metrics(group->font());
    // E.g. with 4-pixel blanks, 5 give 20 pixels, which is not wider than 20, so 6 (24 pixels) are
    // used; at most 30 blanks.
    int blanks = 1;
    while (blanks < 30 && metrics.horizontalAdvance(QString(blanks, ' ')) <= 20) ++blanks;
    group->setTitle(QString(blanks, ' ') + group->property(kCaption).toString());
    // The icon label is created once per group and reused on later shows.
    auto* icon = group->findChild<QLabel*>("CaptionIcon", Qt::FindDirectChildrenOnly);
    if (icon == nullptr) {
      icon = new QLabel(group);
      icon->setObjectName("CaptionIcon");
      icon->setPixmap(ImageIcon(image).pixmap(16, 16));
    }
    // The style's label rectangle for the padded title places the 16-pixel icon 2 pixels in from
    // the label's start, centred on it vertically. raise keeps the icon above the frame.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect label =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    icon->setGeometry(label.left() + 2, label.center().y() - 8, 16, 16);
    icon->raise();
  }
}

void TFormJob::FocusChanged(QWidget* now) {
  // Enter in a list edits its entry; elsewhere it is OK.
  ok_->setDefault(now != folders_->View() && now != filters_->List().View());
}

// E.g. the Filters tab opens "properties_filters.htm". When OnHelp is set, it takes the topic
// instead of the help window.
void TFormJob::ShowHelpOfPage() {
  const QString topic =
      QString("properties_%1.htm").arg(pages_->currentWidget()->property(kHelpWord).toString());
  if (OnHelp) {
    OnHelp(topic);
    return;
  }
  QString error;
  if (!ShowHelp(this, topic, &error)) ShowError(this, error);
}

}  // namespace palvero
