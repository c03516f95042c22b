// TMainWindow: the client's main window - the jobs tree over every
// connection, the three information panels, menus, toolbar, status bar and
// tray icon - and the handler of every connection's events.
//
// Events of the connections arrive as units on the GUI thread. A handler
// changes views and queues work; whatever may open a dialog or wait runs as
// a request of the window's request queue after the unit has returned, and
// carries a mark of the item it concerns, never a pointer.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "clientcore/JobItemMark.h"
#include "clientcore/ServerConnection.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class QSplitter;

namespace palvero {

struct TClientContext;
class TConnectionDialog;
class TCmdLineManager;
class TFormOption;
class TClientOption;
class TStartOption;
class TCopyManager;
struct TCmdLineArgs;
class TMoveTracker;
struct TActionTree;
enum class TJobActionKind;
class TConnectionEntry;
class TFormJob;
class TJob;
class TJobItem;
class TJobLocation;
class TJobSortProxy;
class TJobTreeDelegate;
class TJobTreeModel;
class TLocalServerControl;
class TLogViewing;
class TMessagesPanel;
class TPropertyPanel;
class TRequestQueue;
class TServerOptions;
class TStatisticsPanel;

enum class TBoxKind;
enum class TInfoTab { Properties = 0, Statistics = 1, Messages = 2 };

class TMainWindow : public QMainWindow, public TServerListener {
  Q_OBJECT

 public:
  explicit TMainWindow(TClientContext& context, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // ---- Hooks for the parts built elsewhere ----
  // When set, answers "is the local server running" in place of the local
  // server control, which then starts nothing at start-up (tests run their
  // own server).
  std::function<bool()> IsLocalServerRunning;

  // ---- Command line ----
  // The program's command line, or a later start's: the window is brought
  // up (unless in the background), the jobs named are added to the
  // command-line items, and those move on; with "Exit" the program ends
  // once they have all ended.
  void TakeCommandLine(const TCmdLineArgs& args);
  TCmdLineManager& CommandLine() const { return *commandLine_; }

  // ---- Selection and panels ----
  // The item of the focused row when exactly one row is selected.
  TJobItem* SelectedItem() const;
  void RefreshForItem(const TJobItem* item);
  void ReloadPanels();
  void SelectOnly(const TJobItem* item);
  void ShowInfoTab(TInfoTab tab);

  // ---- For tests and screenshots ----
  QAction* Action(const char* key) const;
  QMenu* Menu(const char* key) const;
  TJobTreeModel& Model() const { return *model_; }
  TJobSortProxy& Proxy() const { return *proxy_; }
  QTreeView& Tree() const { return *tree_; }
  TJobTreeDelegate& Delegate() const { return *delegate_; }
  TRequestQueue& Requests() const { return *requests_; }
  QTabWidget& Tabs() const { return *tabs_; }
  TPropertyPanel& PropertyPanel() const { return *properties_; }
  TStatisticsPanel& StatisticsPanel() const { return *statistics_; }
  TMessagesPanel& MessagesPanel() const { return *messages_; }
  QToolBar& Toolbar() const { return *toolbar_; }
  QSystemTrayIcon* Tray() const { return tray_; }
  QString StatusText(int panel) const;
  QString TrayTip() const;
  TLogViewing& Logs() const { return *logs_; }
  QTimer& Clock() const { return *clock_; }
  QMenu* HeaderMenu() const { return headerMenu_; }
  QMenu* ContextMenu() const { return Menu("Context"); }
  TCopyManager& Clipboard() const { return *clipboard_; }
  // Every selected row's item, in the order the tree shows them.
  std::vector<TJobItem*> SelectedItems() const;
  // Runs the exit sequence now (what Exit does once allowed).
  void ExitNow();

 signals:
  // A connection closed: an open job editor on it learns here that it is gone.
  void ConnectionGone(const QString& displayName);
  // The exit sequence has run: the program ends.
  void Exited();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Layout (MainWindow.cpp)
  void BuildLayout();
  void BuildStatusBar();
  void ConnectSelection();
  void SelectionChanged();
  void UpdateSelectionText();
  void UpdateClock();
  void UpdateClockTimer();
  void SetHint(const QString& hint);
  // Tray (MainWindow.cpp)
  void UpdateTray();
  void UpdateTrayTip();
  void ShowTrayIcon(bool show);
  // Close and exit (MainWindow.cpp)
  bool StopConfirmed();
  void CloseConnections();

  // Commands (MainWindowCommands.cpp)
  void BuildActions();
  void BuildMenus();
  QMenu* BuildMenu(const char* name, QWidget* parent);
  void FillMenu(QMenu* menu, const char* name);
  void BuildToolbar();
  void WireCommands();
  void UpdateActions();
  void ApplyToolbarText(int mode);
  void RefreshCommand();
  void AddConnectionCommand();
  void PropertiesCommand();
  void RenameCommand();
  void ExitCommand();
  void ContentsCommand();
  void AboutCommand();
  void RestoreCommand();
  void MinimizeCommand();
  void ShowHelpTopic(const QString& topic);
  // The job editor's flows: New Job, Properties of a job once the server
  // has answered "Edit" (the job by its mark), and Reverse.
  void NewJobCommand();
  void EditJobCommand(const TJobItemMark& mark);
  void ReverseCommand();
  // Runs the job editor on `job`; true when it ended with OK.
  bool RunJobEditor(TJob& job, const TJob* reference, bool chooseLocation);
  // The connection and folder the editor's OK chose, found again; null
  // after telling the user why nothing can be sent.
  TConnectionEntry* EditedJobTarget(TJob& job);
  void ShowHeaderMenu(const QPoint& position);
  void ShowContextMenu(const QPoint& position);
  void SetRenameShortcutsEnabled(bool enabled);
  void RenameRequested(const QModelIndex& sourceIndex, const QString& text);

  // Job actions (MainWindowActions.cpp)
  void BuildJobActions();
  TActionTree ActionTree() const;
  void UpdateJobActions();
  void RunJobAction(TJobActionKind kind, bool statisticsTab, bool deselectChildren);
  void DeselectChildSelected();
  void DeleteCommand();
  void RemoveConnectionCommand();
  void CopyCommand(bool cut);
  void PasteCommand();
  void ExportCommand();
  void NewFolderCommand();
  void ImportCommand();
  bool IsConnected(const TJobItem* item) const;
  // Where New Job and Import put what they make: the focused folder (or the
  // focused job's) on a connected server, else the local server's root when
  // connected, else the first connected server's; null when none is.
  TJobLocation* TargetFolder() const;
  // Asks for a file and writes the job there; false stops the export.
  bool ExportJob(const TJobItemMark& mark, const QString& name);

  // Local server (MainWindowServer.cpp)
  void SetupLocalServer();
  void RefreshLocalServerState();
  void SetServerWait(bool waiting);
  void StartLocalServerCommand();
  void StopLocalServerCommand();
  // The local server as the start mode wants it at start; whether it runs.
  bool EnsureLocalServerAtStart();
  void StopLocalServerAtExit();
  // Start and Stop Local Server, Options, Server Options and Log File.
  void UpdateOptionActions();

  // Options and Server Options (MainWindowOptions.cpp)
  TFormOption& OptionForm();
  void OptionsCommand();
  void ServerOptionsCommand();
  // A "GetOptions" reply came: the dialog it was asked for opens.
  void OpenRequestedOptions();
  void RunServerOptions();
  // The client form; the local server's options from its reply, else
  // (null) from the store.
  void RunClientOptions(const TServerOptions* fromServer);
  void ApplyClientOptions(const TClientOption& client);
  void ApplyLocalServerOptions(const TStartOption& start, const TServerOptions& server, bool accountChanged);
  // Stops the local server of the mode it ran in and waits until it is gone.
  void StopLocalServerForRestart(TConnectionEntry* local, int oldMode);

  // Log File (MainWindowLogFile.cpp)
  bool CanShowLogFile() const;
  void LogFileCommand();

  // Connection events (MainWindowEvents.cpp)
  void InstallOnEntry(TConnectionEntry& entry);
  void UninstallFromEntry(TConnectionEntry& entry);
  void ConnectEntry(TConnectionEntry& entry);
  void OnConnected(TServerConnection& connection) override;
  void OnClosed(TServerConnection& connection, TCloseReason reason, const std::string& error) override;
  void OnHandshake(TServerConnection& connection, THandshakeEvent event) override;
  void OnTreeChange(TServerConnection& connection, const TTreeChange& change) override;
  void OnEdit(TServerConnection& connection, const std::string& path, TJob* job) override;
  void OnOptions(TServerConnection& connection, const TServerOptions& options) override;
  void OnLog(TServerConnection& connection, const std::string& path, const std::string& serverFile,
             const std::string& bytes) override;
  void OnUnknownCommand(TServerConnection& connection) override;
  // The command-line items move on (a connection closed, a tree arrived, a
  // job changed, a barrier came back).
  void AdvanceCommandLine();
  // A message box shown after the current event, as a request.
  void QueueBox(TBoxKind kind, const QString& text);
  void QueuePasswordRequest(const TConnectionEntry& entry);
  void AskPassword(const TJobItemMark& mark);
  void StartupConnection();
  void RefreshConnectionDialog();
  void ExpandAncestors(const TJobItem* item);
  void StartRename(const TJobItem* item);
  // Runs a connection dialog on `entry`; its result.
  int RunConnectionDialog(TConnectionEntry& entry, bool needPassword);

  // Settings (MainWindowSettings.cpp)
  void ApplyClientFont();
  void RestoreLayout();
  void SaveLayout() const;
  // While no width of the Name column is stored and the user has not
  // resized it, the column grows to show the names as trees arrive and
  // folders open (up to half the window).
  void QueueNameColumnFit();
  void FitNameColumn();

  TClientContext& context_;
  TJobTreeModel* model_ = nullptr;
  TJobSortProxy* proxy_ = nullptr;
  QTreeView* tree_ = nullptr;
  TJobTreeDelegate* delegate_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  TPropertyPanel* properties_ = nullptr;
  TStatisticsPanel* statistics_ = nullptr;
  TMessagesPanel* messages_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* textModes_ = nullptr;
  QMenu* headerMenu_ = nullptr;
  std::array<QLabel*, 3> statusPanels_{};
  QTimer* clock_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QObject* unitReceiver_ = nullptr;
  TRequestQueue* requests_ = nullptr;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  QPointer<TConnectionDialog> connectionDialog_;
  // Created at its first use, then reused.
  TFormJob* jobForm_ = nullptr;
  std::unique_ptr<TServerOptions> serverOptions_;
  std::unique_ptr<TLogViewing> logs_;
  std::unique_ptr<TCopyManager> clipboard_;
  std::unique_ptr<TMoveTracker> moves_;
  std::unique_ptr<TCmdLineManager> commandLine_;
  std::unique_ptr<TLocalServerControl> localServer_;
  bool localServerRuns_ = false;
  TFormOption* optionForm_ = nullptr;
  // The "GetOptions" sent last was for the client form.
  bool optionsForClient_ = false;
  bool serverWait_ = false;
  bool fitNameColumn_ = false;
  bool nameFitQueued_ = false;
  bool fittingNameColumn_ = false;

  // The window's marks: the job whose editor is to open, the job and folder
  // this client just asked a server to add, the connection whose options
  // are to open and the connection that last needed a password.
  TJobItemMark editMark_, newJobMark_, newFolderMark_, optionsMark_, passwordMark_;
  bool shown_ = false;
  bool renameRequested_ = false;
  bool exiting_ = false;
  bool exited_ = false;
};

}  // namespace palvero
