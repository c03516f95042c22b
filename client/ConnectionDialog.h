// The connection dialog: edits one connection entry's display name,
// address, port, password and the two flags, in its properties form or in
// its need-password form. Besides OK and Cancel its Connect button closes
// it with the request to connect, or disconnects a connection that is up
// and stays open.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace palvero {

class TConnectionEntry;
class TConnectionManager;

class TConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  // Results of exec(): OK, Cancel and Connect.
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  static constexpr int kConnect = 6;

  // `entry` is one of `connections` or a new entry not yet in the list;
  // either way it must outlive the dialog, unless the window closes the
  // dialog first (ConnectionGone).
  TConnectionDialog(TConnectionManager& connections, TConnectionEntry& entry, bool needPassword,
                    QWidget* parent = nullptr);

  // Opens help topics (F1 and the help button).
  std::function<void(const QString& topic)> OnHelp;

  const TConnectionEntry* Entry() const { return entry_; }
  // Address and port only while disconnected and not local; the Connect
  // button's caption by the state. Called again when the state changes.
  void UpdateEnabledState();
  // Escape and the close button end as Cancel.
  void reject() override { done(kCancel); }

  // Display names as the dialog stores them: trimmed, with \ / : * ? " < > |
  // made "_".
  static QString CleanName(const QString& text);

  // Controls, for the window's tests and screenshots.
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* AddressEdit() const { return address_; }
  QSpinBox* PortEdit() const { return port_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QCheckBox* SavePasswordBox() const { return savePassword_; }
  QCheckBox* ReconnectBox() const { return reconnect_; }
  QPushButton* ConnectButton() const { return connect_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QToolButton* HelpButton() const { return help_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  bool Validate();
  void Apply();
  void OkClicked();
  void ConnectClicked();

  TConnectionManager& connections_;
  TConnectionEntry* entry_;
  bool needPassword_;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLabel* portLabel_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLabel* passwordLabel_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* savePassword_ = nullptr;
  QCheckBox* reconnect_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QToolButton* help_ = nullptr;
};

}  // namespace palvero
