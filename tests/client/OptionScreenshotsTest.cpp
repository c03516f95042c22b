// Not a test: `make screenshots` runs this beside the main window's
// screenshots (same style, font and screen) to write a PNG of each page of
// the options dialog, its server form and its password warning. Disabled in
// the suite; each image must be written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/OptionForm.h"
#include "client/ScreenshotSupport.h"
#include "clientcore/LocalServer.h"
#include "model/Option.h"
#include "platform/Settings.h"
#include "support/FakeSystemctl.h"
#include "support/Sandbox.h"

namespace palvero::test {
namespace {

#ifdef PALVERO_SVC_PROGRAM
// Fixture for the screenshot run: each test gets a sandbox, a folder for the images, and the
// machine-wide InstallPath pointed at the folder of the service program named by
// PALVERO_SVC_PROGRAM.
class ScreenshotsOptions : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    directory_ = PrepareScreenshots();
    // Without an image folder there is nothing to write, so the test is skipped rather than
    // failed.
    if (directory_.isEmpty()) GTEST_SKIP() << "PALVERO_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                             std::filesystem::path(PALVERO_SVC_PROGRAM).parent_path().string()));
  }
  void Save(QWidget& widget, const char* name) {
    // EXPECT rather than ASSERT: an image that cannot be written is reported by its name, and the
    // remaining pages are still saved.
    EXPECT_TRUE(SaveScreenshot(widget, directory_, name)) << name;
  }
  void SavePage(TFormOption& form, int page, const char* name) {
    form.Pages()->setCurrentIndex(page);
    // Lets the page switch be processed before the grab, so the new page is what the image shows.
    QApplication::processEvents();
    Save(form, name);
  }

  QString directory_;
};

TEST_F(ScreenshotsOptions, DISABLED_EveryPage) {
  FakeSystemctl systemctl(Path("systemd"));
  TLocalServerControl control;
  TFormOption form(control);
  form.setModal(false);
  // A fixed 560 by 420 size gives every image of the form the same dimensions.
  form.resize(560, 420);

  TClientOption client;
  client.FontName = "DejaVu Sans";
  client.FontSize = 9;
  client.LogViewerType = lvSpecified;
  client.LogViewer = "/usr/bin/gnome-text-editor";
  TStartOption start;
  TServerOptions server;
  server.Performance().SimultaneousLimit = 3;
  server.MailReporting().Server = "smtp.example.org";
  server.MailReporting().Port = 587;
  server.MailReporting().Authenticate = true;
  server.MailReporting().UserName = "backup-reports";
  form.Prepare(&client, &start, {}, &server);
  form.show();
  // Checked after show() and before the remote page is saved, so that page is shown with remote
  // administration on.
  form.RemoteAdminBox()->setChecked(true);
  SavePage(form, 0, "options-general");
  SavePage(form, 1, "options-server-standalone");
  SavePage(form, 2, "options-performance");
  SavePage(form, 3, "options-mail");
  SavePage(form, 4, "options-remote");

  // Service mode, registered for another installation, run as a user.
  systemctl.Set("LoadState", "loaded");
  // The fake unit now reports a unit that is loaded, runs as another user and starts a program
  // from another folder.
  systemctl.Set("User", "nobody");
  systemctl.Set("ExecStart",
                "{ path=/opt/palvero-2/bin/palvero-svc ; argv[]=/opt/palvero-2/bin/palvero-svc }");
  start.ServerMode = smService;
  // Prepared again so the server page reads the service mode and the fake unit's new state.
  form.Prepare(&client, &start, {}, &server);
  SavePage(form, 1, "options-server-service");

  // Mismatched passwords ("one" and "two") make OK raise a message box; the answerer saves it and
  // then accepts it.
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    Save(modal, "options-remote-password-warning");
    static_cast<QMessageBox&>(modal).accept();
  });
  form.Pages()->setCurrentIndex(4);
  form.RemoteAdminBox()->setChecked(true);
  form.RemotePasswordEdit()->setText("one");
  form.ConfirmPasswordEdit()->setText("two");
  form.OkButton()->click();
  // Fails if the warning never appeared, which would also mean its image was never written.
  EXPECT_TRUE(answerer.AllAnswered());
  form.hide();

  // No client or start options, only a title and the server's options: the form opens as the
  // server options form.
  form.Prepare(nullptr, nullptr, "Server Options: Office", &server);
  form.show();
  QApplication::processEvents();
  Save(form, "options-server-form");
}
#endif

}  // namespace
}  // namespace palvero::test
