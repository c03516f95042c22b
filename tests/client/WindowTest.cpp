// The main window as a whole: sort order, layout that survives a restart,
// the status bar, toolbar text modes, the tray, log viewing, and the end of
// the program: closing, Exit, and "Quit" as the last line a server hears.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <set>

#include "client/ClientHarness.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "client/LogViewer.h"
#include "model/Job.h"
#include "model/Option.h"
#include "platform/Settings.h"
#include "support/FakeServer.h"

namespace palvero::test {
namespace {

// TopNames reads the sort proxy rather than the source model, so it lists rows in the order the
// view's current sort gives them.
class WindowTest : public ClientTest {
 protected:
  // The names of the local entry's top rows, in view order.
  std::vector<std::string> TopNames() {
    std::vector<std::string> names;
    // Rows are read from column 0 under the local entry's root, using the same text that the sort
    // compares.
    const QModelIndex root = RowOf("\\");
    for (int row = 0; row < Window().Proxy().rowCount(root); ++row)
      names.push_back(
          Window().Proxy().index(row, 0, root).data(TJobTreeModel::SortTextRole).toString().toStdString());
    return names;
  }
};

TEST_F(WindowTest, SortOrderPerColumnAndDirection) {
  // Two folders and three jobs differing in status and name.
  auto writeJob = [&](const char* name) {
    WriteJobFile(name, *MakeJob(name, Path("s").string(), Path("t").string()));
  };
  // Names that differ in case and two empty folders test how case and the folders-first rule
  // combine.
  writeJob("b job");
  writeJob("A job");
  writeJob("c job");
  std::filesystem::create_directories(Path("Jobs/Zeta"));
  std::filesystem::create_directories(Path("Jobs/alpha"));
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  struct Case {
    int Column;
    Qt::SortOrder Order;
    std::vector<std::string> Names;
  };
  // Ascending puts "alpha" before "Zeta" even though 'Z' comes before 'a' in byte order, so the
  // names compare without case. Descending reverses the whole list, folders included, which moves
  // them last.
  const std::vector<Case> cases = {
      {jcName, Qt::AscendingOrder, {"alpha", "Zeta", "A job", "b job", "c job"}},
      {jcName, Qt::DescendingOrder, {"c job", "b job", "A job", "Zeta", "alpha"}},
  };
  for (const Case& c : cases) {
    Window().Tree().sortByColumn(c.Column, c.Order);
    EXPECT_EQ(TopNames(), c.Names) << c.Column << " " << c.Order;
  }
  // In another column folders are equal among themselves, yet still first.
  Window().Tree().sortByColumn(jcStatus, Qt::AscendingOrder);
  const std::vector<std::string> names = TopNames();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
            (std::set<std::string>{"alpha", "Zeta"}));
}

TEST_F(WindowTest, LayoutSortAndTabSurviveARestart) {
  // A port with no listener lets the window open without any server.
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  QHeaderView* header = Window().Tree().header();
  // Each change here, including the Messages tab and the icon-only toolbar, is checked again after
  // the restart below.
  header->resizeSection(jcLastRun, 211);
  header->setSectionHidden(jcFrequency, true);
  header->moveSection(header->visualIndex(jcStatus), 1);
  Window().Tree().sortByColumn(jcResult, Qt::DescendingOrder);
  Window().ShowInfoTab(TInfoTab::Messages);
  Window().Action("NoText")->trigger();
  CloseWindow();
  // Closing the window is what writes the placement and toolbar state into the settings.
  EXPECT_TRUE(RegValueExists(TRegRoot::User, kRegKeyPalvero, "MainFormPlacement"));
  EXPECT_TRUE(RegValueExists(TRegRoot::User, kRegKeyToolbar, "State"));

  OpenWindow();
  header = Window().Tree().header();
  EXPECT_EQ(header->sectionSize(jcLastRun), 211);
  EXPECT_TRUE(header->isSectionHidden(jcFrequency));
  EXPECT_FALSE(header->isSectionHidden(jcName));
  EXPECT_EQ(header->visualIndex(jcStatus), 1);
  EXPECT_EQ(header->sortIndicatorSection(), jcResult);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // Index 2 is the Messages tab selected before the restart, and ToolButtonIconOnly is what the
  // NoText mode produces.
  EXPECT_EQ(Window().Tabs().currentIndex(), 2);
  EXPECT_EQ(Window().Toolbar().toolButtonStyle(), Qt::ToolButtonIconOnly);

  // Values that do not decode leave the defaults.
  CloseWindow();
  // Placement and toolbar state are overwritten with text that cannot be decoded, and the window
  // must still open visible with its toolbar shown.
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kRegKeyPalvero, "MainFormPlacement", "%%% not base64"));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kRegKeyToolbar, "State", "!!"));
  OpenWindow();
  EXPECT_TRUE(Window().isVisible());
  EXPECT_FALSE(Window().Toolbar().isHidden());
}

TEST_F(WindowTest, HeaderMenuHidesEveryColumnButTheName) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  // The menu has one action per model column, in column order. Name is disabled so that at least
  // one column always stays visible.
  const QList<QAction*> items = Window().HeaderMenu()->actions();
  ASSERT_EQ(items.size(), TJobTreeModel::kColumnCount);
  EXPECT_EQ(items[0]->text(), "Name");
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_EQ(items[4]->text(), "Next Launch");
  // The same action hides Next Launch and then shows it again.
  items[4]->trigger();
  EXPECT_TRUE(Window().Tree().header()->isSectionHidden(jcNextLaunch));
  items[4]->trigger();
  EXPECT_FALSE(Window().Tree().header()->isSectionHidden(jcNextLaunch));
}

TEST_F(WindowTest, StatusBarTexts) {
  WriteJobFile("F/J1", *MakeJob("J1", Path("a").string(), Path("b").string()));
  WriteJobFile("F/J2", *MakeJob("J2", Path("a").string(), Path("b").string()));
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  // Panel 0 holds a fixed help text, and panel 1 counts the selection only when it contains
  // something other than the root.
  EXPECT_EQ(Window().StatusText(0), "For Help, Press F1");
  EXPECT_EQ(Window().StatusText(1), "");
  EXPECT_TRUE(Window().Clock().isActive()) << "the clock runs while window and status bar show";
  // Expanding first makes the rows under F present in the view before they are selected.
  Window().Tree().expandAll();
  QItemSelectionModel& selection = *Window().Tree().selectionModel();
  struct Case {
    std::vector<std::string> Paths;
    const char* Text;
  } cases[] = {
      {{"\\"}, ""},
      {{"\\F"}, "Selected: 1 Folder, 0 Job"},
      {{"\\F\\J1"}, "Selected: 0 Folder, 1 Job"},
      {{"\\F", "\\F\\J1", "\\F\\J2"}, "Selected: 1 Folder, 2 Jobs"},
  };
  for (const Case& c : cases) {
    selection.clearSelection();
    for (const std::string& path : c.Paths)
      selection.select(RowOf(path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(Window().StatusText(1), c.Text);
  }
  // Two rows: no single item, empty panels.
  EXPECT_EQ(Window().SelectedItem(), nullptr);
  // Hiding the status bar stops the clock, and showing it again restarts it.
  Window().Action("StatusBar")->trigger();
  EXPECT_FALSE(Window().Clock().isActive());
  Window().Action("StatusBar")->trigger();
  EXPECT_TRUE(Window().Clock().isActive());
  (void)local;
}

TEST_F(WindowTest, ToolbarTextModes) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  auto style = [&](const char* key) {
    // Finds the QToolButton the toolbar created for an action.
    return qobject_cast<QToolButton*>(Window().Toolbar().widgetForAction(Window().Action(key)))
        ->toolButtonStyle();
  };
  struct Case {
    const char* Mode;
    int Stored;
    // In selective mode only the marked Run button shows its text, beside the icon, while Delete
    // stays icon only. Stored is the value each mode writes to the ToolbarText setting.
    Qt::ToolButtonStyle Run;     // marked for the selective mode
    Qt::ToolButtonStyle Delete;  // not marked
  } cases[] = {
      {"NoText", ttNoText, Qt::ToolButtonIconOnly, Qt::ToolButtonIconOnly},
      {"AllText", ttAllText, Qt::ToolButtonTextUnderIcon, Qt::ToolButtonTextUnderIcon},
      {"SelectiveText", ttSelectiveText, Qt::ToolButtonTextBesideIcon, Qt::ToolButtonIconOnly},
  };
  for (const Case& c : cases) {
    Window().Action(c.Mode)->trigger();
    EXPECT_TRUE(Window().Action(c.Mode)->isChecked());
    EXPECT_EQ(style("Run"), c.Run) << c.Mode;
    EXPECT_EQ(style("Delete"), c.Delete) << c.Mode;
    EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "ToolbarText", -1), c.Stored);
  }
}

TEST_F(WindowTest, NoTrayIconOffscreenAndTipCountsEveryServer) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  // The offscreen platform has no tray, so no icon is created, yet the tip text is still built.
  // Minimizing does not hide the window either.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(Window().Tray(), nullptr) << "no notification area, no icon";
  EXPECT_EQ(Window().TrayTip(), "Palvero 3\nRunning: 0");
  Window().showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(Window().isVisible()) << "without a tray nothing hides the window";
}

TEST_F(WindowTest, FetchedLogsByViewerType) {
  // A server that answers the client's first line with a log.
  const std::string log = std::string("\xFF\xFE", 2) + std::string("L\0o\0g\0", 6);
  auto script = [&](FakeServer& server, TConnection& connection) {
    server.GreetAndList(connection, FakeServer::JobElement("J"));
    // The server sends the log without waiting for a request. The text after '|' is the file path,
    // whose last part becomes the viewer's title.
    connection.WriteMessage("GetLog", "\\J|/srv/logs/J.log", log);
    server.ReadToEnd(connection);
  };
  {
    // The server lives inside this block and the window is closed before the block ends, so the
    // second part of the test starts with a fresh server and window.
    FakeServer server(script);
    UseLocalPort(server.Port());
    OpenWindow();
    Context().Connections.FindLocal()->Connect();
    QPlainTextEdit* viewer = nullptr;
    ASSERT_TRUE(WaitGui([&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && text->isVisible()) viewer = text;
      return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->toPlainText(), "Log") << "decoded from the log's UTF-16";
    EXPECT_EQ(viewer->windowTitle(), "J.log");
    EXPECT_TRUE(viewer->isReadOnly());
    viewer->close();
    CloseWindow();
  }
  // Type 2: a 0600 file in the private folder handed to the named program,
  // gone after exit.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyPalvero, "LogViewerType", lvSpecified));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kRegKeyPalvero, "LogViewer", "/bin/true"));
  FakeServer server(script);
  UseLocalPort(server.Port());
  OpenWindow();
  Context().Connections.FindLocal()->Connect();
  ASSERT_TRUE(
      WaitGui([&] { return !Window().Logs().FetchedFiles().isEmpty() && Window().Requests().Empty(); }));
  const std::string file = Window().Logs().FetchedFiles().first().toStdString();
  EXPECT_EQ(std::filesystem::path(file).parent_path(), Path("home/logs"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(file), log);
  struct stat folder {};
  ASSERT_EQ(::stat(Path("home/logs").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  CloseWindow();
  // Closing the window deletes every fetched log file.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WindowTest, ExitSaysQuitLastToEveryServer) {
  FakeServer server([](FakeServer& fake, TConnection& connection) {
    fake.GreetAndList(connection, FakeServer::JobElement("J"));
    fake.ReadToEnd(connection);
  });
  UseLocalPort(server.Port());
  OpenWindow();
  TConnectionEntry& local = *Context().Connections.FindLocal();
  local.Connect();
  ASSERT_TRUE(WaitGui([&] { return local.TreeReceived(); }));
  // Run is sent just before Exit. Join waits for the server script to finish, and the last two
  // lines it received must be that Run followed by Quit.
  local.Client().SendCommand("Run", "\\J");
  Window().Action("Exit")->trigger();
  server.Join();
  ASSERT_FALSE(server.Received().empty());
  EXPECT_EQ(server.Received().back(), "Quit");
  EXPECT_EQ(server.Received()[server.Received().size() - 2], "Run \\J");
}

TEST_F(WindowTest, CloseAndExitAskBeforeStoppingRunningLocalJobs) {
  WriteBlockedJob("Busy");
  StartProtocolServer();

  // Each case sets both settings, starts the blocked job, and then closes or exits. Ends tells
  // whether the connections are freed.
  struct Case {
    const char* Label;
    bool MinimizeOnClose;
    bool Warn;
    bool ViaExit;
    int Answer;  // 0: no question expected
    bool Ends;
  } cases[] = {
      {"close minimizes", true, true, false, 0, false},
      {"close asks, Cancel", false, true, false, QMessageBox::Cancel, false},
      {"close asks, OK", false, true, false, QMessageBox::Ok, true},
      {"exit asks, Cancel", true, true, true, QMessageBox::Cancel, false},
      {"exit without warning", true, false, true, 0, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RegWriteBool(TRegRoot::User, kRegKeyPalvero, "MinimizeOnClose", c.MinimizeOnClose));
    ASSERT_TRUE(RegWriteBool(TRegRoot::User, kRegKeyPalvero, "WarnForRunningOnExit", c.Warn));
    OpenWindow();
    TConnectionEntry& local = ConnectLocal();
    local.Client().SendCommand("Run", "\\Busy");
    ASSERT_TRUE(WaitGui([&] {
      const TJob* busy = local.Client().Mirror().FindJob("\\Busy");
      return busy != nullptr && busy->Status == jsRunning;
    })) << c.Label;
    ModalAnswerer answerer;
    // ExpectBox answers the confirmation box with the given button. Cancel keeps the program
    // running, and OK lets it stop.
    if (c.Answer != 0) answerer.ExpectBox(c.Answer);
    if (c.ViaExit) {
      Window().Action("Exit")->trigger();
    } else {
      Window().close();
    }
    EXPECT_TRUE(answerer.AllAnswered()) << c.Label;
    // The text is checked only when a box was actually seen, so a missing box is reported only by
    // AllAnswered.
    if (c.Answer != 0 && !answerer.Texts().empty()) {
      EXPECT_EQ(answerer.Texts()[0], "Do you really want to stop all the running or paused jobs?");
    }
    // The exit sequence closes and frees every connection.
    EXPECT_EQ(Context().Connections.Count() == 0, c.Ends) << c.Label;
    if (!c.Ends) {
      EXPECT_EQ(local.State(), TConnectionState::Connected) << c.Label;
    }
    // Each case closes its window, so the next one reopens and connects from the start.
    CloseWindow();
  }
}

}  // namespace
}  // namespace palvero::test
