// The Options and Server Options commands. Server Options edits a connected
// server's options, fetched with "GetOptions" and sent back with
// "SetOptions". Options edits this program's preferences and the local
// server's start settings and options; when the start settings that the
// server reads at its start changed, the local server is stopped, the
// settings stored, and the server started again, with the local connection
// following it to its new port.
#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <chrono>
#include <thread>

#include "client/ClientContext.h"
#include "client/GuiThread.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "client/OptionForm.h"
#include "clientcore/LocalServer.h"
#include "model/Option.h"
#include "net/ProtocolWords.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

namespace palvero {

namespace {

// How long the window waits for the local server to stop before the new
// settings are stored anyway: it may be finishing its runs.
constexpr int kStopWaitMs = 30000;
constexpr int kStopWaitSliceMs = 50;

QString StoreFailure() {
  return QString("Could not store the settings in %1").arg(QString::fromStdString(LastSettingsWriteError()));
}

bool StartSettingsDiffer(const TStartOption& edited, const TStartOption& stored) {
  return edited.JobFolder != stored.JobFolder || edited.ServerMode != stored.ServerMode ||
         edited.ServerPort != stored.ServerPort || edited.AllowRemoteAdmin != stored.AllowRemoteAdmin;
}

}  // namespace

TFormOption& TMainWindow::OptionForm() {
  if (optionForm_ == nullptr) {
    optionForm_ = new TFormOption(*localServer_, this);
    optionForm_->OnHelp = [this](const QString& topic) { ShowHelpTopic(topic); };
  }
  return *optionForm_;
}

void TMainWindow::ServerOptionsCommand() {
  const TJobItem* item = SelectedItem();
  TConnectionEntry* entry = context_.Connections.FindByRoot(item);
  if (entry == nullptr || entry->State() != TConnectionState::Connected) return;
  optionsForClient_ = false;
  entry->Client().SendCommand(words::kGetOptions, "");
}

void TMainWindow::OptionsCommand() {
  TConnectionEntry* local = context_.Connections.FindLocal();
  if (local != nullptr && local->State() == TConnectionState::Connected) {
    // The running server's options, not a store this user may not read.
    optionsForClient_ = true;
    local->Client().SendCommand(words::kGetOptions, "");
    return;
  }
  RunClientOptions(nullptr);
}

void TMainWindow::OpenRequestedOptions() {
  if (optionsForClient_) {
    optionsForClient_ = false;
    RunClientOptions(serverOptions_.get());
  } else {
    RunServerOptions();
  }
}

void TMainWindow::RunServerOptions() {
  const TJobItemMark mark = optionsMark_;
  TConnectionEntry* entry = mark.GetConnection(context_.Connections);
  if (entry == nullptr) return;
  TServerOptions edited;
  edited.Assign(*serverOptions_);
  TFormOption& form = OptionForm();
  form.Prepare(nullptr, nullptr,
               QString("Server Options: %1").arg(QString::fromStdString(entry->DisplayName)), &edited);
  if (form.exec() != QDialog::Accepted) return;
  // Found again: the connection may have gone while the dialog was open.
  entry = mark.GetConnection(context_.Connections);
  if (entry == nullptr || entry->State() != TConnectionState::Connected) {
    ShowWarning(this, QString("The options could not be sent: the connection to %1 was lost.")
                          .arg(QString::fromStdString(mark.ConnectionName())));
    return;
  }
  entry->Client().SendCommandObject(words::kSetOptions, "", edited);
}

void TMainWindow::RunClientOptions(const TServerOptions* fromServer) {
  TClientOption client = context_.Options;
  TStartOption start;
  start.LoadFromRegistry();
  // Defaults shown as the server's settings would be written back over
  // them: what cannot be read is shown, and changed only through the server.
  const TRegRoot startRoot = CanReadSettings(TRegRoot::Machine) ? GetRegistryRoot() : TRegRoot::Machine;
  const bool startReadable = CanReadSettings(startRoot);
  TServerOptions server;
  if (fromServer != nullptr) {
    server.Assign(*fromServer);
  } else if (startReadable) {
    server.LoadFromRegistry();
  }
  const QString note =
      startReadable ? QString()
                    : QString(
                          "The local server's settings in %1 cannot be read by this user; they cannot be "
                          "changed here.")
                          .arg(QString::fromStdString(SettingsFilePath(startRoot)));
  TFormOption& form = OptionForm();
  form.Prepare(&client, &start, {}, &server, note, fromServer != nullptr);
  if (form.exec() != QDialog::Accepted) return;
  ApplyClientOptions(client);
  if (startReadable) {
    ApplyLocalServerOptions(start, server, form.WasServiceAccountChanged());
    return;
  }
  TConnectionEntry* local = context_.Connections.FindLocal();
  if (fromServer != nullptr && local != nullptr && local->State() == TConnectionState::Connected)
    local->Client().SendCommandObject(words::kSetOptions, "", server);
}

void TMainWindow::ApplyClientOptions(const TClientOption& client) {
  context_.Options = client;
  if (!context_.Options.SaveToRegistry()) ShowError(this, StoreFailure());
  ApplyClientFont();
  ShowTrayIcon(context_.Options.MinimizeToTray);
}

void TMainWindow::ApplyLocalServerOptions(const TStartOption& start, const TServerOptions& server,
                                          bool accountChanged) {
  // Captured before the port changes: afterwards it is no longer "local".
  TConnectionEntry* local = context_.Connections.FindLocal();
  TStartOption stored;
  stored.LoadFromRegistry();
  const bool restart = accountChanged || StartSettingsDiffer(start, stored);
  // The options may have come from the server, which never sends the mail
  // password: an empty one with authentication on keeps the stored one.
  TServerOptions kept, current;
  kept.Assign(server);
  current.LoadFromRegistry();
  kept.KeepMailPasswordFrom(current);
  // Stored before anything stops: start settings that could not be stored
  // restart nothing. Options alone that could not be stored still go to a
  // running server below, which stores them with its own rights.
  if (!localServer_->StoreSettings(start, &kept) && restart) return;
  if (local != nullptr && local->Port != start.ServerPort) {
    local->Port = start.ServerPort;
    context_.Connections.Save();
  }
  if (restart) StopLocalServerForRestart(local, stored.ServerMode);
  localServer_->EnsureLocalServer(false);
  RefreshLocalServerState();
  if (local != nullptr && start.ServerMode != smDontRun && local->State() == TConnectionState::Disconnected)
    ConnectEntry(*local);
  // A server run by another account may not let this user write its store;
  // it stores what it is sent with its own rights. A new remote access
  // password goes along: a running server takes it only this way.
  if (local == nullptr || local->State() != TConnectionState::Connected) return;
  TServerOptions sent;
  sent.Assign(server);
  if (start.RemoteAccessPasswordHash() != stored.RemoteAccessPasswordHash())
    sent.RemoteAccessPasswordHash = start.RemoteAccessPasswordHash();
  local->Client().SendCommandObject(words::kSetOptions, "", sent);
}

void TMainWindow::StopLocalServerForRestart(TConnectionEntry* local, int oldMode) {
  const bool connected = local != nullptr && local->State() == TConnectionState::Connected;
  // By the mode it ran in: the store already holds the new one.
  if (connected) {
    local->Client().SendCommand(words::kStopServer);
  } else if (oldMode == smService) {
    if (localServer_->IsServiceRunning()) localServer_->StopServerService();
  } else {
    localServer_->StopStandaloneServer();
  }
  auto gone = [&] {
    if (connected && local->State() != TConnectionState::Disconnected) return false;
    return oldMode == smService ? !localServer_->IsServiceRunning()
                                : FindRunningServer(ServerKind::Standalone) == 0;
  };
  SetServerWait(true);
  statusBar()->showMessage("Waiting for the local server to stop…");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  bool stopped = gone();
  while (!stopped && std::chrono::steady_clock::now() < limit) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopWaitSliceMs));
    stopped = gone();
  }
  statusBar()->clearMessage();
  SetServerWait(false);
  if (!stopped)
    ShowWarning(this, "The local server did not stop; the new settings take effect at its next start.");
}

}  // namespace palvero
