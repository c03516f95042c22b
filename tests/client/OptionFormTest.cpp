// The options dialog with real widgets: what each page shows and what OK
// stores (password boxes that start empty and keep what is stored, the job
// limit, the log viewer, the mail credentials), the server form, and the
// service controls and OK's check against a stand-in systemctl with the real
// service program registering the unit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "client/ClientHarness.h"
#include "client/OptionForm.h"
#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "platform/Autostart.h"
#include "platform/Settings.h"
#include "support/FakeSystemctl.h"
#include "support/Sandbox.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

#ifdef PALVERO_SVC_PROGRAM
// Fixture around the options dialog: systemctl calls go to a recorder in the sandbox's "systemd"
// folder, the install path points at the built service program, and errors from the server control
// are collected instead of shown.
class OptionFormTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Emplaced in SetUp and reset in TearDown, so it lives only while the sandbox does.
    systemctl_.emplace(Path("systemd"));
    // The install folder is the built service program's folder;
    // AForeignServiceProgramIsWarnedAbout expects that program's canonical path in its warning.
    ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                             fs::path(PALVERO_SVC_PROGRAM).parent_path().string()));
    // Errors are collected so tests can count them; OkRegistersTheServiceOnlyAfterEveryOtherCheck
    // expects exactly one.
    control_.ShowError = [this](const std::string& text) { errors_.push_back(text); };
    form_ = std::make_unique<TFormOption>(control_);
    // Shown without its own modality, so that the answerer sees only the
    // boxes it opens.
    form_->setModal(false);
    // A program path with spaces, quotes, a dollar sign and a percent sign; the autostart check at
    // OK must still find this exact program.
    form_->ClientProgram = "/opt/my apps/\"$HOME\"/100%/palvero";
  }
  void TearDown() override {
    // Destroyed in the reverse order of SetUp: form, then the systemctl recorder, then the
    // sandbox.
    form_.reset();
    systemctl_.reset();
    Sandbox::TearDown();
  }
  // Null pointers leave their pages out: only a server gives the two server pages of
  // ServerFormShowsOnlyTheServersPagesUnderItsTitle, and only a start option gives the service and
  // remote password controls.
  void Open(TClientOption* client, TStartOption* start, TServerOptions* server, const QString& title = {}) {
    form_->Prepare(client, start, title, server);
    form_->show();
  }
  // OK pressed; whether the dialog closed with OK.
  bool PressOk() {
    form_->OkButton()->click();
    // A refused OK leaves the dialog visible, so visibility and the Accepted result together mean
    // it closed with OK.
    return !form_->isVisible() && form_->result() == QDialog::Accepted;
  }
  const FakeSystemctl& Systemctl() const { return *systemctl_; }
  QStringList TabTexts() const {
    QStringList texts;
    for (int i = 0; i < form_->Pages()->count(); ++i) texts << form_->Pages()->tabText(i);
    return texts;
  }
  // activated is emitted by hand because setCurrentIndex alone does not emit it, and the form
  // reacts to activated; an empty user picks the system account.
  void ChooseService(const QString& user) {
    form_->ServerModeList()->setCurrentIndex(smService);
    emit form_->ServerModeList()->activated(smService);
    (user.isEmpty() ? form_->SystemAccountButton() : form_->UserAccountButton())->setChecked(true);
    form_->UserNameEdit()->setText(user);
  }

  std::optional<FakeSystemctl> systemctl_;
  TLocalServerControl control_;
  std::vector<std::string> errors_;
  std::unique_ptr<TFormOption> form_;
};

TEST_F(OptionFormTest, ClientFormShowsEveryPageAndStoresTheGeneralOnes) {
  TClientOption client;
  client.MinimizeToTray = false;
  client.LogViewerType = lvSpecified;
  client.LogViewer = "/usr/bin/less";
  TStartOption start;
  TServerOptions server;
  Open(&client, &start, &server);
  EXPECT_EQ(form_->windowTitle(), "Options");
  EXPECT_EQ(TabTexts(),
            (QStringList{"&General", "&Server", "&Performance", "&E-Mail Reporting", "&Remote Access"}));
  EXPECT_FALSE(form_->AutostartBox()->isChecked());
  EXPECT_FALSE(form_->MinimizeToTrayBox()->isChecked());
  EXPECT_TRUE(form_->LogViewerEdit()->isVisible());
  EXPECT_EQ(form_->HelpAnchor(), "general");

  form_->AutostartBox()->setChecked(true);
  // Only spaces count as no program: OK falls back to the built-in viewer and clears the program.
  form_->LogViewerEdit()->setText("   ");
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(client.LogViewerType, lvNotepad) << "no program: the built-in viewer";
  EXPECT_EQ(client.LogViewer, "");
  EXPECT_TRUE(IsAutostartEnabled(form_->ClientProgram)) << "the entry starts exactly this program";

  // Reopened on the same objects to see that the stored values come back into the controls.
  Open(&client, &start, &server);
  EXPECT_TRUE(form_->AutostartBox()->isChecked());
  EXPECT_FALSE(form_->LogViewerEdit()->isVisible());
  form_->AutostartBox()->setChecked(false);
  ASSERT_TRUE(PressOk());
  // Unchecking the box at OK removes the autostart file.
  EXPECT_FALSE(fs::exists(AutostartFilePath()));
}

TEST_F(OptionFormTest, ServerFormShowsOnlyTheServersPagesUnderItsTitle) {
  TServerOptions server;
  server.Performance().SimultaneousLimit = 0;
  Open(nullptr, nullptr, &server, "Server Options: Office");
  EXPECT_EQ(form_->windowTitle(), "Server Options: Office");
  EXPECT_EQ(TabTexts(), (QStringList{"&Performance", "&E-Mail Reporting"}));
  EXPECT_EQ(form_->HelpAnchor(), "performance");
  // The service's state is not queried at all when there is no start option.
  EXPECT_EQ(Systemctl().Calls(), "") << "the server form asks nothing about the service";
}

TEST_F(OptionFormTest, JobLimitShowsFiveWhileOffAndStoresZero) {
  struct Case {
    int Stored;
    bool ShownOn;
    int Shown;
    bool TurnOn;
    int Typed;
    int Expected;
  };
  // A stored 0 means no limit and shows the box off with 5 in the edit; turning the box off stores
  // 0 whatever the edit holds, turning it on stores what was typed.
  const Case cases[] = {
      {0, false, 5, false, 0, 0},
      {0, false, 5, true, 12, 12},
      {3, true, 3, true, 3, 3},
      {3, true, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    TServerOptions server;
    server.Performance().SimultaneousLimit = c.Stored;
    Open(nullptr, nullptr, &server, "Server Options: x");
    EXPECT_EQ(form_->LimitBox()->isChecked(), c.ShownOn) << c.Stored;
    EXPECT_EQ(form_->LimitEdit()->value(), c.Shown) << c.Stored;
    EXPECT_EQ(form_->LimitEdit()->isEnabled(), c.ShownOn) << c.Stored;
    form_->LimitBox()->setChecked(c.TurnOn);
    // The edit is set only when the box is turned on, since it is disabled while off.
    if (c.TurnOn) form_->LimitEdit()->setValue(c.Typed);
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(server.Performance().SimultaneousLimit, c.Expected) << c.Stored << " " << c.TurnOn;
  }
}

TEST_F(OptionFormTest, MailPasswordStartsEmptyAndEmptyKeepsIt) {
  struct Case {
    bool Authenticate;
    const char* Typed;
    const char* User;
    const char* Password;
  };
  // An empty password keeps the stored one, a typed one replaces it, and turning authentication
  // off clears both user and password even when text was typed.
  const Case cases[] = {
      {true, "", "mailer", "stored"},
      {true, "fresh", "mailer", "fresh"},
      {false, "typed", "", ""},
  };
  for (const Case& c : cases) {
    TServerOptions server;
    TMailReportingOption& mail = server.MailReporting();
    // Every case starts from the same stored credentials, so only what is typed differs.
    mail.Authenticate = true;
    mail.UserName = "mailer";
    mail.Password = "stored";
    Open(nullptr, nullptr, &server, "Server Options: x");
    EXPECT_EQ(form_->MailPasswordEdit()->text(), "") << "a password is never shown";
    EXPECT_TRUE(form_->MailUserEdit()->isEnabled());
    form_->AuthenticateBox()->setChecked(c.Authenticate);
    EXPECT_EQ(form_->MailPasswordEdit()->isEnabled(), c.Authenticate);
    // Spaces around the user name are trimmed: the stored name is "mailer".
    form_->MailUserEdit()->setText("  mailer ");
    form_->MailPasswordEdit()->setText(c.Typed);
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(mail.Authenticate, c.Authenticate);
    EXPECT_EQ(mail.UserName, c.User) << c.Typed;
    EXPECT_EQ(mail.Password, c.Password) << c.Typed;
  }
}

TEST_F(OptionFormTest, RemotePasswordRules) {
  struct Case {
    bool Stored;  // a password is stored
    bool Allow;
    const char* Password;
    const char* Confirm;
    const char* Warning;   // empty: accepted
    const char* Verifies;  // the password that matches afterwards; empty: none
  };
  // Empty boxes keep a stored password, matching boxes replace it, a mismatch warns and keeps the
  // old one, empty boxes without a stored password warn, and with remote access off the boxes are
  // ignored and no password remains.
  const Case cases[] = {
      {true, true, "", "", "", "old"},
      {true, true, "new", "new", "", "new"},
      {true, true, "new", "New", "Remote Access Password must be same", "old"},
      {false, true, "", "", "Remote Access Password could not be empty", ""},
      {true, false, "x", "y", "", ""},
  };
  for (const Case& c : cases) {
    TStartOption start;
    if (c.Stored) start.SetRemoteAccessPassword("old");
    // Remote access starts allowed exactly when a password is stored.
    start.AllowRemoteAdmin = c.Stored;
    Open(nullptr, &start, nullptr);
    EXPECT_EQ(form_->RemotePasswordEdit()->text(), "");
    EXPECT_EQ(form_->ConfirmPasswordEdit()->text(), "");
    // Cleared so the check at OK can show that a refused OK made no systemctl call.
    Systemctl().ClearCalls();
    form_->RemoteAdminBox()->setChecked(c.Allow);
    form_->RemotePasswordEdit()->setText(c.Password);
    form_->ConfirmPasswordEdit()->setText(c.Confirm);
    // Answers the message box with OK; a box is expected only when the case names a warning, and
    // its text is compared below.
    ModalAnswerer answerer;
    if (*c.Warning != '\0') answerer.ExpectBox(QMessageBox::Ok);
    const bool closed = PressOk();
    EXPECT_EQ(closed, *c.Warning == '\0') << c.Password << "/" << c.Confirm;
    if (!closed) {
      ASSERT_EQ(answerer.Texts().size(), 1u);
      EXPECT_EQ(answerer.Texts()[0], c.Warning);
      EXPECT_EQ(form_->HelpAnchor(), "remote");
      EXPECT_EQ(Systemctl().Calls(), "") << "nothing reached the service before the check";
      // Hidden so the next case reopens the dialog.
      form_->hide();
      continue;
    }
    EXPECT_EQ(start.AllowRemoteAdmin, c.Allow);
    EXPECT_EQ(start.HasRemoteAccessPassword(), *c.Verifies != '\0');
    if (*c.Verifies != '\0') {
      EXPECT_TRUE(start.VerifyRemoteAccessPassword(c.Verifies)) << c.Verifies;
    }
  }
}

TEST_F(OptionFormTest, WithoutServicesTheServiceModeFallsBackAndItsControlsAreOff) {
  // PALVERO_SYSTEMCTL points at a program that does not exist, so services are not available.
  ScopedEnv gone("PALVERO_SYSTEMCTL", Path("no-systemctl").string());
  TStartOption start;
  start.ServerMode = smService;
  Open(nullptr, &start, nullptr);
  // A stored service mode is shown as the mode with administrator, and OK stores that mode.
  EXPECT_EQ(form_->ServerModeList()->currentIndex(), smWithAdministrator);
  for (QWidget* control :
       {static_cast<QWidget*>(form_->SystemAccountButton()),
        static_cast<QWidget*>(form_->UserAccountButton()), static_cast<QWidget*>(form_->UserNameEdit()),
        static_cast<QWidget*>(form_->InstallButton()), static_cast<QWidget*>(form_->RemoveButton()),
        static_cast<QWidget*>(form_->UpdateAccountButton()), static_cast<QWidget*>(form_->ServicesButton())})
    EXPECT_FALSE(control->isEnabled());
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(start.ServerMode, smWithAdministrator);
}

TEST_F(OptionFormTest, ServiceButtonsActAtOnceAndTakeCancelAway) {
  TStartOption start;
  Open(nullptr, &start, nullptr);
  ChooseService("nobody");
  EXPECT_TRUE(form_->InstallButton()->isEnabled());
  EXPECT_FALSE(form_->RemoveButton()->isEnabled());
  EXPECT_TRUE(form_->UserNameEdit()->isEnabled());

  ModalAnswerer answerer;
  answerer.ExpectBox(QMessageBox::Ok);
  // Install acts at once, without OK; the unit file written holds the chosen user.
  form_->InstallButton()->click();
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_EQ(answerer.Texts().back(), "Palvero Service has been installed successfully");
  EXPECT_NE(ReadFile(Systemctl().UnitFile()).find("\nUser=nobody\n"), std::string::npos);
  // After the service changed, Cancel is disabled because the change cannot be undone by leaving
  // the dialog.
  EXPECT_FALSE(form_->CancelButton()->isEnabled());
  EXPECT_FALSE(form_->InstallButton()->isEnabled());
  EXPECT_TRUE(form_->RemoveButton()->isEnabled());
  EXPECT_TRUE(form_->UserAccountButton()->isChecked()) << "the account the unit runs as";
  EXPECT_EQ(form_->UserNameEdit()->text(), "nobody");
  // Installing with an account does not count as changing the service's account; only Update
  // Account below does.
  EXPECT_FALSE(form_->WasServiceAccountChanged());

  answerer.ExpectBox(QMessageBox::Ok);
  form_->SystemAccountButton()->setChecked(true);
  // Switching to the system account and updating removes the User line from the unit.
  form_->UpdateAccountButton()->click();
  EXPECT_EQ(answerer.Texts().back(), "User Account for Palvero Service has been updated successfully");
  EXPECT_EQ(ReadFile(Systemctl().UnitFile()).find("User="), std::string::npos);
  EXPECT_TRUE(form_->WasServiceAccountChanged());

  // A running service is stopped before the unit goes.
  Systemctl().Set("ActiveState", "active");
  Systemctl().ClearCalls();
  answerer.ExpectBox(QMessageBox::Ok);
  form_->RemoveButton()->click();
  EXPECT_EQ(answerer.Texts().back(), "Palvero Service has been removed successfully");
  const std::string calls = Systemctl().Calls();
  ASSERT_NE(calls.find("stop palvero.service"), std::string::npos) << calls;
  EXPECT_LT(calls.find("stop palvero.service"), calls.find("disable palvero.service")) << calls;
  EXPECT_FALSE(fs::exists(Systemctl().UnitFile()));
  EXPECT_TRUE(form_->InstallButton()->isEnabled());
  EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(OptionFormTest, AForeignServiceProgramIsWarnedAbout) {
  // The unit is reported loaded, running as nobody, from a program in another folder.
  Systemctl().Set("LoadState", "loaded");
  Systemctl().Set("User", "nobody");
  Systemctl().Set("ExecStart",
                  "{ path=/opt/old/palvero-svc ; argv[]=/opt/old/palvero-svc ; ignore_errors=no }");
  TStartOption start;
  start.ServerMode = smService;
  Open(nullptr, &start, nullptr);
  EXPECT_TRUE(form_->ServiceWarning()->isVisibleTo(form_.get()));
  EXPECT_EQ(
      form_->ServiceWarning()->text(),
      QString("Warning: The service program should be \"%1\". (Current is \"/opt/old/palvero-svc\".) Better "
              "remove and re-install it using above buttons.")
          .arg(QString::fromStdString(fs::canonical(PALVERO_SVC_PROGRAM).string())));
  // The form takes the account from the existing unit.
  EXPECT_TRUE(form_->UserAccountButton()->isChecked());
  EXPECT_EQ(form_->UserNameEdit()->text(), "nobody");

  // Our own program: no warning.
  Systemctl().Set("ExecStart", "{ path=" + fs::canonical(PALVERO_SVC_PROGRAM).string() + " ; }");
  Open(nullptr, &start, nullptr);
  EXPECT_FALSE(form_->ServiceWarning()->isVisibleTo(form_.get()));
}

TEST_F(OptionFormTest, OkRegistersTheServiceOnlyAfterEveryOtherCheck) {
  TStartOption start;
  Open(nullptr, &start, nullptr);
  // A user that does not exist is refused before any systemctl call, and Cancel stays enabled.
  ChooseService("no-such-user-here");
  Systemctl().ClearCalls();
  ModalAnswerer answerer;
  answerer.ExpectBox(QMessageBox::Ok);
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(answerer.Texts().back(), "User account \"no-such-user-here\" does not exist");
  EXPECT_EQ(Systemctl().Calls(), "") << "refused before anything ran";
  EXPECT_TRUE(form_->CancelButton()->isEnabled());

  // The service cannot be registered: the dialog stays on the server page,
  // Cancel gone, and nothing is taken over.
  Systemctl().FailVerb("daemon-reload");
  form_->UserNameEdit()->setText("nobody");
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(form_->HelpAnchor(), "server");
  EXPECT_FALSE(form_->CancelButton()->isEnabled());
  EXPECT_EQ(start.ServerMode, smWithAdministrator);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Access denied"), std::string::npos) << errors_[0];

  // Removing this file lifts the failure FailVerb set, so the same OK now registers and enables
  // the unit.
  fs::remove(Path("systemd/fail.txt"));
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(start.ServerMode, smService);
  EXPECT_NE(ReadFile(Systemctl().UnitFile()).find("\nUser=nobody\n"), std::string::npos);
  EXPECT_EQ(Systemctl().Get("UnitFileState"), "enabled");
}

// A job folder the service's account could not use is refused with the
// other checks, before the unit is touched.
TEST_F(OptionFormTest, OkRefusesAJobFolderTheServiceAccountCannotUse) {
  // A job folder inside the sandbox, which the nobody account cannot use.
  fs::create_directories(Path("mine/Jobs"));
  TStartOption start;
  start.JobFolder = Path("mine/Jobs").string();
  Open(nullptr, &start, nullptr);
  ChooseService("nobody");
  Systemctl().ClearCalls();
  ModalAnswerer answerer;
  answerer.ExpectBox(QMessageBox::Ok);
  EXPECT_FALSE(PressOk());
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_TRUE(answerer.Texts().back().startsWith(
      QString("The service's account \"nobody\" cannot keep its jobs in \"%1\"")
          .arg(start.JobFolder.c_str())))
      << answerer.Texts().back().toStdString();
  // Refused before systemctl is called: no unit file, Cancel still enabled, the mode unchanged.
  EXPECT_EQ(Systemctl().Calls(), "") << "refused before anything ran";
  EXPECT_FALSE(fs::exists(Systemctl().UnitFile()));
  EXPECT_EQ(form_->HelpAnchor(), "server");
  EXPECT_TRUE(form_->CancelButton()->isEnabled());
  EXPECT_EQ(start.ServerMode, smWithAdministrator);

  // Root's account may keep them anywhere.
  form_->SystemAccountButton()->setChecked(true);
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(start.ServerMode, smService);
}

TEST_F(OptionFormTest, OkLeavesAnUnchangedServiceAloneAndDisablesItInOtherModes) {
  // The service is installed directly through the control before the dialog opens, so OK finds it
  // unchanged.
  ASSERT_TRUE(control_.InstallServerService("nobody"));
  TStartOption start;
  start.ServerMode = smService;
  Open(nullptr, &start, nullptr);
  Systemctl().ClearCalls();
  ASSERT_TRUE(PressOk());
  // With nothing changed, OK calls neither enable nor daemon-reload.
  EXPECT_EQ(Systemctl().Calls().find("enable"), std::string::npos) << "no rights asked for nothing";
  EXPECT_EQ(Systemctl().Calls().find("daemon-reload"), std::string::npos);
  EXPECT_FALSE(form_->WasServiceAccountChanged());

  Open(nullptr, &start, nullptr);
  // Choosing the mode that does not run the server disables the unit at OK.
  form_->ServerModeList()->setCurrentIndex(smDontRun);
  emit form_->ServerModeList()->activated(smDontRun);
  ASSERT_TRUE(PressOk());
  EXPECT_EQ(Systemctl().Get("UnitFileState"), "disabled");
  EXPECT_EQ(start.ServerMode, smDontRun);
}
#endif

}  // namespace
}  // namespace palvero::test
