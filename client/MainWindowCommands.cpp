// The main window's commands: actions from the catalogue, the menus, the
// toolbar and its text modes, the header and context menus, availability,
// and the commands built so far.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "client/ClientContext.h"
#include "client/Commands.h"
#include "client/ConnectionDialog.h"
#include "client/HelpViewer.h"
#include "client/Images.h"
#include "client/JobForm.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeDelegate.h"
#include "client/JobTreeModel.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "model/CommonFunc.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "net/ProtocolWords.h"

namespace palvero {

// Shortcuts of toolbar buttons that mean something else inside the name editor.
static constexpr const char* kEditorShortcutCommands[] = {"Properties", "Delete", "Copy", "Cut", "Paste"};

// Alt+P, Alt+S and Alt+M: the mnemonics of the three information tabs.
static bool IsTabMnemonic(const char* shortcut) {
  // Only these three exact strings count. Any other shortcut, including an empty one, is not a tab
  // mnemonic.
  const std::string_view text = shortcut;
  return text == "Alt+P" || text == "Alt+S" || text == "Alt+M";
}

// Returns null for a key not in actions_. Callers that use -> on the result rely on the key having
// been added by BuildActions.
QAction* TMainWindow::Action(const char* key) const {
  const auto found = actions_.find(key);
  return found == actions_.end() ? nullptr : found->second;
}

// Null for a name never built by BuildMenu. Context and Tray exist only after BuildMenus.
QMenu* TMainWindow::Menu(const char* key) const {
  const auto found = menus_.find(key);
  return found == menus_.end() ? nullptr : found->second;
}

// One QAction per catalogue entry, keyed by its Key. addAction puts each one on the window, so its
// window shortcut works even when it sits in no visible menu or toolbar.
void TMainWindow::BuildActions() {
  for (const TCommandSpec& command : CommandCatalogue()) {
    auto* action = new QAction(command.Caption, this);
    action->setObjectName(command.Key);
    if (IsTabMnemonic(command.Shortcut)) {
      // The tab captions' own mnemonics own these keys; the menu shows them.
      action->setText(QString("%1\t%2").arg(command.Caption, command.Shortcut));
    } else if (*command.Shortcut != '\0') {
      action->setShortcut(QKeySequence(command.Shortcut));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setStatusTip(command.Description);
    action->setIcon(CommandIcon(command.ToolbarText));
    // The icon text is what the toolbar shows under or beside the icon. It falls back to the menu
    // caption when the command has no toolbar text.
    action->setIconText(*command.ToolbarText != '\0' ? command.ToolbarText : command.Caption);
    // Everything waits for its command to be wired.
    action->setEnabled(false);
    addAction(action);
    actions_[command.Key] = action;
  }
  // These four show a check mark. UpdateActions sets the marks from the current tab and the status
  // bar's visibility.
  for (const char* key : {"PropertiesPanel", "StatisticsPanel", "MessagesPanel", "StatusBar"})
    Action(key)->setCheckable(true);
  // The group makes the three text modes exclusive: checking one clears the others.
  textModes_ = new QActionGroup(this);
  for (const char* key : {"NoText", "AllText", "SelectiveText"}) {
    Action(key)->setCheckable(true);
    textModes_->addAction(Action(key));
  }
  // The tray menu names two of the Run commands differently.
  for (const auto& [key, caption] :
       {std::pair{"TrayPauseAll", "&Pause All"}, std::pair{"TrayStopAll", "&Stop All"}}) {
    // These are kept in actions_ but not added to the window. They carry no shortcut, so they act
    // only from the tray menu, under captions of their own.
    auto* action = new QAction(caption, this);
    action->setObjectName(key);
    action->setEnabled(false);
    actions_[key] = action;
  }
}

// Menu items follow a small grammar. "|" is a separator. A name starting with "@" is a submenu,
// built recursively. Anything else is an action key. In the Tray menu, PauseAll and StopAll are
// swapped for the tray's own actions.
void TMainWindow::FillMenu(QMenu* menu, const char* name) {
  const TMenuSpec* spec = FindMenu(name);
  for (const char* item : spec->Items) {
    if (item[0] == '|') {
      menu->addSeparator();
    } else if (item[0] == '@') {
      menu->addMenu(BuildMenu(item + 1, menu));
    } else if (std::string_view(name) == "Tray" &&
               (std::string_view(item) == "PauseAll" || std::string_view(item) == "StopAll")) {
      menu->addAction(Action(std::string_view(item) == "PauseAll" ? "TrayPauseAll" : "TrayStopAll"));
    } else {
      menu->addAction(Action(item));
    }
  }
}

QMenu* TMainWindow::BuildMenu(const char* name, QWidget* parent) {
  // The Toolbars menu is stored with operator[], so a later build replaces the stored one.
  // BuildToolbar fills whichever menu is stored last.
  if (std::string_view(name) == "Toolbars") {
    auto* menu = new QMenu("&Toolbars", parent);
    menus_[name] = menu;
    return menu;  // filled once the toolbar exists
  }
  const TMenuSpec* spec = FindMenu(name);
  auto* menu = new QMenu(spec->Caption, parent);
  menu->setObjectName(name);
  // The first copy of a submenu is the one tests and screenshots find.
  menus_.try_emplace(name, menu);
  FillMenu(menu, name);
  return menu;
}

void TMainWindow::BuildMenus() {
  for (const char* name : {"File", "Edit", "Run", "View", "Help"}) menuBar()->addMenu(BuildMenu(name, this));
  // The context and tray menus go on no menu bar. They are reached through Menu, and ContextMenu
  // is shown by ShowContextMenu.
  BuildMenu("Context", this);
  BuildMenu("Tray", this);
  headerMenu_ = new QMenu(this);
  // One checkable item per model column. The item's position in the menu equals the column number,
  // which the aboutToShow handler below relies on.
  for (int column = 0; column < TJobTreeModel::kColumnCount; ++column) {
    QAction* item = headerMenu_->addAction(model_->headerData(column, Qt::Horizontal).toString());
    item->setCheckable(true);
    item->setEnabled(column != 0);  // the name column always shows
    // Flips whether the column is hidden, judged from the header itself rather than from the
    // item's check state.
    connect(item, &QAction::triggered, this, [this, column] {
      QHeaderView* header = tree_->header();
      header->setSectionHidden(column, !header->isSectionHidden(column));
    });
  }
  connect(headerMenu_, &QMenu::aboutToShow, this, [this] {
    const QList<QAction*> items = headerMenu_->actions();
    for (int column = 0; column < items.size(); ++column) {
      // The item's signals are blocked while its check is set, so syncing the check marks to the
      // header changes nothing else.
      QSignalBlocker block(items[column]);
      items[column]->setChecked(!tree_->header()->isSectionHidden(column));
    }
  });
}

// Needs the Toolbars menu from BuildMenus, since the toolbar's show and hide toggle is added to
// it.
void TMainWindow::BuildToolbar() {
  toolbar_ = new QToolBar("Standard", this);
  toolbar_->setObjectName("Standard");
  const TMenuSpec* spec = FindMenu("Toolbar");
  for (const char* item : spec->Items) {
    if (item[0] == '|') {
      toolbar_->addSeparator();
    } else {
      toolbar_->addAction(Action(item));
    }
  }
  addToolBar(Qt::TopToolBarArea, toolbar_);
  menus_["Toolbars"]->addAction(toolbar_->toggleViewAction());
  // The toolbar's own right-click menu offers the text modes.
  toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu lives on the stack and exec blocks until it closes. It offers the toolbar toggle and
  // the same three text-mode actions as the View menu.
  connect(toolbar_, &QToolBar::customContextMenuRequested, this, [this](const QPoint& position) {
    QMenu menu(this);
    menu.addAction(toolbar_->toggleViewAction());
    menu.addSeparator();
    for (const char* key : {"NoText", "AllText", "SelectiveText"}) menu.addAction(Action(key));
    menu.exec(toolbar_->mapToGlobal(position));
  });
  // Turns off QMainWindow's own right-click menu of toolbars, so only the toolbar's menu above is
  // offered.
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TMainWindow::ApplyToolbarText(int mode) {
  const char* keys[] = {"NoText", "AllText", "SelectiveText"};
  // keys is indexed by mode, so the tt values are taken as 0, 1 and 2 in this order. Any other
  // stored value falls back to all text; for example, a stored 7 shows text under the icons.
  if (mode < ttNoText || mode > ttSelectiveText) mode = ttAllText;
  Action(keys[mode])->setChecked(true);
  switch (mode) {
    case ttNoText:
      toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
      break;
    case ttAllText:
      toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      break;
    default:
      // Each button decides: the marked ones beside their icon, the rest bare.
      toolbar_->setToolButtonStyle(Qt::ToolButtonFollowStyle);
      break;
  }
  // Only commands with toolbar text are adjusted. widgetForAction gives null for a command that is
  // not on the toolbar, and that command is skipped.
  for (const TCommandSpec& command : CommandCatalogue()) {
    if (*command.ToolbarText == '\0') continue;
    auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(Action(command.Key)));
    if (button == nullptr) continue;
    if (mode == ttSelectiveText) {
      button->setToolButtonStyle(command.Selective ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    } else {
      // In the two uniform modes, each button follows the style just set on the toolbar, undoing a
      // selective style left from before.
      button->setToolButtonStyle(toolbar_->toolButtonStyle());
    }
  }
}

// ---- Wiring -------------------------------------------------------------------------

void TMainWindow::WireCommands() {
  const std::pair<const char*, void (TMainWindow::*)()> handlers[] = {
      {"Refresh", &TMainWindow::RefreshCommand},
      {"NewJob", &TMainWindow::NewJobCommand},
      {"Reverse", &TMainWindow::ReverseCommand},
      {"AddConnection", &TMainWindow::AddConnectionCommand},
      {"Properties", &TMainWindow::PropertiesCommand},
      {"Rename", &TMainWindow::RenameCommand},
      {"Exit", &TMainWindow::ExitCommand},
      {"Contents", &TMainWindow::ContentsCommand},
      {"About", &TMainWindow::AboutCommand},
      {"Restore", &TMainWindow::RestoreCommand},
      {"Minimize", &TMainWindow::MinimizeCommand},
  };
  // Each handler is bound as a member pointer. The triggered signal's bool argument is dropped,
  // since every handler here takes none.
  for (const auto& [key, handler] : handlers) connect(Action(key), &QAction::triggered, this, handler);
  const std::pair<const char*, TInfoTab> panels[] = {{"PropertiesPanel", TInfoTab::Properties},
                                                     {"StatisticsPanel", TInfoTab::Statistics},
                                                     {"MessagesPanel", TInfoTab::Messages}};
  for (const auto& [key, tab] : panels)
    connect(Action(key), &QAction::triggered, this, [this, tab = tab] { ShowInfoTab(tab); });
  // A tab change re-runs UpdateActions, which moves the check mark among the three panel actions.
  connect(tabs_, &QTabWidget::currentChanged, this, &TMainWindow::UpdateActions);
  connect(Action("StatusBar"), &QAction::triggered, this, [this](bool visible) {
    statusBar()->setVisible(visible);
    // The clock's timer is adjusted once the status bar's visibility has changed, because the
    // clock is shown in the status bar.
    UpdateClockTimer();
  });
  const std::pair<const char*, int> modes[] = {
      {"NoText", ttNoText}, {"AllText", ttAllText}, {"SelectiveText", ttSelectiveText}};
  for (const auto& [key, mode] : modes) {
    // The chosen mode is saved to the options before it is applied, so a restart shows the same
    // mode.
    connect(Action(key), &QAction::triggered, this, [this, mode = mode] {
      context_.Options.ToolbarText = mode;
      context_.Options.SaveToRegistry();
      ApplyToolbarText(mode);
    });
  }
  connect(tree_->header(), &QHeaderView::customContextMenuRequested, this, &TMainWindow::ShowHeaderMenu);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &TMainWindow::ShowContextMenu);
  connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // Acts only when the double-clicked row is the focused row, compared at column 0 so the
    // clicked column does not matter.
    if (index.siblingAtColumn(0) != tree_->currentIndex().siblingAtColumn(0)) return;
    const TJobItem* item = model_->ItemOf(proxy_->mapToSource(index));
    if (item == nullptr) return;
    // A connection root, which has no Parent, connects. A job opens its properties. Either happens
    // only when its action is enabled at that moment.
    if (item->Parent == nullptr) {
      if (Action("Connect")->isEnabled()) Action("Connect")->trigger();
    } else if (item->IsJob() && Action("Properties")->isEnabled()) {
      Action("Properties")->trigger();
    }
  });
  // Expanding or collapsing repaints the whole viewport, not just the rows that changed.
  connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex&) { tree_->viewport()->update(); });
  connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex&) { tree_->viewport()->update(); });
  // A folder's double click expands or collapses it; nothing else does that.
  tree_->setExpandsOnDoubleClick(true);
  // However the name editor closes, the rename flag is cleared and the shortcuts that StartRename
  // turned off are restored.
  connect(delegate_, &QAbstractItemDelegate::closeEditor, this, [this] {
    renameRequested_ = false;
    SetRenameShortcutsEnabled(true);
  });
  // Job actions and the local server are wired last, after the tree, the tabs and the delegate
  // above are connected.
  BuildJobActions();
  SetupLocalServer();
}

void TMainWindow::UpdateActions() {
  // Returns early while BuildActions has not run yet, since every Action lookup below would give
  // null.
  if (actions_.empty()) return;  // still being built
  if (serverWait_) {
    // Nothing starts while the window waits for the local server.
    for (const auto& [key, action] : actions_) action->setEnabled(false);
    return;
  }
  const TJobItem* item = SelectedItem();
  // A connection row is a root item. For it, Properties and Rename are decided by its entry, not
  // by the item.
  const bool connectionRow = item != nullptr && item->Parent == nullptr;
  const TConnectionEntry* entry = connectionRow ? model_->EntryOf(item) : nullptr;
  // Always there. A job's Properties waits for the job editor.
  for (const char* key :
       {"Refresh", "AddConnection", "Exit", "StatusBar", "NoText", "AllText", "SelectiveText", "Contents",
        "About", "PropertiesPanel", "StatisticsPanel", "MessagesPanel"}) {
    Action(key)->setEnabled(true);
  }
  // A job is edited while the server holds it in Normal.
  Action("Properties")
      ->setEnabled(entry != nullptr
                       ? entry->CanEditProperties()
                       : item != nullptr && item->IsJob() && item->CanEditProperties() && IsConnected(item));
  // New Job uses the same target as Import, so it stays enabled with nothing selected while any
  // server is connected.
  Action("NewJob")->setEnabled(TargetFolder() != nullptr);
  Action("Reverse")->setEnabled(item != nullptr && item->IsJob());
  Action("Rename")->setEnabled(entry != nullptr ? entry->CanRename() : item != nullptr && item->CanRename());
  // Restore and Minimize complement each other: exactly one of them is enabled.
  const bool active = isVisible() && isActiveWindow() && !isMinimized();
  Action("Restore")->setEnabled(!active);
  Action("Minimize")->setEnabled(active);
  Action("PropertiesPanel")->setChecked(tabs_->currentIndex() == 0);
  Action("StatisticsPanel")->setChecked(tabs_->currentIndex() == 1);
  Action("MessagesPanel")->setChecked(tabs_->currentIndex() == 2);
  // Before the first show, the status bar reports itself hidden, so the mark is kept on until the
  // window has been shown.
  Action("StatusBar")->setChecked(statusBar()->isVisible() || !shown_);
  UpdateJobActions();
  UpdateOptionActions();
}

// ---- Menus of the tree ----------------------------------------------------------------

void TMainWindow::ShowHeaderMenu(const QPoint& position) {
  headerMenu_->popup(tree_->header()->mapToGlobal(position));
}

void TMainWindow::ShowContextMenu(const QPoint& position) {
  // Availability is brought up to date first, so the menu matches the row under the pointer after
  // the right-click changed the selection.
  UpdateActions();
  ContextMenu()->popup(tree_->viewport()->mapToGlobal(position));
}

// ---- Commands ---------------------------------------------------------------------------

void TMainWindow::RefreshCommand() {
  // Every connection's mirror is dropped. Only connected ones ask for their whole tree again from
  // the root path "\\", so disconnected ones are left empty.
  TConnectionManager& connections = context_.Connections;
  for (int i = 0; i < connections.Count(); ++i) {
    TConnectionEntry& entry = connections.At(i);
    model_->DropMirror(entry);
    if (entry.State() == TConnectionState::Connected) entry.Client().SendCommand(words::kList, "\\");
  }
  ReloadPanels();
  UpdateActions();
}

void TMainWindow::AddConnectionCommand() {
  // The new entry is owned here until the model takes it. If the dialog ends in neither OK nor
  // Connect, it is destroyed and nothing is saved.
  auto entry = std::make_unique<TConnectionEntry>();
  const int result = RunConnectionDialog(*entry, false);
  if (result != TConnectionDialog::kOk && result != TConnectionDialog::kConnect) return;
  TConnectionEntry& added = model_->AddConnection(std::move(entry));
  if (!context_.Connections.Save()) ShowError(this, "The connections could not be saved.");
  SelectOnly(&added.Root());
  if (result == TConnectionDialog::kConnect) ConnectEntry(added);
}

// For a job, only the Edit request is sent here, when the job allows editing and its server is
// connected. For a connection root, its dialog runs directly.
void TMainWindow::PropertiesCommand() {
  const TJobItem* item = SelectedItem();
  if (item != nullptr && item->IsJob()) {
    // The editor opens once the server has put the job into Editing and
    // answered "Edit" (EditJobCommand).
    TConnectionEntry* owner = context_.Connections.FindByRoot(item);
    if (item->CanEditProperties() && owner != nullptr && owner->State() == TConnectionState::Connected)
      owner->Client().SendCommand(words::kEdit, item->GetTreePath());
    return;
  }
  TConnectionEntry* entry = item != nullptr && item->Parent == nullptr ? model_->EntryOf(item) : nullptr;
  if (entry == nullptr) return;
  const int result = RunConnectionDialog(*entry, false);
  if (result != TConnectionDialog::kOk && result != TConnectionDialog::kConnect) return;
  // The entry may have gone while the dialog was open.
  if (context_.Connections.IndexOf(entry) < 0) return;
  if (!context_.Connections.Save()) ShowError(this, "The connections could not be saved.");
  model_->EntryChanged(*entry);
  if (result == TConnectionDialog::kConnect) ConnectEntry(*entry);
  RefreshForItem(&entry->Root());
}

// ---- The job editor's flows ---------------------------------------------------------

// An editor confirmed after its connection dropped: nothing could be sent.
static QString LostChangesText(const std::string& job, const std::string& connection) {
  return QString("The changes to \"%1\" could not be saved: the connection to %2 was lost.")
      .arg(QString::fromStdString(job), QString::fromStdString(connection));
}

// The form is created on first use and kept. It hears ConnectionGone, so an open editor learns
// that its connection closed. It follows the model's tree for the locations it offers.
bool TMainWindow::RunJobEditor(TJob& job, const TJob* reference, bool chooseLocation) {
  if (jobForm_ == nullptr) {
    jobForm_ = new TFormJob(context_.Options, context_.Connections, this);
    jobForm_->OnHelp = [this](const QString& topic) { ShowHelpTopic(topic); };
    connect(this, &TMainWindow::ConnectionGone, jobForm_, &TFormJob::ConnectionLost);
    jobForm_->FollowTree(*model_);
  }
  jobForm_->SetupEditor(job, reference, chooseLocation);
  return jobForm_->exec() == QDialog::Accepted;
}

// The target is read from the form's stored location, found again by its mark. A missing or
// disconnected connection and a vanished folder each give a warning and null.
TConnectionEntry* TMainWindow::EditedJobTarget(TJob& job) {
  const TJobItemMark& location = jobForm_->StoredLocation();
  TConnectionEntry* entry = location.GetConnection(context_.Connections);
  if (entry == nullptr || entry->State() != TConnectionState::Connected) {
    ShowWarning(this, LostChangesText(job.Name, location.ConnectionName()));
    return nullptr;
  }
  auto* folder = dynamic_cast<TJobLocation*>(location.GetItem(context_.Connections));
  if (folder == nullptr) {
    ShowWarning(this,
                QString("Folder \"%1\" no longer exists").arg(QString::fromStdString(location.TreePath())));
    return nullptr;
  }
  // The Parent is set to the chosen folder, so the caller's GetTreePath names the new place.
  job.Parent = folder;
  return entry;
}

void TMainWindow::NewJobCommand() {
  TJobLocation* folder = TargetFolder();
  if (folder == nullptr) return;
  // Not added here: the server's "AddJob" adds it, and its node is then
  // selected (NewJobMark).
  TJob job(folder->NewJobName());
  job.Parent = folder;
  if (!RunJobEditor(job, nullptr, true)) return;
  TConnectionEntry* entry = EditedJobTarget(job);
  if (entry == nullptr || !entry->Client().SendCommandObject(words::kAddJob, job.GetTreePath(), job)) return;
  // The mark is set only after a successful send, so the arriving AddJob can find and select the
  // node.
  newJobMark_.SetItem(context_.Connections, &job);
}

void TMainWindow::EditJobCommand(const TJobItemMark& mark) {
  const auto* job = dynamic_cast<const TJob*>(mark.GetItem(context_.Connections));
  // Acts only while the job is still in Editing. If it has gone or changed state since the "Edit"
  // answer, the editor does not open.
  if (job == nullptr || job->Status != jsEditing) return;
  // The editor works on a clone carrying the job's run state. The job in the tree is passed as the
  // reference and is not changed here.
  std::unique_ptr<TJob> edited = Clone(job);
  edited->AssignRunState(*job);
  const bool ok = RunJobEditor(*edited, job, false);
  // The job's folder may have gone while the editor was open; the server
  // knows the job by its path.
  edited->Parent = nullptr;
  TConnectionEntry* entry = mark.GetConnection(context_.Connections);
  const bool connected = entry != nullptr && entry->State() == TConnectionState::Connected;
  if (!ok) {
    // A cancel sends CancelEdit only when still connected. Otherwise there is no server left to
    // tell.
    if (connected) entry->Client().SendCommand(words::kCancelEdit, mark.TreePath());
  } else if (!connected) {
    ShowWarning(this, LostChangesText(edited->Name, mark.ConnectionName()));
  } else {
    // The path sent is the mark's, which is the job's path as the server knows it, not the edited
    // copy's.
    entry->Client().SendCommandObject(words::kFinishEdit, mark.TreePath(), *edited);
  }
}

void TMainWindow::ReverseCommand() {
  const auto* job = dynamic_cast<const TJob*>(SelectedItem());
  if (job == nullptr || job->Parent == nullptr) return;
  std::unique_ptr<TJob> reversed = Clone(job);
  // The name is made unique among the original job's siblings, before the user may pick another
  // folder in the editor.
  reversed->Name = job->Parent->MakeUniqueName("Reverse of " + job->Name);
  reversed->MakeReverse();
  if (!RunJobEditor(*reversed, nullptr, true)) return;
  TConnectionEntry* entry = EditedJobTarget(*reversed);
  if (entry == nullptr) return;
  entry->Client().SendCommandObject(words::kAddJob, reversed->GetTreePath(), *reversed);
  tree_->clearSelection();
}

// Each key's catalogue shortcut is restored on true and cleared on false. Every key in
// kEditorShortcutCommands must exist both in the catalogue and in actions_.
void TMainWindow::SetRenameShortcutsEnabled(bool enabled) {
  for (const char* key : kEditorShortcutCommands) {
    const TCommandSpec* command = FindCommand(key);
    Action(key)->setShortcut(enabled ? QKeySequence(command->Shortcut) : QKeySequence());
  }
}

void TMainWindow::RenameCommand() {
  const TJobItem* item = SelectedItem();
  // The enabled test repeats the rules of UpdateActions, so a shortcut cannot rename what the menu
  // would not.
  if (item == nullptr || !Action("Rename")->isEnabled()) return;
  StartRename(item);
}

void TMainWindow::StartRename(const TJobItem* item) {
  const QModelIndex index = proxy_->mapFromSource(model_->IndexOf(item, 0));
  if (!index.isValid()) return;
  if (!(index.flags() & Qt::ItemIsEditable)) return;
  // The flag is set before editing starts, because RenameRequested ignores any commit without it.
  renameRequested_ = true;
  SetRenameShortcutsEnabled(false);
  tree_->setCurrentIndex(index);
  tree_->edit(index);
}

// Runs when the name editor commits. Messages are queued rather than shown, so no dialog opens
// inside the commit. A name that is unchanged, or empty after CleanName, does nothing.
void TMainWindow::RenameRequested(const QModelIndex& sourceIndex, const QString& text) {
  if (!renameRequested_) return;
  const QString name = TConnectionDialog::CleanName(text);
  TJobItem* item = model_->ItemOf(sourceIndex);
  if (name.isEmpty() || item == nullptr) return;
  const std::string newName = name.toStdString();
  if (TConnectionEntry* entry = item->Parent == nullptr ? model_->EntryOf(item) : nullptr) {
    if (newName == entry->DisplayName) return;
    const TConnectionEntry* other = context_.Connections.FindByName(newName);
    if (other != nullptr && other != entry) {
      QueueBox(TBoxKind::Warning, QString("A connection named \"%1\" already exists").arg(name));
      return;
    }
    // A connection is renamed locally: only its display name and the stored list change, and no
    // server is told.
    entry->DisplayName = newName;
    model_->EntryChanged(*entry);
    if (!context_.Connections.Save()) QueueBox(TBoxKind::Error, "The connections could not be saved.");
    return;
  }
  if (newName == item->Name) return;
  const TJobItem* sibling = item->Parent->FindChild(newName);
  if (sibling != nullptr && sibling != item) {
    QueueBox(TBoxKind::Warning,
             QString("A %1 named \"%2\" already exists").arg(item->IsJob() ? "job" : "folder", name));
    return;
  }
  // The server drops such a name without a word: say so here.
  if (!IsValidItemName(newName)) {
    QueueBox(TBoxKind::Warning, QString("The name \"%1\" cannot be used").arg(name));
    return;
  }
  if (TConnectionEntry* entry = model_->EntryOf(item))
    entry->Client().SendCommand(words::kRename, item->GetTreePath() + "|" + newName);
}

void TMainWindow::ExitCommand() {
  TStartOption start;
  start.LoadFromRegistry();
  // Exit stops the local standalone server: ask first, whether it started
  // with the client or by hand.
  if (start.ServerMode != smService && !StopConfirmed()) return;
  ExitNow();
  // close runs after the exit sequence. ExitNow runs first, so closeEvent finds it already done.
  close();
}

void TMainWindow::ContentsCommand() {
  ShowHelpTopic("welcome.htm");
}

void TMainWindow::ShowHelpTopic(const QString& topic) {
  QString error;
  // A failed help display reports the error text that ShowHelp filled in.
  if (!ShowHelp(this, topic, &error)) ShowError(this, error);
}

void TMainWindow::AboutCommand() {
  ShowAboutBox(this);
}

void TMainWindow::RestoreCommand() {
  show();
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
  UpdateActions();
}

void TMainWindow::MinimizeCommand() {
  // Availability is updated after minimizing, so Restore becomes enabled and Minimize disabled.
  showMinimized();
  UpdateActions();
}

}  // namespace palvero
