// The Log File command: a job's log opens in the log viewer. A job of the
// local server names a file this client can usually read itself; any other
// job's log, and a local one this user may not read (a service running as
// another user writes it), comes from the server with "GetLog".
#include <unistd.h>

#include <QAction>

#include "client/ClientContext.h"
#include "client/LogViewer.h"
#include "client/MainWindow.h"
#include "client/MessageBoxes.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

const TJob* LoggedJob(const TJobItem* item) {
  const auto* job = dynamic_cast<const TJob*>(item);
  return job != nullptr && !job->Options->GetGroup<TLogOption>().File().empty() ? job : nullptr;
}

}  // namespace

bool TMainWindow::CanShowLogFile() const {
  return LoggedJob(SelectedItem()) != nullptr;
}

void TMainWindow::LogFileCommand() {
  const TJob* job = LoggedJob(SelectedItem());
  TConnectionEntry* entry = context_.Connections.FindByRoot(job);
  if (job == nullptr || entry == nullptr || entry->State() != TConnectionState::Connected) return;
  if (entry->IsLocal()) {
    std::string path;
    if (job->ExpandVariables(job->Options->GetGroup<TLogOption>().File(), path) &&
        ::access(path.c_str(), R_OK) == 0) {
      QString error;
      if (!logs_->OpenFile(this, QString::fromStdString(path), &error)) ShowError(this, error);
      return;
    }
  }
  entry->Client().SendCommand(words::kGetLog, job->GetTreePath());
}

}  // namespace palvero
