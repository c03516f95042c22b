// The Options and Server Options commands against a real server: a
// server's options edited and sent back (its mail password kept), and a
// local store that cannot be read shown but never written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/OptionForm.h"
#include "model/Option.h"
#include "platform/Settings.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

TFormOption& Form(QWidget& modal) {
  auto* form = qobject_cast<TFormOption*>(&modal);
  EXPECT_NE(form, nullptr) << modal.windowTitle().toStdString();
  return *form;
}

TEST_F(ClientTest, ServerOptionsAreFetchedEditedAndSentBackKeepingTheMailPassword) {
  TServerOptions stored;
  stored.MailReporting().Server = "smtp.example.org";
  stored.MailReporting().Authenticate = true;
  stored.MailReporting().UserName = "mailer";
  stored.MailReporting().Password = "secret";
  ASSERT_TRUE(stored.SaveToRegistry());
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
  TServerOptions now;
  now.LoadFromRegistry();
  EXPECT_EQ(now.MailReporting().Password, "secret");
  EXPECT_EQ(now.MailReporting().UserName, "mailer");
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


}  // namespace
}  // namespace palvero::test
