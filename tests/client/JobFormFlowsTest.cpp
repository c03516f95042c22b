// The job editor's flows in the real main window against a real server:
// New Job, Properties of a job and Reverse arrive on the server as entered,
// Cancel gives the job back, and a connection that drops while the editor
// (or a box it opened) is up closes everything with nothing sent.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/JobForm.h"
#include "client/JobFormPolicy.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"

namespace palvero::test {
namespace {

class JobFormFlows : public ClientTest {
 public:
  using ClientTest::Window;

 protected:
  void SetUp() override {
    ClientTest::SetUp();
    WriteJobFile("Existing", *MakeJob("Existing", "/data/src", "/backup/dst"));
    StartProtocolServer();
    OpenWindow();
    local_ = &ConnectLocal();
  }
  TJobItem* Find(const std::string& path) const { return local_->Client().Mirror().Find(path); }
  // The job file the server keeps, read back; null when there is none.
  std::unique_ptr<TJob> Stored(const std::string& name) const {
    auto job = std::make_unique<TJob>();
    const std::string file = JobsFolder() + "/" + name + ".pvj";
    if (!std::filesystem::exists(file) || !TXmlHandler::LoadJobFromFile(*job, file)) return nullptr;
    return job;
  }
  // Presses a button once the current answer has returned, so that the
  // boxes it opens are answered too.
  static void ClickLater(QPushButton* button) {
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }

  TConnectionEntry* local_ = nullptr;
};

TEST_F(JobFormFlows, NewJobIsAddedAsEnteredAndSelected) {
  Window().SelectOnly(&local_->Root());
  ModalAnswerer answerer;
  answerer.Expect([](QWidget& modal) {
    auto& form = dynamic_cast<TFormJob&>(modal);
    EXPECT_EQ(form.NameEdit()->text(), "New Job");
    form.NameEdit()->setText("Night Copy");
    form.PolicyPage().Box(TJobPolicyPage::bxDelete)->click();  // Replicate
    ClickLater(form.OkButton());
  });
  Window().Action("NewJob")->trigger();
  ASSERT_TRUE(answerer.AllAnswered());
  ASSERT_TRUE(WaitGui([&] { return Find("\\Night Copy") != nullptr; }));
  EXPECT_EQ(Window().SelectedItem(), Find("\\Night Copy"));
  const auto stored = Stored("Night Copy");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Policy->Mode->GetPresetCode(), 7);
}

TEST_F(JobFormFlows, PropertiesCancelGivesTheJobBackAndOkRenamesIt) {
  auto* job = dynamic_cast<TJob*>(Find("\\Existing"));
  ASSERT_NE(job, nullptr);
  struct Case {
    bool Ok;
    std::string Name;  // the job's name on the server afterwards
  };
  for (const Case& c : {Case{false, "Existing"}, Case{true, "Renamed"}}) {
    SCOPED_TRACE(c.Name);
    Window().SelectOnly(Find("\\Existing"));
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      auto& form = dynamic_cast<TFormJob&>(modal);
      EXPECT_EQ(form.NameEdit()->text(), "Existing");
      EXPECT_FALSE(form.LocationList()->isEnabled());
      form.NameEdit()->setText("Renamed");
      ClickLater(c.Ok ? form.OkButton() : form.CancelButton());
    });
    Window().Action("Properties")->trigger();
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
    ASSERT_TRUE(WaitGui([&] {
      const auto* now = dynamic_cast<const TJob*>(Find("\\" + c.Name));
      return now != nullptr && now->Status == jsNormal;
    }));
    EXPECT_NE(Stored(c.Name), nullptr);
  }
  EXPECT_EQ(Stored("Existing"), nullptr);
}

TEST_F(JobFormFlows, PropertiesOfARunningJobSendsNothing) {
  auto* job = dynamic_cast<TJob*>(Find("\\Existing"));
  ASSERT_NE(job, nullptr);
  job->Status = jsRunning;  // as the server would report it
  Window().SelectOnly(job);
  EXPECT_FALSE(Window().Action("Properties")->isEnabled());
  Window().Action("Properties")->trigger();
  ASSERT_TRUE(WaitGui([&] { return Window().Requests().Empty(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(job->Status, jsRunning);
}

TEST_F(JobFormFlows, ReverseAddsTheTurnedJobUnderAUniqueName) {
  for (const char* expected : {"Reverse of Existing", "Reverse of Existing (2)"}) {
    SCOPED_TRACE(expected);
    Window().SelectOnly(Find("\\Existing"));
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      auto& form = dynamic_cast<TFormJob&>(modal);
      EXPECT_EQ(form.NameEdit()->text(), expected);
      ClickLater(form.OkButton());
    });
    Window().Action("Reverse")->trigger();
    ASSERT_TRUE(answerer.AllAnswered());
    ASSERT_TRUE(WaitGui([&] { return Find(std::string("\\") + expected) != nullptr; }));
    const auto stored = Stored(expected);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->FolderPairs->Pairs.Count(), 1);
    EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Source, "/backup/dst");
    EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Target, "/data/src");
    EXPECT_EQ(stored->Policy->Mode->GetKind(), smRestore);
    EXPECT_FALSE(stored->Schedule->Enabled);
    EXPECT_EQ(Window().SelectedItem(), nullptr);
  }
}

// The server goes while the editor is up, or while a warning of its OK is:
// the message, the warning and the editor closed, nothing sent and no word
// of unsaved changes (the editor ended with Cancel).
void ExpectLossClosesAll(JobFormFlows& test, bool warningOpen, const std::function<void()>& stopServer) {
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    auto& form = dynamic_cast<TFormJob&>(modal);
    if (!warningOpen) {
      stopServer();
      return;
    }
    form.NameEdit()->setText(" ");
    QMetaObject::invokeMethod(form.OkButton(), "click", Qt::QueuedConnection);
  });
  if (warningOpen) answerer.Expect([&](QWidget&) { stopServer(); });  // the warning stays up
  answerer.ExpectBox(QMessageBox::Ok);
  test.Window().Action("NewJob")->trigger();
  ASSERT_TRUE(
      WaitGui([&] { return answerer.AllAnswered() && QApplication::activeModalWidget() == nullptr; }));
  ASSERT_EQ(answerer.Texts().size(), 1u);
  EXPECT_EQ(answerer.Texts()[0], "Connection to server \"Local Jobs\" was lost");
}

TEST_F(JobFormFlows, ALostConnectionClosesTheEditor) {
  Window().SelectOnly(&local_->Root());
  ExpectLossClosesAll(*this, false, [this] { StopServer(); });
}

TEST_F(JobFormFlows, ALostConnectionClosesTheEditorsWarningFirst) {
  Window().SelectOnly(&local_->Root());
  ExpectLossClosesAll(*this, true, [this] { StopServer(); });
}

}  // namespace
}  // namespace palvero::test
