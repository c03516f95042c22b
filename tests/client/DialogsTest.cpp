// The connection dialog's validation and enabled state, Add Connection and
// Properties on a connection, and the in-place rename of jobs, folders and
// connections.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/ConnectionDialog.h"
#include "client/JobSortProxy.h"
#include "client/JobTreeModel.h"
#include "model/JobLocation.h"
#include "platform/Settings.h"

namespace palvero::test {
namespace {

class DialogsTest : public ClientTest {
 protected:
  // The open name editor of the jobs tree.
  QLineEdit* Editor() {
    // Takes the first visible line edit among the tree viewport's children and returns null when
    // none is visible, so callers can tell whether a rename editor actually opened.
    for (QLineEdit* edit : Window().Tree().viewport()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  }
  // Adds a remote entry to the window's model and returns the model's own reference, so a test can
  // still change Address or Port on the stored entry afterwards.
  TConnectionEntry& AddRemote(const std::string& name) {
    auto entry = std::make_unique<TConnectionEntry>();
    entry->DisplayName = name;
    entry->Address = "10.0.0.9";
    return Window().Model().AddConnection(std::move(entry));
  }
};

// Each row runs a fresh dialog on an empty entry; worked: "  a/b  " is trimmed and its slash
// replaced, giving "a_b", and "x:y*z?" gives "x_y_z_". Names clash regardless of case, so "OFFICE"
// hits the "Office" added above, and "Local Jobs" clashes although this test never adds it.
TEST_F(DialogsTest, ValidationWarnsOrStoresTheCleanedValues) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  AddRemote("Office");
  struct Case {
    const char* Name;
    const char* Address;
    const char* Warning;  // empty: accepted
    const char* Stored;
  } cases[] = {
      {"  a/b  ", " host ", "", "a_b"},
      {"x:y*z?", "h", "", "x_y_z_"},
      {"   ", "h", "Connection name could not be empty", ""},
      {"Name", "   ", "Server or IP could not be empty", ""},
      {"OFFICE", "h", "Connection name already exists: OFFICE", ""},
      {"Local Jobs", "h", "Connection name already exists: Local Jobs", ""},
  };
  for (const Case& c : cases) {
    TConnectionEntry entry;
    TConnectionDialog dialog(Context().Connections, entry, false, &Window());
    dialog.NameEdit()->setText(c.Name);
    dialog.AddressEdit()->setText(c.Address);
    // The same port is typed in every row, so an accepted row must store exactly 1234.
    dialog.PortEdit()->setValue(1234);
    dialog.PasswordEdit()->setText(" pw ");
    // Shown without modality, so that the only modal window is the warning.
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    // A new answerer per row: a row with a warning expects exactly one box, answered with Ok, and
    // a row without one expects no box.
    ModalAnswerer answerer;
    if (*c.Warning != '\0') answerer.ExpectBox(QMessageBox::Ok);
    // The checks follow the click directly, so validation and any warning box run before click()
    // returns.
    dialog.OkButton()->click();
    if (*c.Warning == '\0') {
      EXPECT_EQ(dialog.result(), TConnectionDialog::kOk) << c.Name;
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(entry.DisplayName, c.Stored);
      // The address is stored trimmed, for example " host " becomes "host", while the password is
      // not.
      EXPECT_EQ(entry.Address, QString(c.Address).trimmed().toStdString());
      EXPECT_EQ(entry.Port, 1234);
      EXPECT_EQ(entry.Password, " pw ") << "the password is kept as typed";
    } else {
      EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
      ASSERT_EQ(answerer.Texts().size(), 1u) << c.Name;
      EXPECT_EQ(answerer.Texts()[0], c.Warning);
      EXPECT_TRUE(entry.DisplayName.empty()) << "nothing applied before validation passed";
    }
  }
}

// The clash check skips the entry being edited, so "Office" may become "OFFICE" even though the
// same text is refused for a new entry above.
TEST_F(DialogsTest, KeepingItsOwnNameInOtherCaseIsAccepted) {
  UseLocalPort(PortNobodyUses());
  OpenWindow();
  TConnectionEntry& office = AddRemote("Office");
  TConnectionDialog dialog(Context().Connections, office, false, &Window());
  dialog.NameEdit()->setText("OFFICE");
  // exec() blocks in its own event loop, so the click is queued with a zero timer to fire inside
  // that loop.
  QTimer::singleShot(0, dialog.OkButton(), &QPushButton::click);
  dialog.exec();
  EXPECT_EQ(dialog.result(), TConnectionDialog::kOk);
  EXPECT_EQ(office.DisplayName, "OFFICE");
}

TEST_F(DialogsTest, EnabledStateFollowsTheConnection) {
  StartProtocolServer();
  OpenWindow();
  // Dereferenced without a check, because the local entry is expected to exist once the window is
  // open.
  TConnectionEntry& local = *Context().Connections.FindLocal();
  TConnectionDialog localDialog(Context().Connections, local, false, &Window());
  EXPECT_FALSE(localDialog.AddressEdit()->isEnabled()) << "local: address fixed";
  EXPECT_FALSE(localDialog.PortEdit()->isEnabled());
  EXPECT_TRUE(localDialog.PasswordEdit()->isEnabled()) << "a local server of another user asks too";
  // The port box covers the full 16-bit range.
  EXPECT_EQ(localDialog.PortEdit()->maximum(), 65535);
  EXPECT_EQ(localDialog.PortEdit()->minimum(), 0);

  // A remote entry pointed at the test server: connected, its address is
  // fixed and Connect disconnects, leaving the dialog open.
  TConnectionEntry& remote = AddRemote("Remote");
  remote.Address = "127.0.0.1";
  remote.Port = Port();
  // The local server's port moves away, so this entry is not the local one.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", Port() == 1 ? 2 : 1));
  ASSERT_FALSE(remote.IsLocal());
  remote.Connect();
  // WaitGui keeps events flowing until the server's tree has arrived, which is when the entry
  // counts as connected.
  ASSERT_TRUE(WaitGui([&] { return remote.TreeReceived(); }));
  TConnectionDialog dialog(Context().Connections, remote, false, &Window());
  EXPECT_FALSE(dialog.AddressEdit()->isEnabled());
  EXPECT_EQ(dialog.ConnectButton()->text(), "Disco&nnect");
  dialog.show();
  dialog.ConnectButton()->click();
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
  // The disconnect completes asynchronously, so the test waits for the state before looking at the
  // dialog again.
  ASSERT_TRUE(WaitGui([&] { return remote.State() == TConnectionState::Disconnected; }));
  // Called explicitly, so the checks below do not depend on whether the dialog reacts to the state
  // change by itself.
  dialog.UpdateEnabledState();
  EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
  EXPECT_EQ(dialog.ConnectButton()->text(), "Co&nnect");
  // reject() closes the dialog with the kCancel result whatever state the connection is in.
  dialog.reject();
  EXPECT_EQ(dialog.result(), TConnectionDialog::kCancel);
}

// The rows share one window and their counts add up: one connection at the start, 2 after OK, 3
// after Connect, and still 3 after Cancel.
TEST_F(DialogsTest, AddConnectionWithOkConnectAndCancel) {
  StartProtocolServer();
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", Port() == 1 ? 2 : 1));
  OpenWindow();
  struct Case {
    const char* Button;
    int Count;  // connections afterwards
    bool Connects;
  } cases[] = {{"ok", 2, false}, {"connect", 3, true}, {"cancel", 3, false}};
  // n gives each row its own name, "Server 1" to "Server 3", so each row finds only its own entry.
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      // dynamic_cast on a reference throws if the modal window is some other dialog, which fails
      // the test.
      auto& dialog = dynamic_cast<TConnectionDialog&>(modal);
      EXPECT_EQ(dialog.windowTitle(), "Connection Properties");
      dialog.NameEdit()->setText(QString("Server %1").arg(n));
      dialog.AddressEdit()->setText("127.0.0.1");
      dialog.PortEdit()->setValue(Port());
      const std::string button = c.Button;
      (button == "ok"        ? dialog.OkButton()
       : button == "connect" ? dialog.ConnectButton()
                             : dialog.CancelButton())
          ->click();
    });
    // trigger() returns only after the modal dialog was answered, which AllAnswered confirms right
    // away.
    Window().Action("AddConnection")->trigger();
    ASSERT_TRUE(answerer.AllAnswered()) << c.Button;
    EXPECT_EQ(Context().Connections.Count(), c.Count) << c.Button;
    EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyConnections, "Count", 0), c.Count) << "saved at once";
    // After Cancel no entry by this name may exist, so a null result is the expected outcome for
    // that row.
    TConnectionEntry* added = Context().Connections.FindByName(QString("Server %1").arg(n).toStdString());
    if (std::string(c.Button) == "cancel") {
      EXPECT_EQ(added, nullptr);
      continue;
    }
    ASSERT_NE(added, nullptr);
    // After OK or Connect the tree selection moves to the new connection's root item.
    EXPECT_EQ(Window().SelectedItem(), &added->Root()) << "the new connection is selected";
    if (c.Connects)
      EXPECT_TRUE(WaitGui([&] { return added->TreeReceived(); }));
    else
      EXPECT_EQ(added->State(), TConnectionState::Disconnected);
  }
}

// Renames a job, refuses two names, then renames a connection, each through the tree's in-place
// editor.
TEST_F(DialogsTest, InPlaceRenameCleansChecksAndLetsTheServerRename) {
  WriteJobFile("Job", *MakeJob("Job", Path("a").string(), Path("b").string()));
  WriteJobFile("Other", *MakeJob("Other", Path("c").string(), Path("d").string()));
  StartProtocolServer();
  OpenWindow();
  TConnectionEntry& local = ConnectLocal();
  // Selects the node at the given mirror path, opens the editor through the Rename action, types
  // the text and commits it with Return.
  auto renameTo = [&](const std::string& path, const QString& text) {
    Window().SelectOnly(local.Client().Mirror().Find(path));
    Window().Action("Rename")->trigger();
    QLineEdit* editor = Editor();
    EXPECT_NE(editor, nullptr) << "F2 opens the editor on the name";
    // On a missing editor the failure is already recorded, and the lambda stops there.
    if (editor == nullptr) return;
    // While the editor is open the window's Delete shortcut is cleared, so the Del key edits the
    // text.
    EXPECT_TRUE(Window().Action("Delete")->shortcut().isEmpty()) << "Delete belongs to the editor now";
    editor->setText(text);
    PressKey(*editor, Qt::Key_Return);
  };

  // Colon made "_" and renamed on disk by the server; the row follows its reply.
  renameTo("\\Job", "a:b");
  // The row changes only once the server has renamed the job, so the test waits for the new path
  // in the mirror.
  ASSERT_TRUE(WaitGui([&] { return local.Client().Mirror().Find("\\a_b") != nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(Path("Jobs/a_b.pvj")));
  EXPECT_FALSE(std::filesystem::exists(Path("Jobs/Job.pvj")));
  EXPECT_EQ(Window().Action("Delete")->shortcut(), QKeySequence("Del")) << "shortcuts back after editing";

  // "OTHER" clashes, regardless of case, with the job "Other" written at the start, and ".." is
  // not accepted as a name. In both cases the file on disk keeps its name.
  struct Refused {
    const char* Text;
    const char* Box;
  } refused[] = {
      {"OTHER", "A job named \"OTHER\" already exists"},
      {"..", "The name \"..\" cannot be used"},
  };
  for (const Refused& r : refused) {
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    renameTo("\\a_b", r.Text);
    // The refusal box comes from the server's reply, so the test waits until it has been answered.
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); })) << r.Text;
    // Indexing Texts() is valid only because the wait above saw the box answered.
    EXPECT_EQ(answerer.Texts()[0], r.Box);
    EXPECT_TRUE(std::filesystem::exists(Path("Jobs/a_b.pvj")));
  }

  // A connection renames itself and is saved.
  Window().SelectOnly(&local.Root());
  Window().Action("Rename")->trigger();
  QLineEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  editor->setText("Here");
  PressKey(*editor, Qt::Key_Return);
  // The editor commits from a queued call.
  EXPECT_TRUE(WaitGui([&] { return local.DisplayName == "Here"; }));
  // The new name is written under the entry's registry value at once, with no explicit save.
  EXPECT_EQ(RegReadText(TRegRoot::User, kRegKeyConnections, "Server1", ""), "Here");
}

}  // namespace
}  // namespace palvero::test
