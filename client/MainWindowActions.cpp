// The job actions in the main window: the selection as the actions see it,
// their availability, and the commands that run them - with the questions
// they ask, the clipboard, and the export of jobs to files.
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/ClientContext.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "clientcore/JobActions.h"
#include "clientcore/JobImport.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/XmlHandler.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

// The commands that are one action each, and what the window adds.
enum class TGlue { None, StatisticsTab, DeselectChildren };

// One row of the table below: the key of the action in actions_, the job action it runs, and the
// step the window adds after running it.
struct TActionCommand {
  const char* Key;
  TJobActionKind Kind;
  TGlue Glue;
};

// Each command is wired in BuildJobActions and enabled in UpdateJobActions from this one table.
// The tray's TrayPauseAll and TrayStopAll share the kinds of PauseAll and StopAll, so both the
// tray and the Run menu run the same job action.
constexpr TActionCommand kActionCommands[] = {
    {"Run", TJobActionKind::Run, TGlue::StatisticsTab},
    {"Simulate", TJobActionKind::Simulate, TGlue::StatisticsTab},
    {"AutoRun", TJobActionKind::AutoRun, TGlue::StatisticsTab},
    {"Pause", TJobActionKind::Pause, TGlue::None},
    {"Stop", TJobActionKind::Stop, TGlue::None},
    {"PauseAll", TJobActionKind::PauseAll, TGlue::None},
    {"StopAll", TJobActionKind::StopAll, TGlue::None},
    {"TrayPauseAll", TJobActionKind::PauseAll, TGlue::None},
    {"TrayStopAll", TJobActionKind::StopAll, TGlue::None},
    {"Enable", TJobActionKind::Enable, TGlue::DeselectChildren},
    {"Disable", TJobActionKind::Disable, TGlue::DeselectChildren},
    {"Postpone", TJobActionKind::Postpone, TGlue::DeselectChildren},
    {"BringForward", TJobActionKind::BringForward, TGlue::DeselectChildren},
    {"Connect", TJobActionKind::Connect, TGlue::None},
    {"Disconnect", TJobActionKind::Disconnect, TGlue::None},
};

// The commands with more to them than one action; their availability.
constexpr std::pair<const char*, TJobActionKind> kOwnCommands[] = {
    {"Delete", TJobActionKind::Delete}, {"Copy", TJobActionKind::Copy},
    {"Cut", TJobActionKind::Cut},       {"RemoveConnection", TJobActionKind::RemoveConnection},
    {"Export", TJobActionKind::Export},
};

// Rows of the view in the order the tree shows them: by the row numbers
// from the top.
std::vector<int> TreeOrderKey(QModelIndex index) {
  // Row numbers are collected from the row up to the top and then reversed. For example, child 0
  // of top row 1 gives {1, 0}. Vectors compare element by element, so {0, 5} < {1} < {1, 0} < {2}.
  // A parent sorts just before its children, which is the order the tree shows.
  std::vector<int> key;
  for (; index.isValid(); index = index.parent()) key.push_back(index.row());
  std::reverse(key.begin(), key.end());
  return key;
}

}  // namespace

// Needs the QActions from BuildActions and the model, since each key is found through Action and
// the ghost hook is set on model_. The clipboard and the move tracker are created first because
// the hooks below read them.
void TMainWindow::BuildJobActions() {
  clipboard_ = std::make_unique<TCopyManager>();
  moves_ = std::make_unique<TMoveTracker>(context_.Connections);
  // A failed move is reported with QueueBox, so the warning opens after the current connection
  // event has returned rather than inside it.
  moves_->OnFailed = [this](const std::string& name) {
    QueueBox(TBoxKind::Warning,
             QString("Could not move \"%1\"; it was left where it was.").arg(QString::fromStdString(name)));
  };
  // Items the clipboard holds as cut are drawn ghosted. CopyCommand and PasteCommand repaint the
  // viewport so the look follows the clipboard.
  model_->IsGhosted = [this](const TJobItem& item) {
    return clipboard_->IsCutItem(context_.Connections, &item);
  };
  for (const TActionCommand& command : kActionCommands) {
    // Kind and glue are captured by value for each table row. Only StatisticsTab turns on the tab
    // switch, and only DeselectChildren turns on the deselection.
    connect(Action(command.Key), &QAction::triggered, this, [this, kind = command.Kind, glue = command.Glue] {
      RunJobAction(kind, glue == TGlue::StatisticsTab, glue == TGlue::DeselectChildren);
    });
  }
  connect(Action("Delete"), &QAction::triggered, this, &TMainWindow::DeleteCommand);
  connect(Action("Copy"), &QAction::triggered, this, [this] { CopyCommand(false); });
  connect(Action("Cut"), &QAction::triggered, this, [this] { CopyCommand(true); });
  connect(Action("Paste"), &QAction::triggered, this, &TMainWindow::PasteCommand);
  connect(Action("RemoveConnection"), &QAction::triggered, this, &TMainWindow::RemoveConnectionCommand);
  connect(Action("Export"), &QAction::triggered, this, &TMainWindow::ExportCommand);
  connect(Action("NewFolder"), &QAction::triggered, this, &TMainWindow::NewFolderCommand);
  connect(Action("Import"), &QAction::triggered, this, &TMainWindow::ImportCommand);
}

// selectedRows returns one index per fully selected row, in the order the rows were selected. Rows
// whose source index maps to no item are dropped. The rest are sorted by their proxy path, so the
// result follows the view's sort and not the model's.
std::vector<TJobItem*> TMainWindow::SelectedItems() const {
  QModelIndexList rows = tree_->selectionModel()->selectedRows();
  std::vector<std::pair<std::vector<int>, TJobItem*>> ordered;
  for (const QModelIndex& row : rows)
    if (TJobItem* item = model_->ItemOf(proxy_->mapToSource(row)))
      ordered.emplace_back(TreeOrderKey(row), item);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TJobItem*> items;
  for (auto& [key, item] : ordered) items.push_back(item);
  return items;
}

// Built anew on every call, so it reflects the selection and the clipboard at that moment. The
// RemoveConnection hook lets the job action remove the model's row for an entry, by that entry's
// index in the connection list.
TActionTree TMainWindow::ActionTree() const {
  TActionTree tree(context_.Connections, *clipboard_);
  tree.Selected = SelectedItems();
  tree.Single = SelectedItem();
  tree.Moves = moves_.get();
  tree.RemoveConnection = [this](TConnectionEntry& entry) {
    model_->RemoveConnection(context_.Connections.IndexOf(&entry));
  };
  return tree;
}

// Paste needs both clipboard content and the action's own check. New Folder needs exactly one
// selected item that is a folder or connection root on a connected server. Import needs only some
// target folder, which can be found even with nothing selected.
void TMainWindow::UpdateJobActions() {
  const TActionTree tree = ActionTree();
  for (const TActionCommand& command : kActionCommands)
    Action(command.Key)->setEnabled(JobAction(command.Kind).CanExecute(tree));
  for (const auto& [key, kind] : kOwnCommands) Action(key)->setEnabled(JobAction(kind).CanExecute(tree));
  Action("Paste")->setEnabled(clipboard_->HasContent && JobAction(TJobActionKind::Paste).CanExecute(tree));
  const TJobItem* single = tree.Single;
  Action("NewFolder")->setEnabled(single != nullptr && !single->IsJob() && IsConnected(single));
  Action("Import")->setEnabled(TargetFolder() != nullptr);
}

// Looks up the connection whose tree holds the item. An item on no connection, or on one in any
// state but Connected, counts as not connected.
bool TMainWindow::IsConnected(const TJobItem* item) const {
  const TConnectionEntry* entry = context_.Connections.FindByRoot(item);
  return entry != nullptr && entry->State() == TConnectionState::Connected;
}

// Goes by the focused row rather than the selection. siblingAtColumn(0) maps the row, since the
// focus may sit in any column and the model's items are looked up by column 0.
TJobLocation* TMainWindow::TargetFolder() const {
  const QModelIndex current = tree_->currentIndex();
  TJobItem* item =
      current.isValid() ? model_->ItemOf(proxy_->mapToSource(current.siblingAtColumn(0))) : nullptr;
  if (item != nullptr && IsConnected(item))
    return item->IsJob() ? item->Parent : static_cast<TJobLocation*>(item);
  // No focused node on a connected server: the local server, else the
  // first one connected.
  TConnectionEntry* local = context_.Connections.FindLocal();
  // The local server's root wins over any other connected server, even when that one is listed
  // first.
  if (local != nullptr && local->State() == TConnectionState::Connected) return &local->Root();
  TConnectionEntry* connected = context_.Connections.FindConnected();
  return connected != nullptr ? &connected->Root() : nullptr;
}

// The check is repeated because a shortcut can fire after the state has changed since the last
// UpdateActions. Afterwards UpdateActions brings every command's availability up to date with the
// result.
void TMainWindow::RunJobAction(TJobActionKind kind, bool statisticsTab, bool deselectChildren) {
  TActionTree tree = ActionTree();
  if (!JobAction(kind).CanExecute(tree)) return;
  JobAction(kind).Execute(tree);
  if (statisticsTab) ShowInfoTab(TInfoTab::Statistics);
  if (deselectChildren) DeselectChildSelected();
  UpdateActions();
}

// Each item that ChildSelected returns for the current selection is mapped back through the proxy,
// and its whole row is deselected.
void TMainWindow::DeselectChildSelected() {
  for (const TJobItem* item : ChildSelected(SelectedItems())) {
    const QModelIndex index = proxy_->mapFromSource(model_->IndexOf(item));
    tree_->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
}

// The first check avoids asking the question at all when nothing can be deleted. ShowBox runs a
// modal loop, during which connection events can change the tree.
void TMainWindow::DeleteCommand() {
  if (!JobAction(TJobActionKind::Delete).CanExecute(ActionTree())) return;
  if (ShowBox(this, TBoxKind::Question, "Do you really want to delete the selected job(s) or folder(s)?",
              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  // The tree may have changed while the question was open: what is
  // selected now is what goes, and only when it still may.
  TActionTree tree = ActionTree();
  if (!JobAction(TJobActionKind::Delete).CanExecute(tree)) return;
  JobAction(TJobActionKind::Delete).Execute(tree);
  // The deleted rows' selection is let go here, and the availability of the commands is then
  // recomputed from an empty selection.
  tree_->clearSelection();
  UpdateActions();
}

// Same order of steps as DeleteCommand: check, ask, build a fresh tree, check again, then act.
void TMainWindow::RemoveConnectionCommand() {
  if (!JobAction(TJobActionKind::RemoveConnection).CanExecute(ActionTree())) return;
  if (ShowBox(this, TBoxKind::Question,
              "Do you really want to remove the connection(s) for the selected item(s)?",
              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  TActionTree tree = ActionTree();
  if (!JobAction(TJobActionKind::RemoveConnection).CanExecute(tree)) return;
  // The selection lets go of the rows before any of them goes.
  tree_->clearSelection();
  JobAction(TJobActionKind::RemoveConnection).Execute(tree);
  // The removal stands even when saving fails; the user is only told that the list on disk is
  // behind.
  if (!context_.Connections.Save()) ShowError(this, "The connections could not be saved.");
  UpdateActions();
}

// The clipboard is emptied and its mode set before Execute runs, so the action fills a fresh
// clipboard whose cut flag is already right for the ghosting hook.
void TMainWindow::CopyCommand(bool cut) {
  TActionTree tree = ActionTree();
  const TJobAction& action = JobAction(cut ? TJobActionKind::Cut : TJobActionKind::Copy);
  if (!action.CanExecute(tree)) return;
  clipboard_->Clear();
  clipboard_->IsCut = cut;
  clipboard_->HasContent = true;
  action.Execute(tree);
  DeselectChildSelected();
  // Repaints so rows that just became cut, or stopped being cut, show their new look at once.
  tree_->viewport()->update();
  UpdateActions();
}

// Without content nothing is checked at all. Paste is also disabled in UpdateJobActions in that
// case, so this test covers a shortcut that fires before the next update.
void TMainWindow::PasteCommand() {
  if (!clipboard_->HasContent) return;
  TActionTree tree = ActionTree();
  if (!JobAction(TJobActionKind::Paste).CanExecute(tree)) return;
  JobAction(TJobActionKind::Paste).Execute(tree);
  // A cut pastes once; a copy as often as asked.
  if (clipboard_->IsCut) clipboard_->Clear();
  tree_->clearSelection();
  tree_->viewport()->update();
  UpdateActions();
}

// dynamic_cast gives null both for a job and for no selection, and then nothing is sent.
void TMainWindow::NewFolderCommand() {
  auto* folder = dynamic_cast<TJobLocation*>(SelectedItem());
  TConnectionEntry* entry = context_.Connections.FindByRoot(folder);
  if (folder == nullptr || entry == nullptr || entry->State() != TConnectionState::Connected) return;
  // Not added here: the server's "AddFolder" adds it, and the node is then
  // selected with its name open for editing.
  TJobLocation created(folder->NewFolderName());
  created.Parent = folder;
  if (!entry->Client().SendCommandObject(words::kAddFolder, created.GetTreePath(), created)) return;
  // The mark is set only when the send succeeded. It keeps the folder by connection and path, so
  // it outlives the local object that goes when this returns.
  newFolderMark_.SetItem(context_.Connections, &created);
  tree_->clearSelection();
}

void TMainWindow::ImportCommand() {
  // The target is held as a mark, since the file dialog's loop lets the tree change under it. An
  // empty mark means no connected server has a folder to import into.
  const TJobItemMark target(context_.Connections, TargetFolder());
  if (target.Empty()) return;
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(
      {"Palvero 3 job file (*.pvj)", "Palvero 1.x/2.x job file (*.ini *.pvx)", "All files (*)"});
  if (dialog.exec() != QDialog::Accepted) return;
  TImportResult result;
  // Each chosen file adds to the one result. Its jobs go to Jobs, and what could not be read goes
  // to Skipped, one line per file or job.
  for (const QString& file : dialog.selectedFiles()) ReadImportFile(file.toStdString(), result);
  // The folder is found again: the tree may have changed while the dialog
  // was open.
  auto* folder = dynamic_cast<TJobLocation*>(target.GetItem(context_.Connections));
  TConnectionEntry* entry = target.GetConnection(context_.Connections);
  if (folder == nullptr || entry == nullptr || entry->State() != TConnectionState::Connected) {
    ShowWarning(this, QString("The folder \"%1\" is gone; nothing was imported.")
                          .arg(QString::fromStdString(target.TreePath())));
    return;
  }
  for (const std::unique_ptr<TJob>& job : result.Jobs) {
    // The Parent is set so GetTreePath gives the job's path under the chosen folder. A send that
    // fails is not reported, and the loop goes on to the next job.
    job->Parent = folder;
    entry->Client().SendCommandObject(words::kAddJob, job->GetTreePath(), *job);
  }
  if (!result.Skipped.empty()) {
    QString text = "These files or jobs were not imported:";
    for (const std::string& line : result.Skipped) text += "\n" + QString::fromStdString(line);
    ShowWarning(this, text);
  }
}

// Each job by its mark: the dialogs let the tree change under them.
void TMainWindow::ExportCommand() {
  // The items are turned into marks before any dialog opens. The loop finds each job again and
  // skips one that has gone or is no longer a job.
  TActionTree tree = ActionTree();
  const TJobAction& action = JobAction(TJobActionKind::Export);
  std::vector<TJobItemMark> jobs;
  for (TJobItem* item : action.GetItems(tree))
    if (action.Accepts(item, tree)) jobs.emplace_back(context_.Connections, item);
  for (const TJobItemMark& mark : jobs) {
    const TJobItem* item = mark.GetItem(context_.Connections);
    if (item == nullptr || !item->IsJob()) continue;
    // A false result ends the export of the remaining jobs. A true one, including "No" to
    // overwriting, goes on to the next.
    if (!ExportJob(mark, QString::fromStdString(item->Name))) break;
  }
}

// Returns false to stop the whole export: the dialog was cancelled, the overwrite question was
// cancelled, or the write failed. It returns true to go on: the job was written, skipped by "No",
// or gone. For example, with three jobs and "No" for the second, the third's dialog still opens.
bool TMainWindow::ExportJob(const TJobItemMark& mark, const QString& name) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"Palvero 3 job file (*.pvj)", "All files (*)"});
  dialog.setDefaultSuffix("pvj");
  // The question below is the only one about an existing file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(name);
  // Accepted with no file counts the same as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString path = dialog.selectedFiles().first();
  if (QFileInfo::exists(path)) {
    const auto answer =
        ShowBox(this, TBoxKind::Question, QString("Job file already exists: %1.\nOverwrite it?").arg(path),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return false;
    if (answer != QMessageBox::Yes) return true;
  }
  // The job is looked up only after both dialogs have closed, since either could have let it go.
  const auto* job = dynamic_cast<const TJob*>(mark.GetItem(context_.Connections));
  if (job == nullptr) {
    ShowWarning(this, QString("The job \"%1\" is gone; it was not exported.").arg(name));
    return true;
  }
  // The copy is disabled before saving, so the file holds a disabled job while the job in the tree
  // keeps its state.
  std::unique_ptr<TJob> copy = Clone(job);
  copy->Disable();
  if (!TXmlHandler::SaveJobToFile(*copy, path.toStdString())) {
    // errno is read right after the failed save, before other calls can change it.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ShowError(this, QString("Could not write the job file: %1").arg(path + ": " + why));
    return false;
  }
  return true;
}

}  // namespace palvero
