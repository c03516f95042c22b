// The local server in the main window: Start and Stop Local Server, the
// start-up connection, the stop at exit, and the waits for the server,
// during which the commands are off, the cursor is busy and the window's
// request queue waits; and the wiring of Options, Server Options and Log
// File.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "client/ClientContext.h"
#include "client/GuiThread.h"
#include "client/JobTreeModel.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "clientcore/LocalServer.h"
#include "model/Option.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

// How often the window looks again whether the local server runs, while
// it is visible.
constexpr int kLocalServerPollMs = 2000;

}  // namespace

void TMainWindow::SetupLocalServer() {
  localServer_ = std::make_unique<TLocalServerControl>();
  localServer_->ProcessEvents = [] { QApplication::processEvents(); };
  localServer_->OnWaiting = [this](bool waiting) { SetServerWait(waiting); };
  localServer_->ShowError = [this](const std::string& text) {
    ShowError(this, QString::fromStdString(text));
  };
  connect(Action("StartLocalServer"), &QAction::triggered, this, &TMainWindow::StartLocalServerCommand);
  connect(Action("StopLocalServer"), &QAction::triggered, this, &TMainWindow::StopLocalServerCommand);
  connect(Action("Options"), &QAction::triggered, this, &TMainWindow::OptionsCommand);
  connect(Action("ServerOptions"), &QAction::triggered, this, &TMainWindow::ServerOptionsCommand);
  connect(Action("LogFile"), &QAction::triggered, this, &TMainWindow::LogFileCommand);
  connect(Menu("File"), &QMenu::aboutToShow, this, &TMainWindow::RefreshLocalServerState);
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this] {
    if (isVisible()) RefreshLocalServerState();
  });
  poll->start(kLocalServerPollMs);
}

void TMainWindow::RefreshLocalServerState() {
  localServerRuns_ = IsLocalServerRunning ? IsLocalServerRunning() : localServer_->IsLocalServerRunning();
  UpdateActions();
}

void TMainWindow::UpdateOptionActions() {
  Action("StartLocalServer")->setEnabled(!localServerRuns_);
  Action("StopLocalServer")->setEnabled(localServerRuns_);
  Action("Options")->setEnabled(true);
  const TJobItem* item = SelectedItem();
  const TConnectionEntry* entry = context_.Connections.FindByRoot(item);
  Action("ServerOptions")->setEnabled(entry != nullptr && entry->State() == TConnectionState::Connected);
  Action("LogFile")->setEnabled(CanShowLogFile());
}

void TMainWindow::SetServerWait(bool waiting) {
  serverWait_ = waiting;
  requests_->SetPaused(waiting);
  if (waiting) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  UpdateActions();
}

void TMainWindow::StartLocalServerCommand() {
  if (localServer_->EnsureLocalServer(true)) {
    TConnectionEntry* local = context_.Connections.FindLocal();
    if (local != nullptr && local->State() == TConnectionState::Disconnected) ConnectEntry(*local);
  }
  RefreshLocalServerState();
}

void TMainWindow::StopLocalServerCommand() {
  if (!StopConfirmed()) return;
  TConnectionEntry* local = context_.Connections.FindLocal();
  if (local != nullptr && local->State() == TConnectionState::Connected) {
    local->Client().SendCommand(words::kStopServer);
  } else {
    localServer_->StopLocalServer();
  }
  RefreshLocalServerState();
}

bool TMainWindow::EnsureLocalServerAtStart() {
  if (IsLocalServerRunning) return IsLocalServerRunning();
  const bool runs = localServer_->EnsureLocalServer(false);
  localServerRuns_ = runs;
  return runs;
}

void TMainWindow::StopLocalServerAtExit() {
  if (TLocalServerControl::StartMode() != smService) localServer_->StopStandaloneServer();
}

}  // namespace palvero
