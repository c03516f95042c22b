// The main window's jobs tree against a real server: what the rows show,
// and how they follow changes that another administrator makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>

#include "client/ClientHarness.h"
#include "client/InfoPanels.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "clientcore/ServerConnection.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Option.h"
#include "platform/Settings.h"

namespace palvero::test {
namespace {

// Fixture that adds a second client-core connection to the same server, standing for another
// administrator, and a lookup in the local connection's mirror; tests change the tree through the
// second connection and check that the window follows.
class MainWindowTreeTest : public ClientTest {
 protected:
  // Another administrator: a second connection of the client core.
  TServerConnection& Other() {
    // Opened on first use only, so tests that never call Other() keep a single connection; Port()
    // must already name a running server, so call it after StartProtocolServer and ConnectLocal.
    if (!other_) {
      other_ = std::make_unique<TServerConnection>();
      other_->Connect("127.0.0.1", Port());
      // Waits until the tree arrived or the connection closed, at most kGuiWaitMs; it does not
      // fail by itself, so callers assert TreeReceived() on the result.
      other_->WaitFor([&] { return other_->TreeReceived() || other_->CloseReason(); }, kGuiWaitMs);
    }
    return *other_;
  }
  void TearDown() override {
    // Released before the base class tears down, so the extra connection is gone before the
    // harness's own cleanup runs.
    other_.reset();
    ClientTest::TearDown();
  }
  // Looks in the local connection's mirror, not in the view; steps wait on this, then compare the
  // rows against the mirror.
  bool Holds(const std::string& path) {
    return Context().Connections.FindLocal()->Client().Mirror().Find(path) != nullptr;
  }

 private:
  std::unique_ptr<TServerConnection> other_;
};

TEST_F(MainWindowTreeTest, RowsShowTheServersTreeWithTextsAndImages) {
  // One job inside a folder and one at the top, so the root has exactly two children: Folder and
  // Top.
  WriteJobFile("Folder/Inner", *MakeJob("Inner", Path("a").string(), Path("b").string()));
  WriteJobFile("Top", *MakeJob("Top", Path("c").string(), Path("d").string()));
  StartProtocolServer();
  OpenWindow();
  // The connection itself is the row at path "\\"; before ConnectLocal it shows the local name
  // with a "(Disconnected)" suffix.
  const QModelIndex connection = RowOf("\\");
  EXPECT_EQ(Shown(connection), "Local Jobs");
  EXPECT_EQ(connection.data(TJobTreeModel::NameSuffixRole).toString(), "(Disconnected)");
  EXPECT_EQ(ShownImage(connection), 1) << "local and disconnected";

  ConnectLocal();
  EXPECT_TRUE(WaitGui([&] { return Window().Tree().isExpanded(RowOf("\\")); }))
      << "expanded once the tree arrived";
  EXPECT_EQ(RowOf("\\").data(TJobTreeModel::NameSuffixRole).toString(), "");
  EXPECT_EQ(ShownImage(RowOf("\\")), 0);
  // Two rows under the connection, Folder and Top; the next two lines check that the folder sorts
  // first although it was written first anyway.
  ASSERT_EQ(Window().Proxy().rowCount(RowOf("\\")), 2);
  // Folders before jobs.
  EXPECT_EQ(Shown(Window().Proxy().index(0, 0, RowOf("\\"))), "Folder");
  EXPECT_EQ(Shown(Window().Proxy().index(1, 0, RowOf("\\"))), "Top");

  const QModelIndex top = RowOf("\\Top");
  EXPECT_EQ(ShownImage(top), kJobImage);
  EXPECT_EQ(Shown(top.siblingAtColumn(jcStatus)), "Idle");
  EXPECT_EQ(Shown(top.siblingAtColumn(jcLastRun)).isEmpty(), false);

  // A folder: closed image, its summary texts; open: open image, no Result or Status.
  const QModelIndex folder = RowOf("\\Folder");
  // Collapsed and expanded by hand, since after the tree arrived only the connection row is known
  // to be expanded.
  Window().Tree().collapse(folder);
  EXPECT_EQ(ShownImage(folder), kLocationImage);
  Window().Tree().expand(folder);
  EXPECT_EQ(ShownImage(folder), 5);
  EXPECT_EQ(Shown(folder.siblingAtColumn(jcStatus)), "");
  EXPECT_EQ(Shown(folder.siblingAtColumn(jcResult)), "");
}

TEST_F(MainWindowTreeTest, ChangesOfAnotherAdministratorReachRowsAndPanels) {
  WriteJobFile("Folder/Held", *MakeJob("Held", Path("a").string(), Path("b").string()));
  WriteJobFile("Top", *MakeJob("Top", Path("c").string(), Path("d").string()));
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  ASSERT_TRUE(Other().TreeReceived());

  // Each step makes one change through the other connection and names the mirror condition that
  // shows it arrived.
  struct Step {
    const char* Label;
    std::function<void()> Change;
    std::function<bool()> Done;
  };
  auto job = MakeJob("New", Path("e").string(), Path("f").string());
  TJobLocation folder("Sub");
  // The order matters: Rename needs the job that "add job" created, and the last two steps leave
  // Top as the only selected item, which the checks after the loop rely on.
  const std::vector<Step> steps = {
      {"add job", [&] { Other().SendCommandObject("AddJob", "\\New", *job); },
       [&] { return Holds("\\New"); }},
      {"add folder", [&] { Other().SendCommandObject("AddFolder", "\\Sub", folder); },
       [&] { return Holds("\\Sub"); }},
      {"rename", [&] { Other().SendCommand("Rename", "\\New|Renamed"); }, [&] { return Holds("\\Renamed"); }},
      {"select Held, then delete it",
       [&] {
         // Held is selected before it is deleted, so the window must drop a selection whose item
         // vanished.
         Window().SelectOnly(Context().Connections.FindLocal()->Client().Mirror().Find("\\Folder\\Held"));
         Other().SendCommand("Delete", "\\Folder\\Held");
       },
       [&] { return !Holds("\\Folder\\Held"); }},
      {"select Top, delete the folder beside it",
       [&] {
         // Top stays selected while its sibling folder is deleted; the checks after the loop
         // expect it still selected.
         Window().SelectOnly(Context().Connections.FindLocal()->Client().Mirror().Find("\\Top"));
         Other().SendCommand("Delete", "\\Folder");
       },
       [&] { return !Holds("\\Folder"); }},
  };
  for (const Step& step : steps) {
    step.Change();
    ASSERT_TRUE(WaitGui(step.Done)) << step.Label;
    // The views agree with the mirror.
    const TJobLocation& root = Context().Connections.FindLocal()->Root();
    // After every step the proxy shows as many rows under the connection as the mirror's root
    // holds, so no row is left behind or missing.
    EXPECT_EQ(Window().Proxy().rowCount(RowOf("\\")), root.Items.Count()) << step.Label;
  }
  EXPECT_EQ(Shown(RowOf("\\Renamed")), "Renamed");
  EXPECT_FALSE(RowOf("\\New").isValid());
  EXPECT_EQ(Window().StatusText(1), "Selected: 0 Folder, 1 Job");
  EXPECT_NE(Window().SelectedItem(), nullptr);
  EXPECT_EQ(Window().SelectedItem()->Name, "Top");
}

// Without a stored width the Name column grows to show the names once the
// tree is there; a width the user stored, or gave it this session, stays.
TEST_F(MainWindowTreeTest, TheNameColumnFitsTheNamesUnlessTheUserSetItsWidth) {
  // A long name, so that the Default case needs more room than the column starts with.
  const std::string name = "Documents and Settings Backup";
  WriteJobFile(name, *MakeJob(name, Path("a").string(), Path("b").string()));
  StartProtocolServer();
  enum class Width { Default, Stored, Dragged };
  for (const Width width : {Width::Default, Width::Stored, Width::Dragged}) {
    // Stored writes 90 for the Name column; the other cases delete the value so one written in an
    // earlier turn of the loop does not carry over.
    if (width == Width::Stored)
      ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyPalvero, "JobColWidth1", 90));
    else
      RegDeleteValue(TRegRoot::User, kRegKeyPalvero, "JobColWidth1");
    OpenWindow();
    QHeaderView& header = *Window().Tree().header();
    // Dragged is sized before the tree arrives, so the fit that follows must leave a width set
    // this session.
    if (width == Width::Dragged) header.resizeSection(0, 100);
    const int before = header.sectionSize(0);
    ConnectLocal();
    ASSERT_TRUE(WaitGui([&] { return Window().Tree().isExpanded(RowOf("\\")); }));
    const QModelIndex row = RowOf("\\" + name);
    ASSERT_TRUE(row.isValid());
    // The fit runs once the turn that brought the rows has ended.
    QCoreApplication::processEvents();
    // The room the name needs: the row's left edge, which includes its indent, plus the text width
    // in the tree's font.
    const int needed = Window().Tree().visualRect(row).left() +
                       Window().Tree().fontMetrics().horizontalAdvance(QString::fromStdString(name));
    if (width == Width::Default) {
      EXPECT_GE(header.sectionSize(0), needed);
      // The fit is capped: however long the name, the column takes at most half the window.
      EXPECT_LE(header.sectionSize(0), Window().width() / 2);
    } else {
      EXPECT_EQ(header.sectionSize(0), before) << (width == Width::Stored ? "stored" : "dragged");
      EXPECT_LT(header.sectionSize(0), needed);
    }
    // Closed each turn, so the next window is built anew and reads the registry again.
    CloseWindow();
  }
}

TEST_F(MainWindowTreeTest, ScheduleChangesRepaintOnlyTheirRows) {
  WriteJobFile("Top", *MakeJob("Top", Path("c").string(), Path("d").string()));
  WriteJobFile("Other", *MakeJob("Other", Path("e").string(), Path("f").string()));
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  ASSERT_TRUE(Other().TreeReceived());
  std::vector<std::string> repainted;
  // Records which rows of the source model report changed data; each report is expected to cover a
  // single row.
  const QMetaObject::Connection watch =
      QObject::connect(&Window().Model(), &QAbstractItemModel::dataChanged, &Window(),
                       [&](const QModelIndex& first, const QModelIndex& last) {
                         EXPECT_EQ(first.row(), last.row()) << "one row at a time";
                         const TJobItem* item = Window().Model().ItemOf(first);
                         // The connection's item has no parent, so it is recorded as "\\" instead
                         // of a tree path.
                         repainted.push_back(item->Parent == nullptr ? "\\" : item->GetTreePath());
                       });
  struct Step {
    const char* Command;
    int Image;
  } steps[] = {{"Enable", kScheduledJobImage}, {"Disable", kJobImage}};
  for (const Step& step : steps) {
    repainted.clear();
    Other().SendCommand(step.Command, "\\Top");
    // Once the image changed, the repaints for this command have been recorded.
    ASSERT_TRUE(WaitGui([&] { return ShownImage(RowOf("\\Top")) == step.Image; })) << step.Command;
    // The job's row and the rows above it, which summarize it; not its sibling.
    EXPECT_NE(std::find(repainted.begin(), repainted.end(), "\\Top"), repainted.end()) << step.Command;
    EXPECT_EQ(std::find(repainted.begin(), repainted.end(), "\\Other"), repainted.end()) << step.Command;
  }
  // Disconnected before the vector and window captured by the lambda go away.
  QObject::disconnect(watch);
  (void)local;
}

TEST_F(MainWindowTreeTest, RunOfTheSelectedJobFillsStatisticsAndMessages) {
  // Its pre-sync process cannot start: the run ends with an error message.
  auto job = MakeJob("Failing", Path("a").string(), Path("b").string());
  // Turns on a pre-sync process whose program does not exist, so every run ends in an error.
  TProcess& process = job->Options->GetGroup<TProcessOption>().PreProcess();
  process.SetCommandLine(Path("no-such-program").string());
  process.SetEnabled(true);
  WriteJobFile("Failing", *job);
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  Window().SelectOnly(local.Client().Mirror().Find("\\Failing"));
  EXPECT_EQ(Window().Tabs().tabText(2), "&Messages");
  // Statistics value 3 shows "N/A" before any run; after the failing run it contains "Error".
  EXPECT_EQ(Window().StatisticsPanel().ValueText(3), "N/A") << "not run yet";

  // The run is started by the other connection, so the window learns of it only through the
  // mirror.
  Other().SendCommand("Run", "\\Failing");
  // Waits until the job is back to normal status with statistics that started and are no longer
  // running, which means the run ended.
  ASSERT_TRUE(WaitGui([&] {
    const TJob* failing = local.Client().Mirror().FindJob("\\Failing");
    return failing != nullptr && failing->Status == jsNormal && failing->Statistics->HasStarted() &&
           !failing->Statistics->IsRunning();
  }));
  const TJob& failing = *local.Client().Mirror().FindJob("\\Failing");
  const int messages = failing.Statistics->Messages.Count();
  ASSERT_GT(messages, 0);
  // The Messages tab gains the message count in brackets, matching the number of rows in the
  // messages panel.
  EXPECT_EQ(Window().Tabs().tabText(2), QString("&Messages (%1)").arg(messages));
  EXPECT_EQ(Window().MessagesPanel().topLevelItemCount(), messages);
  EXPECT_TRUE(Window().StatisticsPanel().ValueText(3).contains("Error"))
      << Window().StatisticsPanel().ValueText(3).toStdString();
  EXPECT_FALSE(Window().StatisticsPanel().ActionBarVisible()) << "no run under way";
  EXPECT_EQ(ShownImage(RowOf("\\Failing").siblingAtColumn(jcResult)), kErrorImage);
  EXPECT_EQ(Window().TrayTip(), QString("Palvero 3\nRunning: 0\nError: %1").arg(failing.ErrorCount()));
}

}  // namespace
}  // namespace palvero::test
