// The options dialog's service controls: which of them may be used in the
// chosen server mode, what systemd says about the unit, the buttons that
// change the unit at once, and the part of OK that brings the unit in line
// with the chosen mode and account.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "client/MessageBoxes.h"
#include "client/OptionForm.h"
#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "platform/ProcessStart.h"
#include "platform/ServiceState.h"

namespace palvero {

namespace {

// Both paths resolved, so a link or a "/./" does not count as a difference.
std::string CanonicalOrSame(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

bool IsSystemAccount(const std::string& account) {
  return account.empty() || account == "LocalSystem" || account == "root";
}

}  // namespace

void TFormOption::ApplyModeRules() {
  const bool available = services_.ServicesAvailable();
  if (!available && serverMode_->currentIndex() == smService)
    serverMode_->setCurrentIndex(smWithAdministrator);
  const bool service = available && serverMode_->currentIndex() == smService;
  for (QWidget* control :
       {static_cast<QWidget*>(servicesButton_), static_cast<QWidget*>(note_), static_cast<QWidget*>(warning_),
        static_cast<QWidget*>(systemAccount_), static_cast<QWidget*>(userAccount_)})
    control->setEnabled(service);
  const bool installed = available && services_.IsServiceInstalled();
  install_->setEnabled(service && !installed);
  remove_->setEnabled(service && installed);
  updateAccount_->setEnabled(service && installed);
  RefreshServiceInfo(installed);
  UpdateEnabled();
}

void TFormOption::RefreshServiceInfo(bool installed) {
  warning_->hide();
  // Without a unit there is no account to show: what was typed stays.
  if (!installed) return;
  const std::string expected = CanonicalOrSame(ServiceProgramPath());
  const std::string registered = services_.GetServiceProgramPath();
  if (CanonicalOrSame(registered) != expected) {
    warning_->setText(QString("Warning: The service program should be \"%1\". (Current is \"%2\".) Better "
                              "remove and re-install it using above buttons.")
                          .arg(QString::fromStdString(expected), QString::fromStdString(registered)));
    warning_->show();
  }
  const std::string account = services_.GetServiceAccount();
  const bool user = !IsSystemAccount(account);
  (user ? userAccount_ : systemAccount_)->setChecked(true);
  userName_->setText(user ? QString::fromStdString(account) : QString());
}

std::string TFormOption::AccountFromBoxes() const {
  const std::string name = userName_->text().trimmed().toStdString();
  return systemAccount_->isChecked() || name.empty() ? std::string("LocalSystem") : name;
}

void TFormOption::ServiceChanged() {
  cancel_->setEnabled(false);
  ApplyModeRules();
}

void TFormOption::InstallClicked() {
  const bool done = services_.InstallServerService(AccountFromBoxes());
  ServiceChanged();
  if (done) ShowBox(this, TBoxKind::Information, "Palvero Service has been installed successfully");
}

void TFormOption::RemoveClicked() {
  if (!services_.IsServiceInstalled()) return;
  bool done = !services_.IsServiceRunning() || services_.StopServerService();
  done = done && services_.RemoveServerService();
  ServiceChanged();
  if (done) ShowBox(this, TBoxKind::Information, "Palvero Service has been removed successfully");
}

void TFormOption::UpdateAccountClicked() {
  if (!services_.IsServiceInstalled()) return;
  const bool done = services_.SetServiceAccount(true, AccountFromBoxes());
  ServiceChanged();
  if (!done) return;
  accountChanged_ = true;
  ShowBox(this, TBoxKind::Information, "User Account for Palvero Service has been updated successfully");
}

void TFormOption::ServicesClicked() {
  std::string output;
  int status = -1;
  const FsResult ran =
      RunProgram({ServiceUnitSettings::FromEnvironment().Systemctl, "status", kServiceUnitName, "--no-pager"},
                 output, status);
  QDialog window(this);
  window.setWindowTitle("Palvero Service");
  auto* text = new QPlainTextEdit(&window);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlainText(QString::fromStdString(ran ? output : ran.Message));
  auto* close = new QPushButton("&Close", &window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(text);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, &window, &QDialog::accept);
  window.resize(640, 360);
  window.exec();
}

bool TFormOption::CheckAccount() {
  if (serverMode_->currentIndex() != smService || !userAccount_->isChecked()) return true;
  std::string user, error;
  QWidget* focus = userName_;
  if (ServiceUserFromAccount(AccountFromBoxes(), user, error)) {
    // The job folder is the service's to read and write; one its account
    // could not use is refused here, before the unit is touched.
    const std::string typed = jobFolder_->text().trimmed().toStdString();
    error = ServiceJobFolderProblem(user, typed.empty() ? DefaultJobFolder(true) : typed);
    focus = jobFolder_;
    if (error.empty()) return true;
  }
  ShowPage(serverPage_);
  ShowError(this, QString::fromStdString(error));
  focus->setFocus();
  return false;
}

bool TFormOption::ApplyServiceMode() {
  if (!services_.ServicesAvailable()) return true;
  const bool installed = services_.IsServiceInstalled();
  bool done = true;
  if (serverMode_->currentIndex() == smService) {
    const std::string account = AccountFromBoxes();
    std::string wanted, error;
    ServiceUserFromAccount(account, wanted, error);
    if (!installed) {
      done = services_.InstallServerService(account);
    } else {
      const bool differs = wanted != services_.GetServiceAccount();
      done = services_.SetServiceAccount(true, account);
      if (done && differs) accountChanged_ = true;
    }
  } else if (installed) {
    done = services_.SetServiceAccount(false, std::nullopt);
  }
  if (done) return true;
  // The failure was shown; what the service is now is shown on its page.
  ShowPage(serverPage_);
  ServiceChanged();
  return false;
}

}  // namespace palvero
