/*
 * A modal options dialog whose five pages edit up to three option objects handed to Prepare:
 * client options, start options and server options. Prepare adds only the pages whose object is
 * non-null, fills the widgets and decides which pages are editable. OkClicked validates, then
 * writes the widgets back through the Store methods and accepts. done drops the pointers, so
 * Prepare must run again before each showing. UpdateEnabled keeps dependent fields in step with
 * their check boxes. Font choice and help go through the replaceable callbacks FontChooser and
 * OnHelp.
 */
#include "client/OptionForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/FolderChooser.h"
#include "client/MessageBoxes.h"
#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "platform/Autostart.h"

namespace palvero {

namespace {

// Ranges the settings allow.
constexpr int kMaxPort = 65535;
constexpr int kMaxJobLimit = 99999999;
// The limit shown while none is set.
constexpr int kDefaultShownLimit = 5;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// QSpinBox clamps any value set outside the range given here.
QSpinBox* NumberBox(QWidget* parent, int minimum, int maximum) {
  auto* box = new QSpinBox(parent);
  box->setRange(minimum, maximum);
  box->setAlignment(Qt::AlignRight);
  return box;
}

QLineEdit* PasswordBox(QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setEchoMode(QLineEdit::Password);
  return box;
}

QToolButton* BrowseButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText("...");
  button->setToolTip("Browse");
  return button;
}

// A label in front of `field`, its mnemonic leading there.
void AddRow(QGridLayout* grid, int row, const char* caption, QWidget* field, QLabel** label = nullptr) {
  // The label shares the field's parent. Making the field its buddy lets the label's mnemonic move
  // focus to the field.
  auto* shown = new QLabel(caption, field->parentWidget());
  shown->setBuddy(field);
  grid->addWidget(shown, row, 0);
  grid->addWidget(field, row, 1);
  // Callers that must enable or disable the label later ask for it; userNameLabel_ is one.
  if (label != nullptr) *label = shown;
}

}  // namespace

// All pages are built once and kept for the dialog's life; Prepare only chooses which ones appear.
// ClientProgram is the path used for the autostart entry.
TFormOption::TFormOption(TLocalServerControl& services, QWidget* parent)
    : QDialog(parent), ClientProgram(ProgramPath()), services_(services) {
  setModal(true);
  // The default chooser opens the font dialog and changes the font only when the user confirms. On
  // cancel it returns false and leaves the font untouched.
  FontChooser = [this](QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this);
    if (ok) font = chosen;
    return ok;
  };
  pages_ = new QTabWidget(this);
  generalPage_ = BuildGeneralPage();
  serverPage_ = BuildServerPage();
  performancePage_ = BuildPerformancePage();
  mailPage_ = BuildMailPage();
  remotePage_ = BuildRemotePage();
  readOnlyNote_ = new QLabel(this);
  readOnlyNote_->setWordWrap(true);
  readOnlyNote_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(readOnlyNote_);
  // This must run after the dialog layout exists, because BuildButtons appends its row to layout()
  // taken as a QVBoxLayout.
  BuildButtons();
}

QWidget* TFormOption::BuildGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  autostart_ = new QCheckBox("Start &Job Administrator at system startup", page);
  minimizeToTray_ = new QCheckBox("&Minimize to system tray", page);
  minimizeOnClose_ = new QCheckBox("Mi&nimize when clicking close button", page);
  warnRunning_ = new QCheckBox("Warn for running jobs on exit", page);
  promptCreate_ = new QCheckBox("Prompt to create non-existing folders when specifying folder pairs", page);
  for (QCheckBox* box : {autostart_, minimizeToTray_, minimizeOnClose_, warnRunning_, promptCreate_})
    layout->addWidget(box);
  auto* fontRow = new QHBoxLayout;
  changeFont_ = new QPushButton("Change &Font...", page);
  fontSample_ = new QLabel(page);
  fontRow->addWidget(changeFont_);
  fontRow->addWidget(fontSample_, 1);
  layout->addLayout(fontRow);
  auto* viewerRow = new QHBoxLayout;
  auto* viewerLabel = new QLabel("&Log Viewer", page);
  logViewerType_ = new QComboBox(page);
  // The item order is the stored LogViewerType value, which FillClient clamps to 0..2.
  logViewerType_->addItems({"Built-in viewer", "Associated program of *.log", "Specified program"});
  viewerLabel->setBuddy(logViewerType_);
  logViewer_ = new QLineEdit(page);
  logViewerBrowse_ = BrowseButton(page);
  viewerRow->addWidget(viewerLabel);
  viewerRow->addWidget(logViewerType_);
  viewerRow->addWidget(logViewer_, 1);
  viewerRow->addWidget(logViewerBrowse_);
  layout->addLayout(viewerRow);
  layout->addStretch(1);
  connect(changeFont_, &QPushButton::clicked, this, &TFormOption::ChooseFont);
  // Changing the viewer type shows or hides the program path and its browse button.
  connect(logViewerType_, &QComboBox::currentIndexChanged, this, &TFormOption::UpdateEnabled);
  connect(logViewerBrowse_, &QToolButton::clicked, this, &TFormOption::BrowseLogViewer);
  return page;
}

QWidget* TFormOption::BuildServerPage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  jobFolder_ = new QLineEdit(page);
  auto* browse = BrowseButton(page);
  auto* folderRow = new QWidget(page);
  auto* folderLayout = new QHBoxLayout(folderRow);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->addWidget(jobFolder_, 1);
  folderLayout->addWidget(browse);
  AddRow(grid, 0, "&Job Folder", folderRow);
  // AddRow made the row container the buddy. This redirects the label, the item just added at
  // (0,0), to the line edit so the mnemonic lands in the text field.
  static_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->setBuddy(jobFolder_);
  serverMode_ = new QComboBox(page);
  serverMode_->addItems({"Run together with Job Administrator", "Run as Service", "Don't Run"});
  AddRow(grid, 1, "Server &Mode", serverMode_);
  serverPort_ = NumberBox(page, 1, kMaxPort);
  AddRow(grid, 2, "Por&t", serverPort_);
  systemAccount_ = new QRadioButton("&LocalSystem Account (root)", page);
  userAccount_ = new QRadioButton("&User Account", page);
  // The system account is checked until ApplyModeRules or the user changes it.
  systemAccount_->setChecked(true);
  grid->addWidget(systemAccount_, 3, 1);
  grid->addWidget(userAccount_, 4, 1);
  userName_ = new QLineEdit(page);
  AddRow(grid, 5, "User &Name", userName_, &userNameLabel_);
  auto* buttons = new QHBoxLayout;
  install_ = new QPushButton("&Install Service", page);
  remove_ = new QPushButton("Re&move Service", page);
  updateAccount_ = new QPushButton("Update &Account", page);
  servicesButton_ = new QPushButton("Ser&vices...", page);
  for (QPushButton* button : {install_, remove_, updateAccount_, servicesButton_}) {
    // These buttons do not take Enter, so Enter in a field still triggers OK, the default button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  grid->addLayout(buttons, 6, 0, 1, 2);
  note_ = new QLabel(
      "Jobs of the service run under its account: choose a user account when they work on network folders "
      "or on folders only that user may reach. <a href=\"options_window.htm#server\">More...</a>",
      page);
  note_->setWordWrap(true);
  warning_ = new QLabel(page);
  warning_->setWordWrap(true);
  warning_->setStyleSheet("color: #b00000");
  warning_->hide();
  grid->addWidget(note_, 7, 0, 1, 2);
  grid->addWidget(warning_, 8, 0, 1, 2);
  grid->setRowStretch(9, 1);
  connect(browse, &QToolButton::clicked, this, &TFormOption::BrowseJobFolder);
  // activated fires only on a user choice, not on setCurrentIndex. For that reason FillStart calls
  // ApplyModeRules itself after setting the mode.
  connect(serverMode_, &QComboBox::activated, this, &TFormOption::ApplyModeRules);
  connect(systemAccount_, &QRadioButton::toggled, this, &TFormOption::UpdateEnabled);
  connect(install_, &QPushButton::clicked, this, &TFormOption::InstallClicked);
  connect(remove_, &QPushButton::clicked, this, &TFormOption::RemoveClicked);
  connect(updateAccount_, &QPushButton::clicked, this, &TFormOption::UpdateAccountClicked);
  connect(servicesButton_, &QPushButton::clicked, this, &TFormOption::ServicesClicked);
  connect(note_, &QLabel::linkActivated, this, [this](const QString& link) {
    if (OnHelp) OnHelp(link);
  });
  return page;
}

QWidget* TFormOption::BuildPerformancePage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  limitOn_ = new QCheckBox("&Max count of simultaneously running jobs", page);
  // The range starts at 1. "No limit" is expressed by clearing limitOn_, which StoreServer turns
  // into 0.
  limit_ = NumberBox(page, 1, kMaxJobLimit);
  wake_ = new QCheckBox("&Wake computer to run the scheduled tasks", page);
  grid->addWidget(limitOn_, 0, 0);
  grid->addWidget(limit_, 0, 1);
  grid->addWidget(wake_, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
  connect(limitOn_, &QCheckBox::toggled, this, &TFormOption::UpdateEnabled);
  return page;
}

QWidget* TFormOption::BuildMailPage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  smtpServer_ = new QLineEdit(page);
  smtpPort_ = NumberBox(page, 1, kMaxPort);
  authenticate_ = new QCheckBox("Use &Authentication", page);
  mailUser_ = new QLineEdit(page);
  mailPassword_ = PasswordBox(page);
  AddRow(grid, 0, "S&MTP Server", smtpServer_);
  AddRow(grid, 1, "Por&t", smtpPort_);
  grid->addWidget(authenticate_, 2, 0, 1, 2);
  AddRow(grid, 3, "&User Name", mailUser_);
  AddRow(grid, 4, "Pass&word", mailPassword_);
  // The password box is always filled empty, and StoreServer keeps the stored password when it
  // stays empty.
  mailPassword_->setPlaceholderText("unchanged");
  grid->setRowStretch(5, 1);
  connect(authenticate_, &QCheckBox::toggled, this, &TFormOption::UpdateEnabled);
  return page;
}

QWidget* TFormOption::BuildRemotePage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  remoteAdmin_ = new QCheckBox("&Allow Remote Administration", page);
  remotePassword_ = PasswordBox(page);
  confirmPassword_ = PasswordBox(page);
  grid->addWidget(remoteAdmin_, 0, 0, 1, 2);
  AddRow(grid, 1, "Passwor&d", remotePassword_);
  AddRow(grid, 2, "Co&nfirm Password", confirmPassword_);
  grid->setRowStretch(3, 1);
  connect(remoteAdmin_, &QCheckBox::toggled, this, &TFormOption::UpdateEnabled);
  return page;
}

void TFormOption::BuildButtons() {
  help_ = new QToolButton(this);
  help_->setText("?");
  help_->setToolTip("Help");
  ok_ = new QPushButton("&OK", this);
  cancel_ = new QPushButton("&Cancel", this);
  ok_->setDefault(true);
  cancel_->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addWidget(help_);
  row->addStretch(1);
  row->addWidget(ok_);
  row->addWidget(cancel_);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &TFormOption::OkClicked);
  connect(cancel_, &QPushButton::clicked, this, &TFormOption::reject);
  connect(help_, &QToolButton::clicked, this, [this] {
    // The anchor follows the page currently shown, as it does for F1.
    if (OnHelp) OnHelp("options_window.htm#" + HelpAnchor());
  });
}

void TFormOption::Prepare(TClientOption* client, TStartOption* start, const QString& title,
                          TServerOptions* server, const QString& readOnlyNote, bool serverEditable) {
  client_ = client;
  start_ = start;
  server_ = server;
  // Reset at each preparation, so a flag from an earlier showing does not carry over.
  accountChanged_ = false;
  setWindowTitle(title.isEmpty() ? QString("Options") : title);
  // clear() removes the tabs without deleting the page widgets, which are reused. The tab order
  // stays fixed, with Remote Access last.
  pages_->clear();
  if (client_ != nullptr) pages_->addTab(generalPage_, "&General");
  if (start_ != nullptr) pages_->addTab(serverPage_, "&Server");
  if (server_ != nullptr) {
    pages_->addTab(performancePage_, "&Performance");
    pages_->addTab(mailPage_, "&E-Mail Reporting");
  }
  if (start_ != nullptr) pages_->addTab(remotePage_, "&Remote Access");
  // Pages left out stay hidden children of the dialog.
  for (QWidget* page : {generalPage_, serverPage_, performancePage_, mailPage_, remotePage_})
    if (pages_->indexOf(page) < 0) page->hide();
  // Each Fill method returns early when its object is null.
  FillClient();
  FillStart();
  FillServer();
  // An empty note means everything is editable. A non-empty note disables the Server and Remote
  // Access pages, and Performance and E-Mail then stay editable only when serverEditable is true.
  // For example, note "x" with serverEditable true gives startEditable_ false and serverEditable_
  // true.
  startEditable_ = readOnlyNote.isEmpty();
  serverEditable_ = startEditable_ || serverEditable;
  readOnlyNote_->setText(readOnlyNote);
  readOnlyNote_->setVisible(!startEditable_);
  serverPage_->setEnabled(startEditable_);
  remotePage_->setEnabled(startEditable_);
  performancePage_->setEnabled(serverEditable_);
  mailPage_->setEnabled(serverEditable_);
  // This runs last so the dependent fields match the values just filled in.
  UpdateEnabled();
}

void TFormOption::FillClient() {
  if (client_ == nullptr) return;
  // The check box reflects the system's autostart entry for ClientProgram, not a field of client_.
  autostart_->setChecked(IsAutostartEnabled(ClientProgram));
  minimizeToTray_->setChecked(client_->MinimizeToTray);
  minimizeOnClose_->setChecked(client_->MinimizeOnClose);
  warnRunning_->setChecked(client_->WarnForRunningOnExit);
  promptCreate_->setChecked(client_->PromptToCreateFolder);
  font_ = QFont(Q(client_->FontName), client_->FontSize);
  UpdateFontSample();
  // Clamping keeps a stored value outside the list from leaving the combo box without a selection.
  logViewerType_->setCurrentIndex(std::clamp(client_->LogViewerType, 0, 2));
  logViewer_->setText(Q(client_->LogViewer));
}

void TFormOption::FillStart() {
  if (start_ == nullptr) return;
  jobFolder_->setText(Q(start_->JobFolder));
  serverPort_->setValue(start_->ServerPort);
  serverMode_->setCurrentIndex(std::clamp(start_->ServerMode, 0, 2));
  remoteAdmin_->setChecked(start_->AllowRemoteAdmin);
  // The password is kept as a hash and cannot be shown; empty boxes keep it.
  remotePassword_->clear();
  confirmPassword_->clear();
  // "unchanged" appears only when a password is stored. It tells the user that leaving the boxes
  // empty keeps that password.
  remotePassword_->setPlaceholderText(start_->HasRemoteAccessPassword() ? "unchanged" : "");
  confirmPassword_->setPlaceholderText(remotePassword_->placeholderText());
  ApplyModeRules();
}

void TFormOption::FillServer() {
  if (server_ == nullptr) return;
  const TServerPerformanceOption& performance = server_->Performance();
  limitOn_->setChecked(performance.SimultaneousLimit > 0);
  // 0 means no limit: the box is unchecked and shows 5. A limit of 12 gives a checked box showing
  // 12.
  limit_->setValue(performance.SimultaneousLimit > 0 ? performance.SimultaneousLimit : kDefaultShownLimit);
  wake_->setChecked(performance.WakeComputer);
  const TMailReportingOption& mail = server_->MailReporting();
  smtpServer_->setText(Q(mail.Server));
  smtpPort_->setValue(mail.Port);
  authenticate_->setChecked(mail.Authenticate);
  mailUser_->setText(Q(mail.UserName));
  // A server never sends the password; empty keeps the one it has.
  mailPassword_->clear();
}

// This reads only widget states and can be called any number of times. Every toggle that controls
// another field is connected to it.
void TFormOption::UpdateEnabled() {
  const bool specified = logViewerType_->currentIndex() == lvSpecified;
  logViewer_->setVisible(specified);
  logViewerBrowse_->setVisible(specified);
  limit_->setEnabled(limitOn_->isChecked());
  mailUser_->setEnabled(authenticate_->isChecked());
  mailPassword_->setEnabled(authenticate_->isChecked());
  remotePassword_->setEnabled(remoteAdmin_->isChecked());
  confirmPassword_->setEnabled(remoteAdmin_->isChecked());
  // Whether the service-account controls apply is taken from systemAccount_'s enabled state, which
  // is set outside this method. The user name is enabled only for a user account.
  const bool serviceControls = systemAccount_->isEnabled();
  userNameLabel_->setEnabled(serviceControls && userAccount_->isChecked());
  userName_->setEnabled(serviceControls && userAccount_->isChecked());
}

void TFormOption::UpdateFontSample() {
  fontSample_->setFont(font_);
  fontSample_->setText(QString("Sample Font: %1, Size: %2").arg(font_.family()).arg(font_.pointSize()));
}

void TFormOption::ChooseFont() {
  QFont chosen = font_;
  // With no chooser, or when the user cancels, font_ and the sample stay as they were.
  if (!FontChooser || !FontChooser(chosen)) return;
  font_ = chosen;
  UpdateFontSample();
}

void TFormOption::BrowseLogViewer() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), "All Files (*)");
  // A cancelled file dialog returns an empty name and leaves the path unchanged.
  if (!file.isEmpty()) logViewer_->setText(file);
}

void TFormOption::BrowseJobFolder() {
  QString chosen;
  // The folder chooser starts at the trimmed current text and changes the field only when it
  // returns true.
  if (ChooseFolder(this, "Browse for Job Folder", jobFolder_->text().trimmed(), chosen))
    jobFolder_->setText(chosen);
}

QString TFormOption::HelpAnchor() const {
  QWidget* page = pages_->currentWidget();
  if (page == generalPage_) return "general";
  if (page == serverPage_) return "server";
  if (page == performancePage_) return "performance";
  if (page == mailPage_) return "report";
  // Any page not matched above gives "remote", including the Remote Access page.
  return "remote";
}

void TFormOption::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Cancel is enabled again at each showing.
  cancel_->setEnabled(true);
  // The first page shown is General when client options are present, otherwise Performance when
  // server options are present. Otherwise the current tab stays.
  if (client_ != nullptr) {
    pages_->setCurrentWidget(generalPage_);
    autostart_->setFocus();
  } else if (server_ != nullptr) {
    pages_->setCurrentWidget(performancePage_);
    limitOn_->setFocus();
  }
}

void TFormOption::done(int result) {
  QDialog::done(result);
  // Clearing the pointers keeps the dialog from holding on to the caller's objects between
  // showings. The Fill and Store methods return early on null.
  client_ = nullptr;
  start_ = nullptr;
  server_ = nullptr;
}

void TFormOption::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    // F1 is consumed here and does not reach QDialog.
    if (OnHelp) OnHelp("options_window.htm#" + HelpAnchor());
    return;
  }
  // Escape is Cancel only while Cancel is possible.
  if (event->key() == Qt::Key_Escape && !cancel_->isEnabled()) return;
  QDialog::keyPressEvent(event);
}

void TFormOption::ShowPage(QWidget* page) {
  // A page that is not among the tabs is ignored.
  if (pages_->indexOf(page) >= 0) pages_->setCurrentWidget(page);
}

bool TFormOption::CheckRemotePasswords() {
  // Nothing is checked while remote administration is off.
  if (!remoteAdmin_->isChecked()) return true;
  if (remotePassword_->text() != confirmPassword_->text()) {
    ShowPage(remotePage_);
    ShowWarning(this, "Remote Access Password must be same");
    return false;
  }
  // An empty password is accepted only when one is already stored, because empty means keep it.
  // This dereferences start_ and is reached only from OkClicked while start_ is set.
  if (remotePassword_->text().isEmpty() && !start_->HasRemoteAccessPassword()) {
    ShowPage(remotePage_);
    ShowWarning(this, "Remote Access Password could not be empty");
    return false;
  }
  return true;
}

// The checks run only when the start options are present and editable. Client options are always
// stored, and the start and server options are stored according to their editability.
void TFormOption::OkClicked() {
  // Everything without side effects first; the service last, so a refused
  // check leaves the service as it was.
  if (start_ != nullptr && startEditable_ &&
      (!CheckRemotePasswords() || !CheckAccount() || !ApplyServiceMode()))
    return;
  StoreClient();
  if (startEditable_) StoreStart();
  if (serverEditable_) StoreServer();
  accept();
}

void TFormOption::StoreClient() {
  if (client_ == nullptr) return;
  std::string error;
  // The checked box writes the autostart entry and the unchecked box removes it. A failure is
  // reported, but the other options are still stored and the dialog still accepts.
  const bool stored =
      autostart_->isChecked() ? WriteAutostartEntry(ClientProgram, error) : RemoveAutostartEntry(error);
  if (!stored) ShowError(this, Q(error));
  client_->MinimizeToTray = minimizeToTray_->isChecked();
  client_->MinimizeOnClose = minimizeOnClose_->isChecked();
  client_->WarnForRunningOnExit = warnRunning_->isChecked();
  client_->PromptToCreateFolder = promptCreate_->isChecked();
  client_->FontName = font_.family().toStdString();
  client_->FontSize = font_.pointSize();
  client_->LogViewer = logViewer_->text().trimmed().toStdString();
  // An empty program path stores lvNotepad, whichever type was chosen.
  client_->LogViewerType = client_->LogViewer.empty() ? lvNotepad : logViewerType_->currentIndex();
}

void TFormOption::StoreStart() {
  if (start_ == nullptr) return;
  start_->JobFolder = jobFolder_->text().toStdString();
  start_->ServerPort = serverPort_->value();
  start_->ServerMode = serverMode_->currentIndex();
  // Unchecked clears the password. Checked with text sets a new password. Checked and empty keeps
  // the stored one.
  if (!remoteAdmin_->isChecked())
    start_->SetRemoteAccessPassword("");
  else if (!remotePassword_->text().isEmpty())
    start_->SetRemoteAccessPassword(remotePassword_->text().toStdString());
  // Remote administration is enabled only when a password exists afterwards. For example, checked
  // with an empty box and no stored password gives false.
  start_->AllowRemoteAdmin = remoteAdmin_->isChecked() && start_->HasRemoteAccessPassword();
}

void TFormOption::StoreServer() {
  if (server_ == nullptr) return;
  TServerPerformanceOption& performance = server_->Performance();
  // An unchecked limit is stored as 0, the value FillServer reads as no limit.
  performance.SimultaneousLimit = limitOn_->isChecked() ? limit_->value() : 0;
  performance.WakeComputer = wake_->isChecked();
  TMailReportingOption& mail = server_->MailReporting();
  mail.Server = smtpServer_->text().trimmed().toStdString();
  mail.Port = smtpPort_->value();
  mail.Authenticate = authenticate_->isChecked();
  // Turning authentication off clears both the user name and the password.
  if (!mail.Authenticate) {
    mail.UserName.clear();
    mail.Password.clear();
    return;
  }
  mail.UserName = mailUser_->text().trimmed().toStdString();
  // An empty box keeps the password the server already has.
  if (!mailPassword_->text().isEmpty()) mail.Password = mailPassword_->text().toStdString();
}

}  // namespace palvero
