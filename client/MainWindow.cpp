/*
 * Builds the main window: the job tree (model behind a sort proxy), the Properties, Statistics and
 * Messages tabs, the status bar panels and the optional tray icon. Selection changes update the
 * panels and actions. Connection-manager callbacks hook each connection entry as it is added or
 * removed. Work that must wait for the window to be up is posted through the request queue.
 * ExitNow is the single shutdown path: closeEvent and the destructor both reach it, it runs at
 * most once, and it closes connections with a bounded wait before emitting Exited.
 */
#include "client/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "client/ClientContext.h"
#include "client/ConnectionDialog.h"
#include "client/GuiThread.h"
#include "client/Images.h"
#include "client/InfoPanels.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeDelegate.h"
#include "client/JobTreeModel.h"
#include "client/LogViewer.h"
#include "client/MessageBoxes.h"
#include "clientcore/CmdLineManager.h"
#include "clientcore/CopyManager.h"
#include "clientcore/LocalServer.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/Option.h"

namespace palvero {
namespace {

constexpr const char* kWindowTitle = "Palvero Directory Synchronizer - Job Administrator";
// The upper bound, in milliseconds, that CloseConnections waits for connections to reach
// Disconnected before it clears the model anyway.
constexpr int kExitWaitMs = 3000;

}  // namespace

TMainWindow::TMainWindow(TClientContext& context, QWidget* parent)
    : QMainWindow(parent),
      context_(context),
      serverOptions_(std::make_unique<TServerOptions>()),
      logs_(std::make_unique<TLogViewing>(context.Options)),
      commandLine_(std::make_unique<TCmdLineManager>()) {
  setWindowTitle(kWindowTitle);
  setWindowIcon(TrayIcon(TTrayIconKind::Idle));
  unitReceiver_ = new QObject(this);
  requests_ = new TRequestQueue(this);
  // The model must exist before the proxy, which wraps it, and before BuildLayout gives the proxy
  // to the tree.
  model_ = new TJobTreeModel(context.Connections, this);
  proxy_ = new TJobSortProxy(*model_, this);
  model_->OnRenameRequest = [this](const QModelIndex& index, const QString& text) {
    RenameRequested(index, text);
  };
  commandLine_->OnStarted = [this](const TJobItem& item) { SelectOnly(&item); };
  BuildLayout();
  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildStatusBar();
  WireCommands();
  ConnectSelection();
  // Entries that already exist are hooked here. The OnAdd callback set next covers the ones added
  // later.
  for (int i = 0; i < context.Connections.Count(); ++i) InstallOnEntry(context.Connections.At(i));
  context.Connections.OnAdd = [this](TConnectionEntry& entry) { InstallOnEntry(entry); };
  context.Connections.OnRemove = [this](TConnectionEntry& entry) { UninstallFromEntry(entry); };
  RestoreLayout();
  ShowTrayIcon(context.Options.MinimizeToTray);
  UpdateActions();
  // After the window is up: the start-up connections.
  requests_->Post([this] { StartupConnection(); });
}

TMainWindow::~TMainWindow() {
  ExitNow();
}

void TMainWindow::BuildLayout() {
  resize(780, 546);
  tree_ = new QTreeView(this);
  tree_->setModel(proxy_);
  delegate_ = new TJobTreeDelegate(*tree_, this);
  tree_->setItemDelegate(delegate_);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // Rename starts editing, nothing else
  tree_->setUniformRowHeights(true);
  tree_->setSortingEnabled(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setAllColumnsShowFocus(true);
  QHeaderView* header = tree_->header();
  header->setSectionsMovable(true);
  header->setFirstSectionMovable(false);
  header->setStretchLastSection(false);
  header->setDefaultSectionSize(128);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setSortIndicatorShown(true);
  // All six model columns start at 128 pixels.
  for (int column = 0; column < TJobTreeModel::kColumnCount; ++column) header->resizeSection(column, 128);
  // A width the user gives the Name column is theirs: no fitting after it.
  connect(header, &QHeaderView::sectionResized, this, [this](int section) {
    // fittingNameColumn_ is set while the window itself resizes the column, so only a resize by
    // the user turns off automatic fitting.
    if (section == 0 && !fittingNameColumn_) fitNameColumn_ = false;
  });
  connect(proxy_, &QAbstractItemModel::rowsInserted, this, &TMainWindow::QueueNameColumnFit);
  connect(tree_, &QTreeView::expanded, this, &TMainWindow::QueueNameColumnFit);

  tabs_ = new QTabWidget(this);
  properties_ = new TPropertyPanel(tabs_);
  statistics_ = new TStatisticsPanel(tabs_);
  messages_ = new TMessagesPanel(tabs_);
  tabs_->addTab(properties_, "&Properties");
  tabs_->addTab(statistics_, "&Statistics");
  tabs_->addTab(messages_, "&Messages");

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->addWidget(tree_);
  splitter_->addWidget(tabs_);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  splitter_->setChildrenCollapsible(false);
  // The tree gets 331 pixels and the tabs 215, which adds up to the 546-pixel window height set
  // above.
  splitter_->setSizes({546 - 215, 215});
  setCentralWidget(splitter_);
}

void TMainWindow::BuildStatusBar() {
  const int widths[] = {50, 190, 130};
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* label = new QLabel(this);
    label->setMinimumWidth(widths[i]);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    statusPanels_[i] = label;
    if (i == 0) {
      // Panel 0 is the hint panel and takes the spare width. Panels 1 (selection counts) and 2
      // (clock) have fixed widths.
      statusBar()->addWidget(label, 1);
    } else {
      label->setFixedWidth(widths[i]);
      statusBar()->addPermanentWidget(label);
    }
  }
  SetHint({});
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &TMainWindow::UpdateClock);
  // Hints of the actions and menus, instead of the status bar's own messages.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
    // Signals are blocked because clearMessage would itself emit messageChanged and re-enter this
    // handler.
    statusBar()->blockSignals(true);
    statusBar()->clearMessage();
    statusBar()->blockSignals(false);
    SetHint(message);
  });
}

void TMainWindow::SetHint(const QString& hint) {
  statusPanels_[0]->setText(hint.isEmpty() ? QString("For Help, Press F1") : hint);
}

QString TMainWindow::StatusText(int panel) const {
  return statusPanels_[static_cast<std::size_t>(panel)]->text();
}

void TMainWindow::UpdateClock() {
  statusPanels_[2]->setText(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

void TMainWindow::UpdateClockTimer() {
  // The clock ticks only while both the window and its status bar are visible. It is refreshed
  // once on start so it never shows a stale time.
  const bool run = isVisible() && statusBar()->isVisible();
  if (run && !clock_->isActive()) {
    UpdateClock();
    clock_->start();
  } else if (!run) {
    clock_->stop();
  }
}

// ---- Selection --------------------------------------------------------------------------

void TMainWindow::ConnectSelection() {
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainWindow::SelectionChanged);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainWindow::SelectionChanged);
}

TJobItem* TMainWindow::SelectedItem() const {
  const QModelIndexList rows = tree_->selectionModel()->selectedRows();
  // A single item is reported only when exactly one row is selected and it is the current row.
  // Otherwise the result is null, for example when nothing or several rows are selected.
  if (rows.size() != 1) return nullptr;
  const QModelIndex current = tree_->currentIndex().siblingAtColumn(0);
  if (!current.isValid() || current != rows.first()) return nullptr;
  return model_->ItemOf(proxy_->mapToSource(current));
}

void TMainWindow::SelectionChanged() {
  const QModelIndexList rows = tree_->selectionModel()->selectedRows();
  // If the current row has left the selection, it moves to the first selected row without changing
  // the selection. This keeps SelectedItem's current-row check consistent.
  if (!rows.isEmpty() &&
      !tree_->selectionModel()->isRowSelected(tree_->currentIndex().row(), tree_->currentIndex().parent())) {
    tree_->selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
  }
  UpdateSelectionText();
  ReloadPanels();
  UpdateActions();
}

void TMainWindow::UpdateSelectionText() {
  int folders = 0;
  int jobs = 0;
  for (const QModelIndex& row : tree_->selectionModel()->selectedRows()) {
    const TJobItem* item = model_->ItemOf(proxy_->mapToSource(row));
    // A null Parent marks a connection row, whose item is its mirror's root.
    if (item == nullptr || item->Parent == nullptr) continue;  // connections do not count
    if (item->IsJob()) {
      ++jobs;
    } else {
      ++folders;
    }
  }
  QString text;
  if (folders + jobs > 0) {
    text = QString("Selected: %1, %2")
               .arg(QString::fromStdString(CountText(folders, "Folder")),
                    QString::fromStdString(CountText(jobs, "Job")));
  }
  statusPanels_[1]->setText(text);
}

void TMainWindow::ReloadPanels() {
  const TJobItem* item = SelectedItem();
  TInfo info;
  if (item != nullptr) {
    // A connection row describes its entry instead of the root item.
    if (const TConnectionEntry* entry = item->Parent == nullptr ? model_->EntryOf(item) : nullptr) {
      entry->Describe(info);
    } else {
      item->Describe(info);
    }
  }
  properties_->ShowInfo(item != nullptr ? &info : nullptr);
  const TExecStat empty;
  const TExecStat& statistics =
      item != nullptr && item->IsJob() ? *static_cast<const TJob*>(item)->Statistics : empty;
  statistics_->ShowStatistics(statistics);
  messages_->ShowMessages(statistics);
  const int count = statistics.Messages.Count();
  tabs_->setTabText(2, count == 0 ? QString("&Messages") : QString("&Messages (%1)").arg(count));
}

void TMainWindow::RefreshForItem(const TJobItem* item) {
  const TJobItem* selected = SelectedItem();
  // The panels reload only when the selected item IsWithin the changed item, but the tray and
  // actions are refreshed on every call.
  if (selected != nullptr && item != nullptr && selected->IsWithin(item)) ReloadPanels();
  UpdateTrayTip();
  UpdateTray();
  UpdateActions();
}

void TMainWindow::SelectOnly(const TJobItem* item) {
  const QModelIndex index = proxy_->mapFromSource(model_->IndexOf(item));
  // An item that the model or proxy cannot map gives an invalid index, and nothing changes.
  if (!index.isValid()) return;
  tree_->selectionModel()->setCurrentIndex(index,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Every collapsed ancestor is expanded so the selected row can be scrolled into view.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) tree_->expand(parent);
  tree_->scrollTo(index);
}

void TMainWindow::ShowInfoTab(TInfoTab tab) {
  tabs_->setCurrentIndex(static_cast<int>(tab));
}

// ---- Tray -----------------------------------------------------------------------------------

void TMainWindow::ShowTrayIcon(bool show) {
  // Without a notification area there is no icon, and nothing hides the window.
  if (show && tray_ == nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(Menu("Tray"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) {
        // A single click toggles the window: it minimizes a visible, active, unminimized window
        // and restores it in any other state.
        if (isVisible() && isActiveWindow() && !isMinimized()) {
          MinimizeCommand();
        } else {
          RestoreCommand();
        }
      } else if (reason == QSystemTrayIcon::DoubleClick) {
        RestoreCommand();
      }
    });
    UpdateTrayTip();
    UpdateTray();
    tray_->show();
  } else if (!show && tray_ != nullptr) {
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
  }
}

QString TMainWindow::TrayTip() const {
  const TConnectionManager& connections = context_.Connections;
  QString tip = QString("Palvero 3\nRunning: %1").arg(connections.CountByStatus(jsRunning));
  if (const int paused = connections.CountByStatus(jsPaused); paused > 0)
    tip += QString("\nPaused: %1").arg(paused);
  if (const int errors = connections.ErrorCount(); errors > 0) tip += QString("\nError: %1").arg(errors);
  return tip;
}

void TMainWindow::UpdateTrayTip() {
  if (tray_ != nullptr) tray_->setToolTip(TrayTip());
}

void TMainWindow::UpdateTray() {
  if (tray_ == nullptr) return;
  const TConnectionManager& connections = context_.Connections;
  TTrayIconKind kind = TTrayIconKind::Idle;
  // Running jobs take precedence over errors when choosing the icon.
  if (connections.CountByStatus(jsRunning) > 0) {
    kind = TTrayIconKind::Running;
  } else if (connections.ErrorCount() > 0) {
    kind = TTrayIconKind::Error;
  }
  tray_->setIcon(TrayIcon(kind));
}

// ---- Show, close, exit ------------------------------------------------------------------------

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The font, selection text and panels are set up only on the first show.
  if (!shown_) {
    ApplyClientFont();
    shown_ = true;
    UpdateSelectionText();
    ReloadPanels();
  }
  UpdateClockTimer();
  SetHint({});
}

void TMainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  UpdateClockTimer();
}

void TMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
    UpdateActions();
  // Minimized with a tray icon: only the icon stays.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ != nullptr &&
      context_.Options.MinimizeToTray) {
    // The hide is queued to run after the current state change has finished being handled.
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

bool TMainWindow::StopConfirmed() {
  const TConnectionEntry* local = context_.Connections.FindLocal();
  // Only the local server's jobs are counted, and no question is asked when there is no local
  // connection or the warning option is off.
  if (local == nullptr || !context_.Options.WarnForRunningOnExit) return true;
  const TJobLocation& root = local->Root();
  if (root.CountByStatus(jsRunning) + root.CountByStatus(jsPaused) + root.CountByStatus(jsWaiting) == 0)
    return true;
  return ShowBox(this, TBoxKind::Question, "Do you really want to stop all the running or paused jobs?",
                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Once exiting, any further close, including those caused by ExitNow itself, is accepted without
  // questions.
  if (exiting_) {
    event->accept();
    return;
  }
  if (context_.Options.MinimizeOnClose) {
    event->ignore();
    showMinimized();
    return;
  }
  TStartOption start;
  start.LoadFromRegistry();
  // Confirmation is asked only when the start option's ServerMode is not smService.
  if (start.ServerMode != smService && !StopConfirmed()) {
    event->ignore();
    return;
  }
  event->accept();
  ExitNow();
}

void TMainWindow::CloseConnections() {
  TConnectionManager& connections = context_.Connections;
  for (int i = 0; i < connections.Count(); ++i) connections.At(i).Close();
  // The closes arrive as units: let them run, within a bound.
  WaitInEventLoop(
      [&] {
        // The wait ends early once every connection reports Disconnected.
        for (int i = 0; i < connections.Count(); ++i)
          if (connections.At(i).State() != TConnectionState::Disconnected) return false;
        return true;
      },
      kExitWaitMs);
  // This runs whether the wait succeeded or timed out.
  model_->ClearConnections();
}

void TMainWindow::ExitNow() {
  if (exited_) return;
  // exited_ makes a second call, such as the one from the destructor after a close, do nothing.
  exited_ = true;
  exiting_ = true;
  if (connectionDialog_) connectionDialog_->reject();
  // The layout is saved only if the window was ever shown.
  if (shown_) SaveLayout();
  ShowTrayIcon(false);
  // The callbacks capture this window, so they are cleared before the connections close and the
  // window goes away.
  context_.Connections.OnAdd = nullptr;
  context_.Connections.OnRemove = nullptr;
  CloseConnections();
  StopLocalServerAtExit();
  // Destroying the log viewing deletes the logs fetched in this session.
  logs_.reset();
  hide();
  emit Exited();
}

}  // namespace palvero
