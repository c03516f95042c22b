// Not a test: `make screenshots` runs this beside the main window's
// screenshots to write PNGs of the local server commands, a move between two
// servers and an import that left files out, each from the real program at
// work: the port message of a real palvero-svr whose port is taken, the File
// menu while it runs, both trees after a job moved to a second server, and
// the import's summary. Disabled in the suite; each image must be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/JobTreeModel.h"
#include "client/ScreenshotSupport.h"
#include "client/SecondServer.h"
#include "clientcore/LocalServer.h"
#include "net/Listener.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// Each test is skipped when PrepareScreenshots gives no folder. Save fails the test, without
// stopping it, when an image cannot be written, and names that image.
class ScreenshotsCommands : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    folder_ = PrepareScreenshots();
    if (folder_.isEmpty()) GTEST_SKIP() << "PALVERO_SCREENSHOT_DIR is not set";
  }
  void Save(QWidget& widget, const char* name) { EXPECT_TRUE(SaveScreenshot(widget, folder_, name)) << name; }
  // A fixed 960 by 600 size gives each image the same frame. Processing events lets the resize
  // take effect before anything is captured.
  TMainWindow& OpenSizedWindow() {
    TMainWindow& window = OpenWindow();
    window.resize(960, 600);
    QApplication::processEvents();
    return window;
  }

  QString folder_;
};

#ifdef PALVERO_SVR_PROGRAM
TEST_F(ScreenshotsCommands, DISABLED_LocalServer) {
  // The machine-level InstallPath is set to the folder of the built palvero-svr, for the window's
  // start command.
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                           fs::path(PALVERO_SVR_PROGRAM).parent_path().string()));
  // The blocker holds a port, and "Local Jobs" is pointed at it, so the first start meets a taken
  // port.
  TListener blocker;
  ASSERT_EQ(blocker.Open(0, false), TNetStatus::Ok);
  UseLocalPort(blocker.Port());
  TMainWindow& window = OpenSizedWindow();
  // Clearing the harness's stub lets the window decide for itself whether a local server runs.
  window.IsLocalServerRunning = nullptr;

  ModalAnswerer answerer;
  QString said;
  // The port message is captured while it is open, and its text is kept for the comparison below.
  answerer.Expect([&](QWidget& modal) {
    said = static_cast<QMessageBox&>(modal).text();
    Save(modal, "error-port-in-use");
    static_cast<QMessageBox&>(modal).accept();
  });
  window.Action("StartLocalServer")->trigger();
  // trigger returns only after the modal has closed, so the answer has already run here.
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_EQ(said, kPortInUseText);

  // With the port released, the second start has to bring up a real standalone server, and the
  // tree arrives over it.
  blocker.Close();
  window.Action("StartLocalServer")->trigger();
  ASSERT_NE(FindRunningServer(ServerKind::Standalone), 0);
  ASSERT_TRUE(WaitGui([&] { return Context().Connections.FindLocal()->TreeReceived(); }));
  // The File menu is opened at a point just inside the window's top-left, mapped to screen
  // coordinates.
  EXPECT_TRUE(SaveMenuScreenshot(*window.Menu("File"), folder_, "menu-file-local-server",
                                 window.mapToGlobal(QPoint(10, 30))));
  EXPECT_TRUE(window.Action("StopLocalServer")->isEnabled());
}

TEST_F(ScreenshotsCommands, DISABLED_TwoServersAfterMove) {
  // Two jobs on the local server, one of them inside an Office folder.
  WriteJobFile("Photos", *MakeJob("Photos", Path("data/Photos").string(), Path("backup/Photos").string()));
  WriteJobFile("Office/Documents",
               *MakeJob("Documents", Path("data/Documents").string(), Path("backup/Documents").string()));
  StartProtocolServer();
  fs::create_directories(Path("Remote/Archive"));
  // The second server's job folder holds an empty Archive folder, the target of the move.
  SecondServer remote(Path("Remote"), Path("remote-home"));
  ASSERT_NE(remote.Port(), 0);
  TMainWindow& window = OpenSizedWindow();
  TConnectionEntry& local = ConnectLocal();
  auto added = std::make_unique<TConnectionEntry>();
  added->DisplayName = "Branch Office";
  added->Address = "127.0.0.1";
  added->Port = remote.Port();
  // Added through the window's model, so the new connection appears as a node in the tree.
  TConnectionEntry& other = window.Model().AddConnection(std::move(added));
  other.Connect();
  ASSERT_TRUE(WaitGui([&] { return other.TreeReceived(); }));

  // Cut on the local job, then Paste with the remote Archive selected. The wait ends only when the
  // job is gone locally and present under Archive.
  window.SelectOnly(local.Client().Mirror().Find("\\Photos"));
  window.Action("Cut")->trigger();
  window.SelectOnly(other.Client().Mirror().Find("\\Archive"));
  window.Action("Paste")->trigger();
  ASSERT_TRUE(WaitGui([&] {
    return local.Client().Mirror().Find("\\Photos") == nullptr &&
           other.Client().Mirror().Find("\\Archive\\Photos") != nullptr;
  }));
  ExpandEveryFolder(window.Tree());
  window.SelectOnly(other.Client().Mirror().Find("\\Archive\\Photos"));
  QApplication::processEvents();
  Save(window, "two-servers-after-move");
}
#endif

TEST_F(ScreenshotsCommands, DISABLED_ImportSummary) {
  StartProtocolServer();
  TMainWindow& window = OpenSizedWindow();
  window.SelectOnly(&ConnectLocal().Root());
  // The inputs are an old-format file with two jobs, the second with an empty name; a settings
  // file; and a job file cut off after its opening tag.
  WriteFile("in/old.pvx", "[Job1]\r\nJobName=Nightly\r\nSrcDir1=/a\r\nDestDir1=/b\r\n[Job2]\r\nJobName=\r\n");
  WriteFile("in/settings.ini", "[Options]\r\nLanguage=English\r\n");
  WriteFile("in/broken.pvj", "<Job Name=\"Broken\">");
  ModalAnswerer answerer;
  // The first modal is the file dialog: it is moved to the input folder, the three quoted names
  // are typed into its name field, and it is accepted.
  answerer.Expect([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    dialog.setDirectory(QString::fromStdString(Path("in").string()));
    dialog.findChild<QLineEdit*>()->setText("\"old.pvx\" \"settings.ini\" \"broken.pvj\"");
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  // The second modal is the import's summary box, captured before it is closed.
  answerer.Expect([&](QWidget& modal) {
    Save(modal, "import-summary");
    static_cast<QMessageBox&>(modal).accept();
  });
  window.Action("Import")->trigger();
  EXPECT_TRUE(answerer.AllAnswered());
}

}  // namespace
}  // namespace palvero::test
