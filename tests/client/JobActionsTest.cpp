// The job actions of the main window against real servers: what Run,
// Pause, Stop, the schedule commands and Delete do to a server's jobs, the
// questions they ask, copy, cut and paste between the in-process server and
// a palvero-svr process, Remove Connection, and the export of jobs to files.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeView>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "client/SecondServer.h"
#include "clientcore/CopyManager.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Schedule.h"
#include "model/XmlHandler.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the window's job actions: it finds items by backslash path in a connection's mirror,
// selects tree rows, triggers actions only when they are enabled, and waits on a job's status as
// the server reports it.
class JobActionsWindowTest : public ClientTest {
 protected:
  // Dereferences what FindLocal returns without a check, so it is only for use after ConnectLocal,
  // as every test here does.
  TConnectionEntry& Local() { return *Context().Connections.FindLocal(); }
  // Finds any item, folder or job, by a path such as "\\F\\J1" in the given connection's mirror;
  // returns null once the item is gone, which the tests wait on.
  TJobItem* Find(TConnectionEntry& entry, const std::string& path) {
    return entry.Client().Mirror().Find(path);
  }
  // Looks only in the local connection's mirror, and only for jobs; the result is null while the
  // server has not yet reported the job.
  TJob* Job(const std::string& path) { return Local().Client().Mirror().FindJob(path); }
  // Selects the rows of the items, and nothing else.
  void Select(const std::vector<const TJobItem*>& items) {
    // The view shows the sort proxy, so rows are selected in proxy coordinates.
    QItemSelectionModel& selection = *Window().Tree().selectionModel();
    // Clearing first keeps a selection from an earlier step or loop round out of the new one.
    selection.clearSelection();
    for (const TJobItem* item : items) {
      // Maps the item's source index through the proxy; an invalid row means the item has no row
      // in the view, and the ASSERT records the failure and leaves this helper.
      const QModelIndex row = Window().Proxy().mapFromSource(Window().Model().IndexOf(item));
      ASSERT_TRUE(row.isValid());
      // Each call adds a row and moves the current index, so the last item passed becomes the
      // current one.
      selection.setCurrentIndex(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  void Trigger(const char* key) {
    QAction* action = Window().Action(key);
    // A disabled action fails here, with its key in the message, instead of the trigger being
    // silently ignored.
    ASSERT_TRUE(action->isEnabled()) << key;
    action->trigger();
  }
  // Polls through WaitGui until the local job exists and has the given status, then returns
  // WaitGui's result for use in ASSERT_TRUE.
  bool StatusIs(const std::string& path, int status) {
    return WaitGui([&] {
      const TJob* job = Job(path);
      return job != nullptr && job->Status == status;
    });
  }
};

// Each step is confirmed by the status or schedule flag the server reports back into the mirror,
// not by the click alone.
TEST_F(JobActionsWindowTest, RunPauseStopAndTheScheduleCommandsReachTheServer) {
  WriteBlockedJob("Busy");
  auto planned = MakeJob("Planned", Path("p").string(), Path("q").string());
  // The schedule is written off, so Disable starts out disabled and Enable is the command that is
  // tried first.
  planned->Schedule->Enabled = false;
  WriteJobFile("Planned", *planned);
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();

  Select({Job("\\Busy")});
  Trigger("Run");
  // Once Run has taken effect, the info tabs have switched to Statistics and Run is no longer
  // offered for the running job.
  ASSERT_TRUE(StatusIs("\\Busy", jsRunning));
  EXPECT_EQ(Window().Tabs().currentIndex(), static_cast<int>(TInfoTab::Statistics));
  EXPECT_FALSE(Window().Action("Run")->isEnabled());
  Trigger("Pause");
  ASSERT_TRUE(StatusIs("\\Busy", jsPaused));
  // The tray's Stop All speaks for the whole server.
  Trigger("TrayStopAll");
  // Stop All returns the paused job to jsNormal, which shows the tray command reaches jobs the
  // tree selection does not name.
  ASSERT_TRUE(StatusIs("\\Busy", jsNormal));

  Select({Job("\\Planned")});
  // With the schedule off, only Enable is offered; Postpone is checked only after Enable has
  // turned the schedule on.
  EXPECT_FALSE(Window().Action("Disable")->isEnabled());
  Trigger("Enable");
  ASSERT_TRUE(WaitGui([&] { return Job("\\Planned")->Schedule->Enabled; }));
  EXPECT_TRUE(Window().Action("Postpone")->isEnabled());
  Trigger("Disable");
  ASSERT_TRUE(WaitGui([&] { return !Job("\\Planned")->Schedule->Enabled; }));
}

TEST_F(JobActionsWindowTest, DeleteAsksAndSendsOneDeleteForAFolderWithItsJob) {
  WriteJobFile("F/J1", *MakeJob("J1", Path("a").string(), Path("b").string()));
  WriteJobFile("Keep", *MakeJob("Keep", Path("c").string(), Path("d").string()));
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  // Cancel comes first, so the folder survives the first round and is deleted in the second.
  for (const int answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
    // The folder and the job inside it are both selected.
    Select({Find(Local(), "\\F"), Find(Local(), "\\F\\J1")});
    ModalAnswerer answerer;
    answerer.ExpectBox(answer);
    Trigger("Delete");
    // The question box is modal and is answered inside the trigger, so its answer can be checked
    // right away.
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts()[0], "Do you really want to delete the selected job(s) or folder(s)?");
    if (answer == QMessageBox::Ok) {
      // After Ok, the folder leaves the mirror, and the rows of the deleted items no longer count
      // as selected.
      ASSERT_TRUE(WaitGui([&] { return Find(Local(), "\\F") == nullptr; }));
      EXPECT_TRUE(Window().Tree().selectionModel()->selectedRows().isEmpty());
    } else {
      // Cancel sends nothing: a barrier passes with the folder still there.
      ASSERT_TRUE(WaitGui(
          [&, ticket = Local().Client().SendBarrier()] { return Local().Client().BarrierPassed(ticket); }));
      // The barrier was sent after the Cancel, so once it has passed, any delete would already
      // have shown up.
      EXPECT_NE(Find(Local(), "\\F"), nullptr);
    }
  }
  // On disk the folder is gone together with J1, and the job outside it remains.
  EXPECT_FALSE(fs::exists(JobsFolder() + "/F"));
  EXPECT_TRUE(fs::exists(JobsFolder() + "/Keep.pvj"));
}

// Fixture with two servers: the in-process one holds F/Inner and Mover, and a SecondServer process
// rooted at Remote holds an Inbox folder and is added to the window as a second connection.
class PasteTest : public JobActionsWindowTest {
 protected:
  void SetUp() override {
    JobActionsWindowTest::SetUp();
    WriteJobFile("F/Inner", *MakeJob("Inner", Path("a").string(), Path("b").string()));
    WriteJobFile("Mover", *MakeJob("Mover", Path("c").string(), Path("d").string()));
    StartProtocolServer();
    // Inbox is created on disk before the remote server starts, so it is part of the tree that
    // server sends.
    fs::create_directories(Path("Remote/Inbox"));
    remote_ = std::make_unique<SecondServer>(Path("Remote"), Path("remote-home"));
    // A zero port means the remote process did not come up, and setup stops here.
    ASSERT_NE(remote_->Port(), 0);
    OpenWindow();
    ConnectLocal();
    auto entry = std::make_unique<TConnectionEntry>();
    entry->DisplayName = "Remote";
    entry->Address = "127.0.0.1";
    entry->Port = remote_->Port();
    // AddConnection returns a reference to the entry the model keeps; other_ points into the model
    // and does not own the entry.
    other_ = &Window().Model().AddConnection(std::move(entry));
    other_->Connect();
    // Waiting for the remote tree means Find on other_ can resolve paths as soon as setup returns.
    ASSERT_TRUE(WaitGui([&] { return other_->TreeReceived(); }));
  }
  void TearDown() override {
    // The window and its connections are torn down by the base first; the remote process is
    // stopped after that.
    JobActionsWindowTest::TearDown();
    remote_.reset();
  }
  // Copy or cut `source` of the local server, paste it into `target` of the remote one.
  void Move(const char* command, const std::string& source, const std::string& target) {
    Select({Find(Local(), source)});
    Trigger(command);
    Select({Find(*other_, target)});
    Trigger("Paste");
  }

  std::unique_ptr<SecondServer> remote_;
  TConnectionEntry* other_ = nullptr;
};

TEST_F(PasteTest, CopiesPasteTwiceAndAMoveLeavesItsServerOnceArrived) {
  // The folder is copied with its contents, so the wait is for the nested job, not only for the
  // folder.
  Move("Copy", "\\F", "\\Inbox");
  ASSERT_TRUE(WaitGui([&] { return Find(*other_, "\\Inbox\\F\\Inner") != nullptr; }));
  // A copy stays in the clipboard.
  Select({Find(*other_, "\\Inbox")});
  // The same clipboard is pasted again into the same folder; the name clashes, and the second copy
  // arrives as "F (2)".
  Trigger("Paste");
  ASSERT_TRUE(WaitGui([&] { return Find(*other_, "\\Inbox\\F (2)\\Inner") != nullptr; }));
  EXPECT_NE(Find(Local(), "\\F"), nullptr);

  Select({Find(Local(), "\\Mover")});
  Trigger("Cut");
  // Cut marks the item in the clipboard without removing it yet.
  EXPECT_TRUE(Window().Clipboard().IsCutItem(Context().Connections, Find(Local(), "\\Mover")));
  // Ghosted: the row is drawn in the disabled text colour.
  EXPECT_TRUE(Window()
                  .Model()
                  .data(Window().Model().IndexOf(Find(Local(), "\\Mover")), Qt::ForegroundRole)
                  .isValid());
  // The uncut folder has no foreground value, so the ghosting applies only to the cut row.
  EXPECT_FALSE(
      Window().Model().data(Window().Model().IndexOf(Find(Local(), "\\F")), Qt::ForegroundRole).isValid());
  // The target is the remote root, "\\".
  Select({Find(*other_, "\\")});
  Trigger("Paste");
  // The local job disappears once the move has completed; the checks that follow show that the
  // file now lives only under Remote.
  ASSERT_TRUE(WaitGui([&] { return Find(Local(), "\\Mover") == nullptr; }));
  EXPECT_NE(Find(*other_, "\\Mover"), nullptr);
  EXPECT_TRUE(fs::exists(Path("Remote/Mover.pvj")));
  EXPECT_FALSE(fs::exists(JobsFolder() + "/Mover.pvj"));
  // A cut pastes once.
  EXPECT_FALSE(Window().Clipboard().HasContent);
  EXPECT_FALSE(Window().Action("Paste")->isEnabled());
}

TEST_F(PasteTest, AMoveTheTargetDoesNotTakeLeavesTheSourceAndSaysSo) {
  enum class Loss { FolderDeleted, ServerKilled };
  // FolderDeleted runs first, because the ServerKilled round leaves no remote server behind.
  for (Loss loss : {Loss::FolderDeleted, Loss::ServerKilled}) {
    Select({Find(Local(), "\\Mover")});
    Trigger("Cut");
    // In the FolderDeleted round the paste goes into Inbox, the folder that is about to be
    // deleted; otherwise it goes into the remote root.
    Select({Find(*other_, loss == Loss::FolderDeleted ? "\\Inbox" : "\\")});
    // Paste is still offered because this window has not yet heard of the coming loss.
    ASSERT_TRUE(Window().Action("Paste")->isEnabled());
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    if (loss == Loss::FolderDeleted) {
      // Another administrator deletes the target folder just before the
      // paste (this window hears of it only after): the server refuses a
      // job for a folder it does not have.
      TServerConnection other;
      other.Connect("127.0.0.1", static_cast<std::uint16_t>(remote_->Port()));
      ASSERT_TRUE(other.WaitFor([&] { return other.TreeReceived(); }, kGuiWaitMs));
      other.SendCommand("Delete", "\\Inbox");
      const std::uint64_t ticket = other.SendBarrier();
      // The barrier guarantees that the remote server has processed the delete before this window
      // pastes.
      ASSERT_TRUE(other.WaitFor([&] { return other.BarrierPassed(ticket); }, kGuiWaitMs));
      other.Close();
      Trigger("Paste");
    } else {
      // The server stops answering as the job is sent, then dies.
      remote_->Signal(SIGSTOP);
      Trigger("Paste");
      remote_->Signal(SIGKILL);
    }
    // The failure box comes later, from the event loop, so it is waited for instead of checked at
    // once.
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); }));
    EXPECT_EQ(answerer.Texts()[0], "Could not move \"Mover\"; it was left where it was.");
    // The job is still in the local mirror and on disk, which is what lets the next round cut the
    // same job again.
    EXPECT_NE(Find(Local(), "\\Mover"), nullptr);
    EXPECT_TRUE(fs::exists(JobsFolder() + "/Mover.pvj"));
  }
}

TEST_F(JobActionsWindowTest, RemoveConnectionAsksAndNeverRemovesTheLocalOne) {
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  for (const char* name : {"Gone", "Kept"}) {
    auto entry = std::make_unique<TConnectionEntry>();
    entry->DisplayName = name;
    // These entries are only added to the model and never connected; removal works without a live
    // server.
    entry->Address = "10.0.0.1";
    Window().Model().AddConnection(std::move(entry));
  }
  // A selection that mixes the local connection's root with another root does not offer Remove
  // Connection.
  Select({&Context().Connections.FindByName("Gone")->Root(), &Local().Root()});
  EXPECT_FALSE(Window().Action("RemoveConnection")->isEnabled());
  for (const int answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
    Select({&Context().Connections.FindByName("Gone")->Root()});
    ModalAnswerer answerer;
    answerer.ExpectBox(answer);
    Trigger("RemoveConnection");
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts()[0],
              "Do you really want to remove the connection(s) for the selected item(s)?");
  }
  EXPECT_EQ(Context().Connections.FindByName("Gone"), nullptr);
  // Two are left: the local connection and "Kept".
  EXPECT_EQ(Context().Connections.Count(), 2);
  // The stored list lost it too.
  TConnectionManager stored;
  // A fresh manager loaded from storage shows that the removal was saved, not only applied in
  // memory.
  stored.Load();
  EXPECT_EQ(stored.FindByName("Gone"), nullptr);
  EXPECT_NE(stored.FindByName("Kept"), nullptr);
}

TEST_F(JobActionsWindowTest, ExportWritesTheJobWithItsScheduleOff) {
  auto daily = MakeJob("Daily", Path("a").string(), Path("b").string());
  // The schedule is on in the server's copy, so the exported file showing it off proves that the
  // export turns it off.
  daily->Schedule->Enabled = true;
  WriteJobFile("Daily", *daily);
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  fs::create_directories(Path("out"));
  const std::string file = Path("out/Daily.pvj").string();

  struct Case {
    const char* Label;
    bool Exists;
    int Answer;    // to the overwrite question; 0: no question
    bool Written;  // the new job is in the file afterwards
  };
  // The four cases cover no existing file and each answer to the overwrite question; only a new
  // file and Yes write the job.
  const Case cases[] = {
      {"new file", false, 0, true},
      {"exists, No", true, QMessageBox::No, false},
      {"exists, Cancel", true, QMessageBox::Cancel, false},
      {"exists, Yes", true, QMessageBox::Yes, true},
  };
  for (const Case& c : cases) {
    // Each case starts without the file; the "old" content written for existing files is not a
    // job, so a successful load afterwards means the export replaced it.
    fs::remove(file);
    if (c.Exists) WriteFile("out/Daily.pvj", "old");
    Select({Job("\\Daily")});
    ModalAnswerer answerer;
    // The save dialog is answered by checking its default suffix, choosing the file and accepting;
    // the dialog is shown before any overwrite box.
    answerer.Expect([&](QWidget& modal) {
      auto& dialog = static_cast<QFileDialog&>(modal);
      EXPECT_EQ(dialog.defaultSuffix(), "pvj");
      dialog.selectFile(QString::fromStdString(file));
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    // The overwrite box is expected only when the file already exists, so the answerer fails if
    // one comes up for a new file.
    if (c.Answer != 0) answerer.ExpectBox(c.Answer);
    Trigger("Export");
    ASSERT_TRUE(answerer.AllAnswered()) << c.Label;
    if (c.Answer != 0) {
      // The question names the full path chosen in the dialog.
      EXPECT_EQ(answerer.Texts().back(),
                QString("Job file already exists: %1.\nOverwrite it?").arg(file.c_str()));
    }
    TJob loaded;
    // The load fails for No and Cancel because the file still holds "old".
    EXPECT_EQ(TXmlHandler::LoadJobFromFile(loaded, file), c.Written) << c.Label;
    if (c.Written) {
      EXPECT_EQ(loaded.Name, "Daily");
      EXPECT_FALSE(loaded.Schedule->Enabled) << c.Label;
    }
  }

  // A place no file can be written to (its "folder" is a file): an error
  // box, and the export stops.
  WriteFile("plain", "x");
  // The dialog gets a path whose parent "plain" is a regular file, so the write itself fails.
  Select({Job("\\Daily")});
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    static_cast<QFileDialog&>(modal).selectFile(QString::fromStdString(Path("plain/Daily.pvj").string()));
    QMetaObject::invokeMethod(&modal, "accept");
  });
  answerer.ExpectBox(QMessageBox::Ok);
  Trigger("Export");
  ASSERT_TRUE(answerer.AllAnswered());
  // Only the start of the message is fixed; the rest is printed when the check fails.
  EXPECT_TRUE(answerer.Texts().back().startsWith("Could not write the job file: "))
      << answerer.Texts().back().toStdString();
}

TEST_F(JobActionsWindowTest, NewFolderIsAddedByTheServerThenOpenForRenaming) {
  WriteJobFile("F/J1", *MakeJob("J1", Path("a").string(), Path("b").string()));
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  Select({Job("\\F\\J1")});
  // NewFolder is not offered while a job is selected; it is tried on a folder next.
  EXPECT_FALSE(Window().Action("NewFolder")->isEnabled());
  Select({Find(Local(), "\\F")});
  Trigger("NewFolder");
  // The server creates the folder under the selected folder, both in its tree and on disk as a
  // real directory.
  ASSERT_TRUE(WaitGui([&] { return Find(Local(), "\\F\\New Folder") != nullptr; }));
  EXPECT_TRUE(fs::is_directory(JobsFolder() + "/F/New Folder"));
  // The new folder becomes the selection once the server has added it.
  ASSERT_TRUE(WaitGui([&] { return Window().SelectedItem() == Find(Local(), "\\F\\New Folder"); }));
  // Its name is open for editing once the request has run.
  ASSERT_TRUE(WaitGui([&] {
    // The inline rename editor is a visible QLineEdit in the view's viewport that holds the
    // folder's name.
    for (QLineEdit* editor : Window().Tree().viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible() && editor->text() == "New Folder") return true;
    return false;
  }));
}

TEST_F(JobActionsWindowTest, ImportSendsEveryJobReadAndNamesWhatWasLeftOut) {
  // The placeholder job gives the server a Target folder to import into.
  WriteJobFile("Target/Placeholder", *MakeJob("Placeholder", Path("a").string(), Path("b").string()));
  StartProtocolServer();
  OpenWindow();
  ConnectLocal();
  fs::create_directories(Path("in"));
  for (const char* name : {"One", "Two"}) {
    auto job = MakeJob(name, Path("s").string(), Path("t").string());
    job->Schedule->Enabled = true;
    // The jobs are saved with their schedule on, to show that the import turns it off.
    ASSERT_TRUE(TXmlHandler::SaveJobToFile(*job, Path(std::string("in/") + name + ".pvj").string()));
  }
  // The ini-style file holds two job sections, which must arrive as Nightly and Weekly, and a
  // Settings section whose JobName must not become a job.
  WriteFile("in/old.pvx",
            "[Job1]\r\nJobName=Nightly\r\nSrcDir1=/a\r\nDestDir1=/b\r\n"
            "[Job2]\r\nJobName=Weekly\r\nSrcDir1=/c\r\nDestDir1=/d\r\n"
            "[Settings]\r\nJobName=NotAJob\r\n");
  // The XML is cut short, so this file fails to load and is named in the report.
  WriteFile("in/broken.pvj", "<Job Name=\"Broken\">");
  // The focused job's folder is the target.
  Select({Job("\\Target\\Placeholder")});
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    dialog.setDirectory(QString::fromStdString(Path("in").string()));
    // Several files are typed into the dialog's name field, each one quoted and separated by a
    // space.
    dialog.findChild<QLineEdit*>()->setText("\"One.pvj\" \"Two.pvj\" \"old.pvx\" \"broken.pvj\"");
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  // The one box expected is the report of what was left out.
  answerer.ExpectBox(QMessageBox::Ok);
  Trigger("Import");
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_TRUE(answerer.Texts().back().startsWith("These files or jobs were not imported:\n"));
  EXPECT_TRUE(answerer.Texts().back().contains("broken.pvj")) << answerer.Texts().back().toStdString();
  // Each imported job is waited for separately, because they arrive from the server one by one.
  for (const char* path : {"\\Target\\One", "\\Target\\Two", "\\Target\\Nightly", "\\Target\\Weekly"})
    ASSERT_TRUE(WaitGui([&] { return Job(path) != nullptr; })) << path;
  // Imported jobs come in with their schedule off.
  EXPECT_FALSE(Job("\\Target\\One")->Schedule->Enabled);
  // Neither the Settings section nor the broken file produced a job.
  EXPECT_EQ(Find(Local(), "\\Target\\NotAJob"), nullptr);
  EXPECT_EQ(Find(Local(), "\\Target\\Broken"), nullptr);
}

}  // namespace
}  // namespace palvero::test
