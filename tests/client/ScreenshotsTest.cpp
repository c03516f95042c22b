// Not a test: `make screenshots` runs this under Xvfb (Fusion style, DejaVu
// Sans at a fixed size, a 1280x800 screen) to write a PNG of every window
// of the client against a real server with a demo tree, so that anyone can
// look at them. Disabled in the suite; each image must be written.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include "client/ClientHarness.h"
#include "client/ConnectionDialog.h"
#include "client/JobForm.h"
#include "client/JobFormPolicy.h"
#include "client/JobFormSchedule.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "client/ScreenshotSupport.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "platform/Settings.h"
#include "support/FakeServer.h"

namespace palvero::test {
namespace {

// A fixture that skips each test unless a folder is set. Save and SaveMenu record a non-fatal
// failure named after the image, so one failed image does not stop the run from writing the rest.
class Screenshots : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    directory_ = PrepareScreenshots();
    if (directory_.isEmpty()) GTEST_SKIP() << "PALVERO_SCREENSHOT_DIR is not set";
  }
  void Save(QWidget& widget, const char* name) {
    EXPECT_TRUE(SaveScreenshot(widget, directory_, name)) << name;
  }
  // Opens a popup menu, saves it and closes it.
  void SaveMenu(QMenu& menu, const char* name, QPoint at) {
    EXPECT_TRUE(SaveMenuScreenshot(menu, directory_, name, at)) << name;
  }
  // Builds the demo tree: Photos at the top level, Documents and Mail Archive under Office, and a
  // blocked Music Library job, with two data files so there is something to copy.
  void WriteDemoJobs() {
    WriteFile("data/Photos/2026/beach.jpg", std::string(40000, 'p'));
    WriteFile("data/Documents/report.odt", std::string(12000, 'd'));
    WriteJobFile("Photos", *MakeJob("Photos", Path("data/Photos").string(), Path("backup/Photos").string()));
    WriteJobFile("Office/Documents",
                 *MakeJob("Documents", Path("data/Documents").string(), Path("backup/Documents").string()));
    // Mail Archive gets an enabled pre-process whose command line points at a path where no file
    // is written, which gives its run a failing step for the Messages tab image.
    auto failing = MakeJob("Mail Archive", Path("data/Mail").string(), Path("backup/Mail").string());
    TProcess& process = failing->Options->GetGroup<TProcessOption>().PreProcess();
    process.SetCommandLine(Path("no-such-program").string());
    process.SetEnabled(true);
    WriteJobFile("Office/Mail Archive", *failing);
    WriteBlockedJob("Music Library");
  }

  QString directory_;
};

TEST_F(Screenshots, DISABLED_EveryWindow) {
  WriteDemoJobs();
  StartProtocolServer();
  TMainWindow& window = OpenWindow();
  // A fixed window position keeps every menu's screen point, worked out below with mapToGlobal,
  // the same from one run to the next.
  window.move(40, 40);
  TConnectionEntry& local = ConnectLocal();
  TServerConnection& client = local.Client();
  // Both jobs must be back at jsNormal with started statistics, so their runs have finished and
  // left results before the properties and messages images are taken.
  for (const char* path : {"\\Photos", "\\Office\\Mail Archive"}) client.SendCommand("Run", path);
  ASSERT_TRUE(WaitGui([&] {
    const TJob* photos = client.Mirror().FindJob("\\Photos");
    const TJob* mail = client.Mirror().FindJob("\\Office\\Mail Archive");
    return photos && mail && photos->Status == jsNormal && photos->Statistics->HasStarted() &&
           mail->Status == jsNormal && mail->Statistics->HasStarted();
  }));
  // Music Library is started on its own afterwards and is waited on only until it reaches
  // jsRunning, which is the state the running-statistics image needs.
  client.SendCommand("Run", "\\Music Library");
  ASSERT_TRUE(WaitGui([&] {
    const TJob* music = client.Mirror().FindJob("\\Music Library");
    return music && music->Status == jsRunning;
  }));
  // Done after the tree has arrived, so the rows under Office exist and can be expanded.
  ExpandEveryFolder(window.Tree());

  window.SelectOnly(client.Mirror().Find("\\Photos"));
  window.ShowInfoTab(TInfoTab::Properties);
  Save(window, "main-properties");
  window.SelectOnly(client.Mirror().Find("\\Music Library"));
  window.ShowInfoTab(TInfoTab::Statistics);
  Save(window, "main-statistics-running");
  window.SelectOnly(client.Mirror().Find("\\Office\\Mail Archive"));
  window.ShowInfoTab(TInfoTab::Messages);
  Save(window, "main-messages");

  // Each pair is an action key and an image name. Every trigger changes the toolbar's text mode,
  // and the events are processed before the grab so the new layout is in place.
  const std::pair<const char*, const char*> modes[] = {{"NoText", "toolbar-no-text"},
                                                       {"AllText", "toolbar-all-text"},
                                                       {"SelectiveText", "toolbar-selective-text"}};
  for (const auto& [key, name] : modes) {
    window.Action(key)->trigger();
    QApplication::processEvents();
    Save(window.Toolbar(), name);
  }
  // Returns to all-text mode so that later window images do not keep the selective mode the loop
  // left behind.
  window.Action("AllText")->trigger();

  // popup takes screen coordinates, so each window-relative point is mapped to a global one before
  // the menu opens there.
  SaveMenu(*window.Menu("File"), "menu-file", window.mapToGlobal(QPoint(10, 30)));
  SaveMenu(*window.Menu("View"), "menu-view", window.mapToGlobal(QPoint(150, 30)));
  SaveMenu(*window.ContextMenu(), "context-menu", window.mapToGlobal(QPoint(200, 200)));
  SaveMenu(*window.HeaderMenu(), "header-menu", window.mapToGlobal(QPoint(300, 90)));

  // Dialogs: saved from inside their own event loops.
  ModalAnswerer answerer;
  // The callback runs while the dialog's own event loop is active. Rejecting the dialog ends that
  // loop, which lets the trigger below return.
  answerer.Expect([&](QWidget& modal) {
    Save(modal, "connection-dialog");
    static_cast<QDialog&>(modal).reject();
  });
  // With the local connection's root row selected, Properties opens that connection's dialog
  // instead of a job editor.
  window.SelectOnly(&local.Root());
  window.Action("Properties")->trigger();
  ASSERT_TRUE(answerer.AllAnswered());

  {
    // This dialog is built directly and shown without a modal loop, so no answerer is needed. It
    // is destroyed when the block ends.
    TConnectionEntry entry;
    entry.DisplayName = "Office Server";
    entry.Address = "office.example";
    TConnectionDialog dialog(Context().Connections, entry, true, &window);
    dialog.show();
    QApplication::processEvents();
    Save(dialog, "need-password");
  }

  window.SelectOnly(client.Mirror().Find("\\Photos"));
  window.Action("Rename")->trigger();
  QApplication::processEvents();
  Save(window, "rename-editor");
  // Escape on each visible editor inside the viewport cancels the rename, so the job keeps its
  // name for the images that follow.
  for (QLineEdit* editor : window.Tree().viewport()->findChildren<QLineEdit*>())
    if (editor->isVisible()) PressKey(*editor, Qt::Key_Escape);

  {
    auto entry = std::make_unique<TConnectionEntry>();
    entry->DisplayName = "Branch Office";
    entry->Address = "127.0.0.1";
    // The port has no listener, so the connection fails and shows the error box that the answerer
    // saves.
    entry->Port = PortNobodyUses();
    ModalAnswerer boxes;
    boxes.Expect([&](QWidget& modal) {
      Save(modal, "error-could-not-connect");
      static_cast<QMessageBox&>(modal).button(QMessageBox::Ok)->click();
    });
    window.Model().AddConnection(std::move(entry)).Connect();
    // The error box appears only after the connection attempt fails, unlike the modals opened
    // directly by a trigger, so the test waits for it instead of checking straight away.
    ASSERT_TRUE(WaitGui([&] { return boxes.AllAnswered(); }));
  }

  ModalAnswerer about;
  about.Expect([&](QWidget& modal) {
    Save(modal, "about");
    static_cast<QDialog&>(modal).accept();
  });
  window.Action("About")->trigger();
  ASSERT_TRUE(about.AllAnswered());

  // The log of the run above, as the server sends it.
  client.SendCommand("GetLog", "\\Photos");
  // The viewer is a top-level window of its own. The scan keeps the last visible text editor it
  // finds, and the fixed size makes the image the same from run to run.
  QPlainTextEdit* viewer = nullptr;
  ASSERT_TRUE(WaitGui([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && text->isVisible()) viewer = text;
    return viewer != nullptr;
  }));
  viewer->resize(760, 420);
  QApplication::processEvents();
  Save(*viewer, "log-viewer");
  viewer->close();

  // The job actions.
  window.SelectOnly(client.Mirror().Find("\\Photos"));
  // With a job selected, the context menu and the Run menu show the job actions.
  SaveMenu(*window.ContextMenu(), "context-menu-job", window.mapToGlobal(QPoint(200, 200)));
  SaveMenu(*window.Menu("Run"), "menu-run", window.mapToGlobal(QPoint(90, 30)));
  window.SelectOnly(client.Mirror().Find("\\Office\\Documents"));
  // Selection moves to Photos after Cut, so the cut row is shown unselected in the image.
  window.Action("Cut")->trigger();
  window.SelectOnly(client.Mirror().Find("\\Photos"));
  QApplication::processEvents();
  Save(window, "cut-ghosted");
  ModalAnswerer questions;
  questions.Expect([&](QWidget& modal) {
    Save(modal, "question-delete");
    // Cancel keeps Photos in the tree for the export below.
    static_cast<QMessageBox&>(modal).button(QMessageBox::Cancel)->click();
  });
  window.Action("Delete")->trigger();
  ASSERT_TRUE(questions.AllAnswered());

  // An empty file is created at the export path first, so the export finds it already there and
  // asks before overwriting.
  const QString exported = directory_ + "/Photos.pvj";
  QFile(exported).open(QIODevice::WriteOnly);
  ModalAnswerer exporting;
  exporting.Expect([&](QWidget& modal) {
    // The file dialog is answered by choosing the path and calling accept by name through Qt's
    // meta-object system.
    static_cast<QFileDialog&>(modal).selectFile(exported);
    QMetaObject::invokeMethod(&modal, "accept");
  });
  // A second Expect answers the next modal in order. Cancel leaves the placeholder file untouched.
  exporting.Expect([&](QWidget& modal) {
    Save(modal, "question-export-overwrite");
    static_cast<QMessageBox&>(modal).button(QMessageBox::Cancel)->click();
  });
  window.Action("Export")->trigger();
  ASSERT_TRUE(exporting.AllAnswered());
  // Removing the placeholder leaves only images in the output folder.
  QFile::remove(exported);
}

// The job editor's pages on a job of the demo tree, through Properties.
TEST_F(Screenshots, DISABLED_JobEditor) {
  // Two folder pairs, a name filter, a file-size filter and an enabled schedule give each editor
  // page some content to show.
  auto job = MakeJob("Photos", "/home/ann/Pictures", "/media/backup/Pictures");
  job->FolderPairs->Add(
      std::make_unique<TFolderPair>("/home/ann/Scans", "/media/backup/Scans", false, false));
  auto skipped = std::make_unique<TFileFilter>();
  skipped->Names = {"*.tmp", "Thumbs.db"};
  job->Filters->Add(std::move(skipped));
  job->Filters->Add(CreateFilter(fkFileSize));
  job->Schedule->Enabled = true;
  WriteJobFile("Photos", *job);
  StartProtocolServer();
  TMainWindow& window = OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  window.SelectOnly(local.Client().Mirror().Find("\\Photos"));
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    // A dynamic_cast on a reference throws std::bad_cast if the modal that opens is not the job
    // editor, which fails the test.
    auto& form = dynamic_cast<TFormJob&>(modal);
    form.resize(640, 500);
    const auto shoot = [&](int page, const char* name) {
      form.Pages()->setCurrentIndex(page);
      QApplication::processEvents();
      Save(form, name);
    };
    shoot(0, "job-general");
    // Emitting the signal acts like a click on the link. It is emitted once for the two-line image
    // and once more before the policy page is grabbed.
    emit form.TwoLineLink()->linkActivated("#");
    shoot(0, "job-general-two-lines");
    emit form.TwoLineLink()->linkActivated("#");
    shoot(1, "job-policy");
    // Delete is clicked on both sides of Complete, so its two clicks cancel each other out when
    // both take effect, while Complete and Bidi stay changed.
    form.PolicyPage().Box(TJobPolicyPage::bxDelete)->click();
    form.PolicyPage().CompleteBox()->click();
    form.PolicyPage().Box(TJobPolicyPage::bxDelete)->click();
    form.PolicyPage().Box(TJobPolicyPage::bxBidi)->click();
    shoot(1, "job-policy-complete-bidirectional");
    shoot(2, "job-filters");
    const char* kinds[] = {"job-schedule-daily", "job-schedule-weekly", "job-schedule-monthly"};
    // Frequency indexes 1 to 3 map to kinds[0] to kinds[2]. For example, kind 2 gives
    // "job-schedule-weekly"; index 0 is never shot.
    for (int kind = 1; kind <= 3; ++kind) {
      form.SchedulePage().Frequency()->setCurrentIndex(kind);
      shoot(3, kinds[kind - 1]);
    }
    form.reject();
  });
  window.Action("Properties")->trigger();
  // Also waits until the window has no pending requests, so nothing the editor caused is still
  // outstanding when the test ends.
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && window.Requests().Empty(); }));
}

}  // namespace
}  // namespace palvero::test
