// The Options and Server Options commands against a real server: a
// server's options edited and sent back (its mail password kept), and a
// local store that cannot be read shown but never written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <functional>

#include "client/ClientHarness.h"
#include "client/OptionForm.h"
#include "clientcore/LocalServer.h"
#include "model/GlobalVar.h"
#include "model/Option.h"
#include "net/Listener.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "support/FakeSystemctl.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

TFormOption& Form(QWidget& modal) {
  auto* form = qobject_cast<TFormOption*>(&modal);
  EXPECT_NE(form, nullptr) << modal.windowTitle().toStdString();
  return *form;
}

// The server's stored mail account, with a password the server never sends.
void StoreMailAccount() {
  TServerOptions stored;
  stored.MailReporting().Server = "smtp.example.org";
  stored.MailReporting().Authenticate = true;
  stored.MailReporting().UserName = "mailer";
  stored.MailReporting().Password = "secret";
  ASSERT_TRUE(stored.SaveToRegistry());
}

void ExpectMailAccountKept() {
  TServerOptions now;
  now.LoadFromRegistry();
  EXPECT_EQ(now.MailReporting().Password, "secret");
  EXPECT_EQ(now.MailReporting().UserName, "mailer");
}

TEST_F(ClientTest, ServerOptionsAreFetchedEditedAndSentBackKeepingTheMailPassword) {
  ASSERT_NO_FATAL_FAILURE(StoreMailAccount());
  StartProtocolServer();
  OpenWindow();
  Window().SelectOnly(&ConnectLocal().Root());
  ASSERT_TRUE(Window().Action("ServerOptions")->isEnabled());

  ModalAnswerer answerer;
  QString title, password;
  answerer.Expect([&](QWidget& modal) {
    TFormOption& form = Form(modal);
    title = form.windowTitle();
    password = form.MailPasswordEdit()->text();
    form.LimitBox()->setChecked(true);
    form.LimitEdit()->setValue(7);
    form.OkButton()->click();
  });
  Window().Action("ServerOptions")->trigger();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); }));
  EXPECT_EQ(title, "Server Options: Local Jobs");
  EXPECT_EQ(password, "") << "the server never sends it";
  ASSERT_TRUE(WaitGui([] { return GetSimultaneousLimit() == 7; }));
  ExpectMailAccountKept();
}

// The server goes away while its options are open: OK sends nothing and
// says why, naming the connection.
TEST_F(ClientTest, ServerOptionsConfirmedAfterTheConnectionWentSendNothing) {
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  Window().SelectOnly(&local.Root());
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    StopServer();
    EXPECT_TRUE(WaitGui([&] { return local.State() == TConnectionState::Disconnected; }));
    Form(modal).LimitBox()->setChecked(true);
    Form(modal).OkButton()->click();
  });
  answerer.ExpectBox(QMessageBox::Ok);
  Window().Action("ServerOptions")->trigger();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); }));
  EXPECT_EQ(answerer.Texts()[0], "The options could not be sent: the connection to Local Jobs was lost.");
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kRegKeyPerformance, "SimultaneousLimit"));
}

// The client form on a connected local server edits what "GetOptions"
// brought, without the mail password: storing it locally keeps the stored
// one rather than writing the blank over it.
TEST_F(ClientTest, TheClientFormKeepsTheStoredMailPassword) {
  ASSERT_NO_FATAL_FAILURE(StoreMailAccount());
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    TFormOption& form = Form(modal);
    form.LimitBox()->setChecked(true);
    form.LimitEdit()->setValue(4);
    form.OkButton()->click();
  });
  Window().Action("Options")->trigger();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
  ASSERT_TRUE(WaitGui([] { return GetSimultaneousLimit() == 4; }));
  // What the server stores from "SetOptions" lands after a barrier.
  TConnectionEntry& local = *Context().Connections.FindLocal();
  ASSERT_TRUE(
      WaitGui([&, ticket = local.Client().SendBarrier()] { return local.Client().BarrierPassed(ticket); }));
  ExpectMailAccountKept();
}

TEST_F(ClientTest, AStoreThatCannotBeReadIsShownButNeverWritten) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  // Tests run as root: a folder in the file's place is what cannot be read.
  fs::create_directories(SettingsFilePath(TRegRoot::Machine));
  ModalAnswerer answerer;
  bool pagesOff = false, noteShown = false;
  answerer.Expect([&](QWidget& modal) {
    TFormOption& form = Form(modal);
    pagesOff = !form.LimitEdit()->isEnabled() && !form.ServerPortEdit()->isEnabled();
    for (QLabel* label : form.findChildren<QLabel*>())
      noteShown = noteShown || (label->isVisible() && label->text().contains("cannot be read"));
    form.ServerPortEdit()->setValue(1234);
    form.OkButton()->click();
  });
  Window().Action("Options")->trigger();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); }));
  EXPECT_TRUE(pagesOff);
  EXPECT_TRUE(noteShown);
  EXPECT_NE(RegReadInt(TRegRoot::User, kRegKeyServer, "ServerPort", 0), 1234);
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kRegKeyPerformance, "SimultaneousLimit"));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kRegKeyMailReporting, "Server"));
}

#ifdef PALVERO_SVC_PROGRAM
// Switching to the registered service needs the machine-wide settings,
// which this user (the stand-in pkexec standing for one without rights) may
// only store with lent rights. Refused: the refusal is shown, nothing is
// stored, and the running server is not stopped.
TEST_F(ClientTest, RefusedRightsStoreNothingAndRestartNothing) {
  FakeSystemctl systemctl(Path("systemd"));
  const FakePkexec pkexec(Path("pkexec"));
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                           fs::path(PALVERO_SVC_PROGRAM).parent_path().string()));
  systemctl.Set("LoadState", "loaded");
  systemctl.Set("UnitFileState", "enabled");
  systemctl.Set("ExecStart", "{ path=" + ServiceProgramPath() + " ; argv[]=" + ServiceProgramPath() + " }");
  pkexec.Refuse();
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    TFormOption& form = Form(modal);
    form.ServerModeList()->setCurrentIndex(smService);
    emit form.ServerModeList()->activated(smService);
    form.OkButton()->click();
  });
  answerer.ExpectBox(QMessageBox::Ok);
  Window().Action("Options")->trigger();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
  EXPECT_EQ(answerer.Texts()[0], kSettingsRightsRefusedText);
  EXPECT_TRUE(pkexec.Calls().starts_with(ServiceProgramPath() + " SETTINGS /")) << pkexec.Calls();
  EXPECT_FALSE(IsRunAsService());
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyServer, "ServerMode", -1), smDontRun);
  EXPECT_EQ(local.State(), TConnectionState::Connected);
  EXPECT_EQ(systemctl.Get("ActiveState"), "inactive") << "the service was not started";
}
#endif

#ifdef PALVERO_SVR_PROGRAM
std::uint16_t FreePort() {
  TListener probe;
  EXPECT_EQ(probe.Open(0, false), TNetStatus::Ok);
  const std::uint16_t port = probe.Port();
  probe.Close();
  return port;
}

// The real palvero-svr, started by the window in start mode 0.
class LocalServerOptionsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                             fs::path(PALVERO_SVR_PROGRAM).parent_path().string()));
    UseLocalPort(FreePort());
    OpenWindow();
    Window().IsLocalServerRunning = nullptr;
    Window().Action("StartLocalServer")->trigger();
    first_ = FindRunningServer(ServerKind::Standalone);
    ASSERT_NE(first_, 0);
    ASSERT_TRUE(WaitGui([&] { return Local().TreeReceived(); }));
    // Started by hand, then taken as the mode it runs in: a restart starts
    // it again.
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerMode", smWithAdministrator));
  }
  TConnectionEntry& Local() { return *Context().Connections.FindLocal(); }
  // Options opened on the running server's options, `answer` given, OK.
  void RunOptions(const std::function<void(TFormOption&)>& answer) {
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      answer(Form(modal));
      Form(modal).OkButton()->click();
    });
    Window().Action("Options")->trigger();
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
  }

  pid_t first_ = 0;
};

TEST_F(LocalServerOptionsTest, ANewFontAloneLeavesTheServerRunning) {
  RunOptions([](TFormOption& form) {
    form.FontChooser = [](QFont& font) {
      font = QFont("DejaVu Serif", 13);
      return true;
    };
    form.FontButton()->click();
  });
  EXPECT_EQ(Context().Options.FontName, "DejaVu Serif");
  EXPECT_EQ(Context().Options.FontSize, 13);
  EXPECT_EQ(FindRunningServer(ServerKind::Standalone), first_);
  EXPECT_EQ(Local().State(), TConnectionState::Connected);
}

// A new port stops the server, starts it again there, and the local
// connection follows it.
TEST_F(LocalServerOptionsTest, ANewPortRestartsTheServerThereAndTheConnectionFollows) {
  TConnectionEntry& local = Local();
  const std::uint16_t moved = FreePort();
  RunOptions([&](TFormOption& form) { form.ServerPortEdit()->setValue(moved); });
  ASSERT_TRUE(WaitGui([&] { return local.TreeReceived(); }));
  EXPECT_EQ(local.Port, moved);
  EXPECT_EQ(&local, Context().Connections.FindLocal());
  const pid_t second = FindRunningServer(ServerKind::Standalone);
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first_);
  EXPECT_EQ(GetServerPort(), moved);
}
#endif

}  // namespace
}  // namespace palvero::test
