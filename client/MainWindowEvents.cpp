// The main window's side of every connection: its events as they arrive on
// the GUI thread, the handshake's outcomes, the tree's notifications, and
// the requests they queue.
#include <QFileInfo>
#include <QTreeView>

#include "client/ClientContext.h"
#include "client/ConnectionDialog.h"
#include "client/GuiThread.h"
#include "client/HelpViewer.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "client/LogViewer.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "clientcore/CmdLineArgs.h"
#include "clientcore/CmdLineManager.h"
#include "clientcore/CopyManager.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "net/ProtocolWords.h"

namespace palvero {

void TMainWindow::InstallOnEntry(TConnectionEntry& entry) {
  // Connection events reach the listeners below through the dispatcher built over unitReceiver_;
  // every handler in this file posts its dialogs and boxes through requests_ rather than opening
  // them inside the event.
  entry.Client().SetDispatcher(MakeGuiDispatcher(unitReceiver_));
  // The model first: it has the rows in place before the window selects them.
  entry.Client().AddListener(model_);
  entry.Client().AddListener(this);
  // moves_ is registered last, so it hears each event after the model and the window have handled
  // it.
  entry.Client().AddListener(moves_.get());
}

// Undoes the three AddListener calls of InstallOnEntry; the dispatcher set there stays on the
// client.
void TMainWindow::UninstallFromEntry(TConnectionEntry& entry) {
  entry.Client().RemoveListener(model_);
  entry.Client().RemoveListener(this);
  entry.Client().RemoveListener(moves_.get());
  // A move to a connection that goes does not happen.
  moves_->Forget(entry.Client());
}

void TMainWindow::ConnectEntry(TConnectionEntry& entry) {
  // The model is told of the change only when Connect reports success; the actions are updated
  // either way.
  if (entry.Connect()) model_->EntryChanged(entry);
  UpdateActions();
}

void TMainWindow::QueueBox(TBoxKind kind, const QString& text) {
  // No box is queued once exiting_ is set; the lambda keeps its own copy of the text, so the
  // caller's string may go before the box shows.
  if (exiting_) return;
  requests_->Post([this, kind, text] { ShowBox(this, kind, text); });
}

void TMainWindow::RefreshConnectionDialog() {
  if (connectionDialog_) connectionDialog_->UpdateEnabledState();
}

// connectionDialog_ points at this stack dialog only while exec runs, so RefreshConnectionDialog
// can reach it from events that arrive during that loop. It is reset before return because the
// dialog is destroyed then. The result is the dialog's exec code, compared with kOk and kConnect
// by AskPassword.
int TMainWindow::RunConnectionDialog(TConnectionEntry& entry, bool needPassword) {
  TConnectionDialog dialog(context_.Connections, entry, needPassword, this);
  dialog.setFont(font());
  dialog.OnHelp = [this](const QString& topic) { ShowHelpTopic(topic); };
  connectionDialog_ = &dialog;
  const int result = dialog.exec();
  connectionDialog_ = nullptr;
  return result;
}

// ---- Connection events ------------------------------------------------------------------

void TMainWindow::OnConnected(TServerConnection& connection) {
  RefreshConnectionDialog();
  const TConnectionEntry* entry = context_.Connections.FindByClient(&connection);
  // A local entry refreshes the local server state; any other entry, or none found, just updates
  // the actions.
  if (entry != nullptr && entry->IsLocal()) {
    RefreshLocalServerState();
  } else {
    UpdateActions();
  }
}

void TMainWindow::OnClosed(TServerConnection& connection, TCloseReason reason, const std::string&) {
  TConnectionEntry* entry = context_.Connections.FindByClient(&connection);
  // A connection with no entry emits nothing and queues no box.
  if (entry == nullptr) return;
  emit ConnectionGone(QString::fromStdString(entry->DisplayName));
  // Only a failed connect or an error gets a box; other close reasons close quietly.
  if (reason == TCloseReason::ConnectFailed || reason == TCloseReason::Error) {
    QueueBox(TBoxKind::Error,
             QString("Could not connect to the server: %1").arg(QString::fromStdString(entry->DisplayName)));
  }
  if (entry->IsLocal()) RefreshLocalServerState();
  RefreshConnectionDialog();
  AdvanceCommandLine();
  ReloadPanels();
  UpdateTrayTip();
  UpdateTray();
  UpdateActions();
}

void TMainWindow::OnHandshake(TServerConnection& connection, THandshakeEvent event) {
  TConnectionEntry* entry = context_.Connections.FindByClient(&connection);
  if (entry == nullptr) return;
  const QString name = QString::fromStdString(entry->DisplayName);
  switch (event) {
    case THandshakeEvent::BadGreeting:
      QueueBox(TBoxKind::Error, QString("Could not connect to the server: %1").arg(name));
      break;
    case THandshakeEvent::VersionMismatch:
      QueueBox(TBoxKind::Error, QString("Could not connect to the server: %1. Version mismatch.").arg(name));
      break;
    case THandshakeEvent::PasswordRefused:
      QueueBox(TBoxKind::Error, QString("Password incorrect for server: %1").arg(name));
      break;
    case THandshakeEvent::PasswordRequested:
      QueuePasswordRequest(*entry);
      break;
    case THandshakeEvent::TreeReceived: {
      // tree_ shows the proxy's rows, so the model's index is mapped through proxy_ before it is
      // expanded.
      const QModelIndex index = proxy_->mapFromSource(model_->IndexOfEntry(*entry));
      tree_->expand(index);
      AdvanceCommandLine();
      RefreshForItem(&entry->Root());
      break;
    }
    // Other handshake events need nothing from the window.
    default:
      break;
  }
}

// ---- Passwords --------------------------------------------------------------------------

void TMainWindow::QueuePasswordRequest(const TConnectionEntry& entry) {
  if (exiting_) return;
  // The request carries its own mark: two servers asking at once each get
  // their own dialog and their own password.
  const TJobItemMark mark(context_.Connections, &entry.Root());
  // passwordMark_ keeps only the latest request; each posted lambda holds its own copy, so a
  // second request does not redirect the first.
  passwordMark_ = mark;
  requests_->Post([this, mark] { AskPassword(mark); });
}

void TMainWindow::AskPassword(const TJobItemMark& mark) {
  TConnectionEntry* entry = mark.GetConnection(context_.Connections);
  // Gone, or no longer waiting for a password: nothing to ask.
  if (entry == nullptr || entry->State() != TConnectionState::Connected || entry->Client().Authenticated())
    return;
  const int result = RunConnectionDialog(*entry, true);
  // The dialog ran an event loop: the entry may be gone now.
  entry = mark.GetConnection(context_.Connections);
  if (entry == nullptr) return;
  if (result == TConnectionDialog::kOk || result == TConnectionDialog::kConnect) {
    // A failed save shows an error but does not stop the password from being used.
    if (!context_.Connections.Save()) ShowError(this, "The connections could not be saved.");
    if (result == TConnectionDialog::kConnect) {
      ConnectEntry(*entry);
    } else if (entry->State() == TConnectionState::Connected) {
      entry->Client().SetPassword(entry->Password);
      // An empty password is sent as the word alone; the server then ends
      // the connection.
      entry->Client().SendCommand(words::kPassword, entry->Password);
    }
    model_->EntryChanged(*entry);
    RefreshForItem(&entry->Root());
  } else if (entry->State() == TConnectionState::Connected) {
    entry->Close();
  }
}

// ---- Tree events ------------------------------------------------------------------------

void TMainWindow::ExpandAncestors(const TJobItem* item) {
  // The walk starts at the parent, so the item's own row is not expanded, only each ancestor up to
  // the root.
  for (const TJobItem* node = item->Parent; node != nullptr; node = node->Parent)
    tree_->expand(proxy_->mapFromSource(model_->IndexOf(node)));
}

void TMainWindow::OnTreeChange(TServerConnection& connection, const TTreeChange& change) {
  // Unapplied changes update nothing on screen; only a job change gives the command line another
  // pass.
  if (!change.Applied) {
    if (change.Kind == TTreeEvent::JobChange) AdvanceCommandLine();
    return;
  }
  TJobItem* item = change.Item;
  switch (change.Kind) {
    case TTreeEvent::AddJob:
      // When the new job matches newJobMark_, it becomes the only selection. The mark is cleared
      // so a later add of the same kind is not selected too.
      if (newJobMark_.Matches(context_.Connections, item)) {
        SelectOnly(item);
        newJobMark_.Clear();
      } else {
        ExpandAncestors(item);
        RefreshForItem(item);
      }
      break;
    case TTreeEvent::AddFolder: {
      if (newFolderMark_.Matches(context_.Connections, item)) {
        SelectOnly(item);
        newFolderMark_.Clear();
        // The rename starts after this unit, on the row as it is then.
        const TJobItemMark mark(context_.Connections, item);
        // The folder is looked up again by its mark when the request runs; if it is gone by then,
        // no rename starts.
        requests_->Post([this, mark] {
          if (const TJobItem* folder = mark.GetItem(context_.Connections)) StartRename(folder);
        });
      } else {
        ExpandAncestors(item);
        RefreshForItem(item);
      }
      break;
    }
    case TTreeEvent::JobChange:
      RefreshForItem(item);
      AdvanceCommandLine();
      break;
    case TTreeEvent::FolderChange:
      RefreshForItem(item);
      break;
    case TTreeEvent::JobStat:
      // The panels reload only when the changed statistics belong to the selected item; the tray
      // tip updates for any job.
      if (SelectedItem() == item) ReloadPanels();
      UpdateTrayTip();
      break;
    case TTreeEvent::Rename:
      RefreshForItem(item);
      break;
    case TTreeEvent::Delete:
      // The deleted item is not used: only the panels, the selection text and the actions are
      // refreshed.
      ReloadPanels();
      UpdateSelectionText();
      UpdateActions();
      break;
  }
  (void)connection;
}

void TMainWindow::OnEdit(TServerConnection& connection, const std::string& path, TJob* job) {
  // A missing job, or an edit arriving while exiting, is ignored.
  if (job == nullptr || exiting_) return;
  editMark_.SetItem(context_.Connections, job);
  RefreshForItem(job);
  // The editor opens after this unit, on the job found again by its mark.
  const TJobItemMark mark = editMark_;
  requests_->Post([this, mark] { EditJobCommand(mark); });
  (void)connection;
  (void)path;
}

void TMainWindow::OnOptions(TServerConnection& connection, const TServerOptions& options) {
  // serverOptions_ is updated before the entry and exiting_ checks, so it holds the latest options
  // even when no dialog is opened.
  serverOptions_->Assign(options);
  TConnectionEntry* entry = context_.Connections.FindByClient(&connection);
  if (entry == nullptr || exiting_) return;
  optionsMark_.SetItem(context_.Connections, &entry->Root());
  // The dialog opens after this unit, outside the connection's event.
  requests_->Post([this] { OpenRequestedOptions(); });
}

void TMainWindow::OnLog(TServerConnection&, const std::string& path, const std::string& serverFile,
                        const std::string& bytes) {
  if (exiting_) return;
  // The viewer and any error box open after this unit.
  const QString title = QFileInfo(QString::fromStdString(serverFile)).fileName();
  requests_->Post([this, title = title.isEmpty() ? QString::fromStdString(path) : title, bytes] {
    QString error;
    // With no log viewer, nothing opens and no error is shown.
    if (logs_ && !logs_->OpenFetched(this, title, bytes, &error)) ShowError(this, error);
  });
}

// ---- Start-up ---------------------------------------------------------------------------

void TMainWindow::StartupConnection() {
  TConnectionManager& connections = context_.Connections;
  // Remote entries marked Reconnect connect first; the local entry waits until
  // EnsureLocalServerAtStart reports that the server runs.
  for (int i = 0; i < connections.Count(); ++i) {
    TConnectionEntry& entry = connections.At(i);
    if (entry.Reconnect && !entry.IsLocal()) ConnectEntry(entry);
  }
  const bool localRuns = EnsureLocalServerAtStart();
  TConnectionEntry* local = connections.FindLocal();
  if (localRuns && local != nullptr && local->Reconnect) ConnectEntry(*local);
}

void TMainWindow::OnUnknownCommand(TServerConnection&) {
  // Without pending items, an unknown command does not advance the command line.
  if (!commandLine_->Items().empty()) AdvanceCommandLine();
}

void TMainWindow::AdvanceCommandLine() {
  // The exit check is posted only when ProcessItems returns true.
  if (exiting_ || !commandLine_->ProcessItems(context_.Connections)) return;
  // Every job named with "Exit" has ended: the program ends, without the
  // question Exit asks, once the current unit has returned.
  requests_->Post([this] {
    // Checked again when the request runs, because items posted in the meantime may have refilled
    // the list or cleared ExitWhenDone.
    if (commandLine_->ExitWhenDone && commandLine_->Items().empty()) {
      ExitNow();
      close();
    }
  });
}

void TMainWindow::TakeCommandLine(const TCmdLineArgs& args) {
  // Each step is posted, so all of them run after the current unit and in this order: restore,
  // reset the exit flag, add the items, set the exit flag, advance.
  if (!args.Background) requests_->Post([this] { RestoreCommand(); });
  // Resetting first keeps an Exit from an earlier command line from applying to these items.
  requests_->Post([this] { commandLine_->ExitWhenDone = false; });
  // The kind is read once from args and used for every reference.
  const int kind = args.Kind();
  for (const std::string& reference : args.References) {
    requests_->Post(
        [this, reference, kind] { commandLine_->AddItem(context_.Connections, reference, kind); });
  }
  if (args.Exit) requests_->Post([this] { commandLine_->ExitWhenDone = true; });
  requests_->Post([this] { AdvanceCommandLine(); });
}

}  // namespace palvero
