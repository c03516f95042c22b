// The options dialog. In its client form it edits the client's preferences,
// the local server's start settings (with its registration as the systemd
// service) and the local server's options; in its server form only the
// options of a connected server. It edits the objects it is given; storing or
// sending them is the caller's work, except the service buttons, which act at
// once and so take "&Cancel" away.
#pragma once

#include <QDialog>
#include <QFont>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace palvero {

class TClientOption;
class TLocalServerControl;
class TServerOptions;
class TStartOption;

class TFormOption : public QDialog {
  Q_OBJECT

 public:
  TFormOption(TLocalServerControl& services, QWidget* parent = nullptr);

  // Fills the pages of the groups given (any may be null) and shows only
  // theirs; the title is "Options" when empty. `readOnlyNote`, when not
  // empty, says why the start settings are shown but cannot be changed;
  // the server options then stay changeable only with `serverEditable`.
  void Prepare(TClientOption* client, TStartOption* start, const QString& title, TServerOptions* server,
               const QString& readOnlyNote = {}, bool serverEditable = true);
  // The service's account was changed while the dialog was open.
  bool WasServiceAccountChanged() const { return accountChanged_; }

  // Opens a help topic ("options_window.htm#server").
  std::function<void(const QString& topic)> OnHelp;
  // The program the autostart entry starts (the running client).
  std::string ClientProgram;
  // Asks for a font, starting from `font`, and puts the choice there; false
  // when cancelled. The font dialog unless replaced (tests).
  std::function<bool(QFont& font)> FontChooser;

  // Controls, for the tests and screenshots.
  QTabWidget* Pages() const { return pages_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QCheckBox* AutostartBox() const { return autostart_; }
  QCheckBox* MinimizeToTrayBox() const { return minimizeToTray_; }
  QPushButton* FontButton() const { return changeFont_; }
  QLabel* FontSample() const { return fontSample_; }
  QComboBox* LogViewerList() const { return logViewerType_; }
  QLineEdit* LogViewerEdit() const { return logViewer_; }
  QLineEdit* JobFolderEdit() const { return jobFolder_; }
  QComboBox* ServerModeList() const { return serverMode_; }
  QSpinBox* ServerPortEdit() const { return serverPort_; }
  QRadioButton* SystemAccountButton() const { return systemAccount_; }
  QRadioButton* UserAccountButton() const { return userAccount_; }
  QLineEdit* UserNameEdit() const { return userName_; }
  QPushButton* InstallButton() const { return install_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* UpdateAccountButton() const { return updateAccount_; }
  QPushButton* ServicesButton() const { return servicesButton_; }
  QLabel* ServiceWarning() const { return warning_; }
  QCheckBox* LimitBox() const { return limitOn_; }
  QSpinBox* LimitEdit() const { return limit_; }
  QCheckBox* WakeBox() const { return wake_; }
  QLineEdit* SmtpServerEdit() const { return smtpServer_; }
  QSpinBox* SmtpPortEdit() const { return smtpPort_; }
  QCheckBox* AuthenticateBox() const { return authenticate_; }
  QLineEdit* MailUserEdit() const { return mailUser_; }
  QLineEdit* MailPasswordEdit() const { return mailPassword_; }
  QCheckBox* RemoteAdminBox() const { return remoteAdmin_; }
  QLineEdit* RemotePasswordEdit() const { return remotePassword_; }
  QLineEdit* ConfirmPasswordEdit() const { return confirmPassword_; }

  // The page anchors of the help topic, by page.
  QString HelpAnchor() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closing forgets the groups: the caller's objects may go once it returns.
  void done(int result) override;

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildServerPage();
  QWidget* BuildPerformancePage();
  QWidget* BuildMailPage();
  QWidget* BuildRemotePage();
  void BuildButtons();

  void FillClient();
  void FillStart();
  void FillServer();
  void UpdateEnabled();
  void UpdateFontSample();
  void ChooseFont();
  void BrowseLogViewer();
  void BrowseJobFolder();

  // The service half of the server page (OptionFormService.cpp).
  void ApplyModeRules();
  void RefreshServiceInfo(bool installed);
  std::string AccountFromBoxes() const;
  void InstallClicked();
  void RemoveClicked();
  void UpdateAccountClicked();
  void ServicesClicked();
  // A service button acted: no way back.
  void ServiceChanged();
  bool CheckAccount();
  bool ApplyServiceMode();

  bool CheckRemotePasswords();
  void OkClicked();
  void StoreClient();
  void StoreStart();
  void StoreServer();
  void ShowPage(QWidget* page);

  TLocalServerControl& services_;
  TClientOption* client_ = nullptr;
  TStartOption* start_ = nullptr;
  TServerOptions* server_ = nullptr;
  bool accountChanged_ = false;
  bool startEditable_ = true;
  bool serverEditable_ = true;
  QFont font_;

  QTabWidget* pages_ = nullptr;
  QWidget* generalPage_ = nullptr;
  QWidget* serverPage_ = nullptr;
  QWidget* performancePage_ = nullptr;
  QWidget* mailPage_ = nullptr;
  QWidget* remotePage_ = nullptr;
  QLabel* readOnlyNote_ = nullptr;

  QCheckBox* autostart_ = nullptr;
  QCheckBox* minimizeToTray_ = nullptr;
  QCheckBox* minimizeOnClose_ = nullptr;
  QCheckBox* warnRunning_ = nullptr;
  QCheckBox* promptCreate_ = nullptr;
  QPushButton* changeFont_ = nullptr;
  QLabel* fontSample_ = nullptr;
  QComboBox* logViewerType_ = nullptr;
  QLineEdit* logViewer_ = nullptr;
  QToolButton* logViewerBrowse_ = nullptr;

  QLineEdit* jobFolder_ = nullptr;
  QComboBox* serverMode_ = nullptr;
  QSpinBox* serverPort_ = nullptr;
  QRadioButton* systemAccount_ = nullptr;
  QRadioButton* userAccount_ = nullptr;
  QLabel* userNameLabel_ = nullptr;
  QLineEdit* userName_ = nullptr;
  QPushButton* install_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* updateAccount_ = nullptr;
  QPushButton* servicesButton_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* warning_ = nullptr;

  QCheckBox* limitOn_ = nullptr;
  QSpinBox* limit_ = nullptr;
  QCheckBox* wake_ = nullptr;

  QLineEdit* smtpServer_ = nullptr;
  QSpinBox* smtpPort_ = nullptr;
  QCheckBox* authenticate_ = nullptr;
  QLineEdit* mailUser_ = nullptr;
  QLineEdit* mailPassword_ = nullptr;

  QCheckBox* remoteAdmin_ = nullptr;
  QLineEdit* remotePassword_ = nullptr;
  QLineEdit* confirmPassword_ = nullptr;

  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QToolButton* help_ = nullptr;
};

}  // namespace palvero
