/*
 * Runs a modal dialog over one stored connection entry. The constructor copies the entry into the
 * controls, and the entry is written back only when OK or Connect passes validation. The dialog
 * ends with kOk, kConnect or kCancel and leaves the connecting to the caller. On a live
 * connection, Connect instead closes the connection and keeps the dialog open. In the
 * need-password form the name is locked, and focus starts in the password field.
 */
#include "client/ConnectionDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/MessageBoxes.h"
#include "clientcore/ConnectionManager.h"
#include "model/CommonFunc.h"

namespace palvero {

// The text is trimmed before MakeValidFileName. Validate writes the result back into the field, so
// the user sees the name as it will be stored.
QString TConnectionDialog::CleanName(const QString& text) {
  return QString::fromStdString(MakeValidFileName(text.trimmed().toStdString()));
}

TConnectionDialog::TConnectionDialog(TConnectionManager& connections, TConnectionEntry& entry,
                                     bool needPassword, QWidget* parent)
    : QDialog(parent), connections_(connections), entry_(&entry), needPassword_(needPassword) {
  setModal(true);
  setWindowTitle(needPassword ? "Need Password" : "Connection Properties");
  BuildControls();
  name_->setText(QString::fromStdString(entry.DisplayName));
  address_->setText(QString::fromStdString(entry.Address));
  // This replaces the 9736 that BuildControls put in, so the stored port wins.
  port_->setValue(entry.Port);
  password_->setText(QString::fromStdString(entry.Password));
  savePassword_->setChecked(entry.SavePassword);
  reconnect_->setChecked(entry.Reconnect);
  // This must come after the fields are filled, because the enabled state depends on the entry's
  // connection state and not on the controls.
  UpdateEnabledState();
}

void TConnectionDialog::BuildControls() {
  auto* group = new QGroupBox("Connection Properties", this);
  auto* grid = new QGridLayout(group);
  // The buddy lets the caption's & accelerator, such as Alt+D for "&Display Name", move the focus
  // to its field.
  auto addRow = [&](int row, QLabel*& label, const char* caption, QWidget* field) {
    label = new QLabel(caption, group);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
  };
  name_ = new QLineEdit(group);
  address_ = new QLineEdit(group);
  port_ = new QSpinBox(group);
  port_->setRange(0, 65535);
  port_->setValue(9736);
  port_->setAlignment(Qt::AlignRight);
  password_ = new QLineEdit(group);
  password_->setEchoMode(QLineEdit::Password);
  addRow(0, nameLabel_, "&Display Name", name_);
  addRow(1, addressLabel_, "&Server or IP", address_);
  addRow(2, portLabel_, "&Port", port_);
  addRow(3, passwordLabel_, "Pass&word", password_);
  savePassword_ = new QCheckBox("Sa&ve Password", group);
  reconnect_ = new QCheckBox("&Reconnect at Startup", group);
  grid->addWidget(savePassword_, 4, 1);
  grid->addWidget(reconnect_, 5, 1);

  help_ = new QToolButton(this);
  help_->setText("?");
  help_->setToolTip("Help");
  help_->installEventFilter(this);
  connect_ = new QPushButton("Co&nnect", this);
  ok_ = new QPushButton("&OK", this);
  cancel_ = new QPushButton("&Cancel", this);
  // OK is the only default button, so Enter in any field accepts. Connect and Cancel lose
  // auto-default, so gaining focus does not let them take Enter.
  ok_->setDefault(true);
  connect_->setAutoDefault(false);
  cancel_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(connect_);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  QObject::connect(ok_, &QPushButton::clicked, this, &TConnectionDialog::OkClicked);
  QObject::connect(connect_, &QPushButton::clicked, this, &TConnectionDialog::ConnectClicked);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancel); });
  QObject::connect(help_, &QToolButton::clicked, this, [this] {
    if (OnHelp) OnHelp("connection.htm");
  });
}

void TConnectionDialog::UpdateEnabledState() {
  // In the need-password form the name is not the question.
  nameLabel_->setEnabled(!needPassword_);
  name_->setEnabled(!needPassword_);
  // Address and port can be changed only while the entry is disconnected and only for a remote
  // entry. For example, a connected remote entry shows them greyed out until Disconnect is
  // pressed.
  const bool disconnected = entry_->State() == TConnectionState::Disconnected;
  const bool editable = disconnected && !entry_->IsLocal();
  addressLabel_->setEnabled(editable);
  address_->setEnabled(editable);
  portLabel_->setEnabled(editable);
  port_->setEnabled(editable);
  // A local server may run as another user, who asks for the password too.
  passwordLabel_->setEnabled(true);
  password_->setEnabled(true);
  savePassword_->setEnabled(true);
  connect_->setText(disconnected ? "Co&nnect" : "Disco&nnect");
}

bool TConnectionDialog::Validate() {
  const QString name = CleanName(name_->text());
  name_->setText(name);
  if (name.isEmpty()) {
    ShowWarning(this, "Connection name could not be empty");
    name_->setFocus();
    return false;
  }
  const QString address = address_->text().trimmed();
  address_->setText(address);
  if (address.isEmpty()) {
    ShowWarning(this, "Server or IP could not be empty");
    address_->setFocus();
    return false;
  }
  // The pointer is compared with entry_, so keeping the entry's own name passes, while taking
  // another entry's name fails.
  const TConnectionEntry* other = connections_.FindByName(name.toStdString());
  if (other != nullptr && other != entry_) {
    ShowWarning(this, QString("Connection name already exists: %1").arg(name));
    name_->setFocus();
    return false;
  }
  return true;
}

void TConnectionDialog::Apply() {
  entry_->DisplayName = name_->text().toStdString();
  entry_->Address = address_->text().toStdString();
  entry_->Port = port_->value();
  entry_->Password = password_->text().toStdString();  // as typed: blanks may belong to it
  entry_->SavePassword = savePassword_->isChecked();
  entry_->Reconnect = reconnect_->isChecked();
}

void TConnectionDialog::OkClicked() {
  if (!Validate()) return;
  Apply();
  done(kOk);
}

void TConnectionDialog::ConnectClicked() {
  // Here the button reads Disconnect. The entry is closed without validating or applying the
  // fields, and the refresh turns the caption back to Connect.
  if (entry_->State() != TConnectionState::Disconnected) {
    entry_->Close();
    UpdateEnabledState();
    return;
  }
  if (!Validate()) return;
  Apply();
  done(kConnect);
}

void TConnectionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (name_->isEnabled()) {
    name_->setFocus();
  } else {
    password_->setFocus();
  }
}

void TConnectionDialog::keyPressEvent(QKeyEvent* event) {
  // F1 opens the same help page as the ? button and is not passed on to QDialog.
  if (event->key() == Qt::Key_F1) {
    if (OnHelp) OnHelp("connection.htm");
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TConnectionDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter on the focused help button opens help, not OK.
  if (watched == help_ && event->type() == QEvent::FocusIn) ok_->setDefault(false);
  // Makes OK the default again once focus leaves the help button. The event still goes on to
  // QDialog's own filter.
  if (watched == help_ && event->type() == QEvent::FocusOut) ok_->setDefault(true);
  return QDialog::eventFilter(watched, event);
}

}  // namespace palvero
