// How the window meets a connection's end and its refusals: the node's
// state and the exact box; the need-password dialog, one per server; and a
// connection lost while a dialog or box is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <chrono>
#include <future>

#include "client/ClientHarness.h"
#include "client/ConnectionDialog.h"
#include "client/JobTreeModel.h"
#include "support/FakeServer.h"

namespace palvero::test {
namespace {

class ConnectionEventsTest : public ClientTest {};

// Each case connects with the password "wrong" to a scripted fake server, or to a port where
// nothing listens. It expects one box with the given text, a disconnected entry, and
// "(Disconnected)" as the root row's suffix.
TEST_F(ConnectionEventsTest, RefusalsShowTheirBoxAndLeaveTheNodeDisconnected) {
  struct Case {
    const char* Label;
    FakeServer::Script Script;  // null: nothing listens
    const char* Box;
  };
  const std::vector<Case> cases = {
      {"nothing listening", nullptr, "Could not connect to the server: Local Jobs"},
      {"foreign greeting",
       [](FakeServer& server, TConnection& connection) {
         // A greeting the client does not recognise; the script then reads until the client
         // closes.
         connection.WriteLine("Welcome", "to Some Other Server");
         server.ReadToEnd(connection);
       },
       "Could not connect to the server: Local Jobs"},
      {"other version",
       [](FakeServer& server, TConnection& connection) {
         // The fake greets with "3.0.4" and the test expects the version-mismatch box.
         FakeServer::Greet(connection, "3.0.4", "Authenticated");
         server.ReadToEnd(connection);
       },
       "Could not connect to the server: Local Jobs. Version mismatch."},
      {"wrong password",
       [](FakeServer& server, TConnection& connection) {
         // The fake asks for a password; the client sends the entry's "wrong", and the fake
         // refuses it.
         FakeServer::Greet(connection, words::kProtocolVersion, words::kPassword);
         server.ReadUntil(connection, "Password wrong");
         connection.WriteLine("Unauthenticated");
         server.ReadToEnd(connection);
       },
       "Password incorrect for server: Local Jobs"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FakeServer> server;
    // A fresh fake per case; without a script the port comes from PortNobodyUses.
    if (c.Script) server = std::make_unique<FakeServer>(c.Script);
    UseLocalPort(server ? server->Port() : PortNobodyUses());
    OpenWindow();
    TConnectionEntry& local = *Context().Connections.FindLocal();
    local.Password = "wrong";
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    local.Connect();
    EXPECT_TRUE(WaitGui([&] {
      // Both must hold: the box has been answered, and the entry is back to Disconnected.
      return answerer.AllAnswered() && local.State() == TConnectionState::Disconnected;
    })) << c.Label;
    ASSERT_EQ(answerer.Texts().size(), 1u) << c.Label;
    EXPECT_EQ(answerer.Texts()[0], c.Box) << c.Label;
    // "\\" is the single-backslash path of the entry's own row.
    EXPECT_EQ(RowOf("\\").data(TJobTreeModel::NameSuffixRole).toString(), "(Disconnected)") << c.Label;
    // Closing the window ends the connection, which lets the script's ReadToEnd return before
    // Join.
    CloseWindow();
    if (server) server->Join();
  }
}

// A server that asks for a password, then reports what came.
FakeServer::Script AskingServer() {
  // Only "Password right" is accepted. The fake then waits for the root listing request and sends
  // a tree with one job, J. Any other line leaves it reading to the end. The first received line
  // is whatever the client sent after the password request.
  return [](FakeServer& server, TConnection& connection) {
    FakeServer::Greet(connection, words::kProtocolVersion, words::kPassword);
    const std::optional<std::string> line = server.ReadLine(connection);
    if (line && *line == "Password right") {
      connection.WriteLine("Authenticated");
      server.ReadUntil(connection, "List \\");
      connection.WriteMessage("FolderChange", "\\", FakeServer::RootDocument(FakeServer::JobElement("J")));
    }
    server.ReadToEnd(connection);
  };
}

// Checks that this is the need-password dialog with its name field locked, fills the password, and
// presses OK or Cancel.
void TypePassword(QWidget& modal, const char* password, bool ok) {
  auto& dialog = dynamic_cast<TConnectionDialog&>(modal);
  EXPECT_EQ(dialog.windowTitle(), "Need Password");
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  dialog.PasswordEdit()->setText(password);
  (ok ? dialog.OkButton() : dialog.CancelButton())->click();
}

// Cases: a right password gets a tree; an empty one is sent as the bare word "Password"; Cancel
// sends "Quit".
TEST_F(ConnectionEventsTest, NeedPasswordSendsWhatIsTypedOrClosesOnCancel) {
  struct Case {
    const char* Password;
    bool Ok;
    const char* SecondLine;  // what the server received after its request
    bool Tree;
  } cases[] = {
      {"right", true, "Password right", true},
      {"", true, "Password", false},  // an empty password is the word alone
      {"right", false, "Quit", false},
  };
  for (const Case& c : cases) {
    FakeServer server(AskingServer());
    UseLocalPort(server.Port());
    OpenWindow();
    TConnectionEntry& local = *Context().Connections.FindLocal();
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) { TypePassword(modal, c.Password, c.Ok); });
    local.Connect();
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); })) << c.Password;
    if (c.Tree) {
      EXPECT_TRUE(WaitGui([&] { return local.TreeReceived(); }));
    }
    CloseWindow();
    server.Join();
    // Read after Join, once the script has finished and every line is in.
    const std::vector<std::string> lines = server.Received();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.SecondLine);
  }
}

// Both servers ask at once. Each dialog is told apart by the connection name it shows, and each
// server must receive its own password. The second fake only reads, so its first line is the
// password it was given.
TEST_F(ConnectionEventsTest, TwoServersAskingAtOnceEachGetTheirOwnPassword) {
  FakeServer first(AskingServer());
  FakeServer second([](FakeServer& server, TConnection& connection) {
    FakeServer::Greet(connection, words::kProtocolVersion, words::kPassword);
    server.ReadToEnd(connection);
  });
  UseLocalPort(first.Port());
  OpenWindow();
  auto entry = std::make_unique<TConnectionEntry>();
  entry->DisplayName = "Second";
  entry->Address = "127.0.0.1";
  entry->Port = second.Port();
  TConnectionEntry& other = Window().Model().AddConnection(std::move(entry));
  TConnectionEntry& local = *Context().Connections.FindLocal();

  ModalAnswerer answerer;
  std::vector<std::string> asked;
  // One answer is queued twice; the two dialogs may open in either order, and the answer picks the
  // password by name.
  auto answer = [&](QWidget& modal) {
    auto& dialog = dynamic_cast<TConnectionDialog&>(modal);
    asked.push_back(dialog.NameEdit()->text().toStdString());
    TypePassword(modal, dialog.NameEdit()->text() == "Local Jobs" ? "right" : "second", true);
  };
  answerer.Expect(answer);
  answerer.Expect(answer);
  local.Connect();
  other.Connect();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered(); }));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(WaitGui([&] { return local.TreeReceived(); }));
  CloseWindow();
  first.Join();
  second.Join();
  EXPECT_EQ(first.Received()[0], "Password right");
  EXPECT_EQ(second.Received()[0], "Password second");
}

TEST_F(ConnectionEventsTest, ConnectionLostWhileItsDialogsAreOpen) {
  // The server asks, then goes away while the need-password dialog is open.
  std::promise<void> dialogOpen;
  // The fake greets and asks, then waits (bounded by kWaitMs) until the dialog is open. Returning
  // ends the connection while the dialog is still up.
  FakeServer server([&](FakeServer&, TConnection& connection) {
    FakeServer::Greet(connection, words::kProtocolVersion, words::kPassword);
    dialogOpen.get_future().wait_for(std::chrono::milliseconds(FakeServer::kWaitMs));
  });
  UseLocalPort(server.Port());
  OpenWindow();
  TConnectionEntry& local = *Context().Connections.FindLocal();
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    // Wait inside the dialog until the close has arrived, then confirm.
    dialogOpen.set_value();
    // A nested event loop inside the dialog runs until the client has seen the connection close.
    EXPECT_TRUE(WaitGui([&] { return local.State() == TConnectionState::Disconnected; }));
    auto& dialog = dynamic_cast<TConnectionDialog&>(modal);
    // After the close, the address is editable again, except on the local entry. The button reads
    // Connect again.
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled() || local.IsLocal());
    EXPECT_EQ(dialog.ConnectButton()->text(), "Co&nnect");
    TypePassword(modal, "late", true);
  });
  local.Connect();
  ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
  EXPECT_EQ(local.State(), TConnectionState::Disconnected);
  server.Join();
  // "late" was typed after the close, so no password line may reach the server.
  for (const std::string& line : server.Received())
    EXPECT_NE(line, "Password late") << "nothing sent on a gone connection";
}

// The server ends the connection while the delete question or the export's
// overwrite question is open. The answer finds nothing left to act on:
// nothing goes out (the server reads on to the end), an export writes no
// file from a tree that is gone, and the window goes on.
TEST_F(ConnectionEventsTest, ConnectionLostWhileAQuestionIsOpenActsOnNothing) {
  enum class Question { Delete, Export };
  for (const Question question : {Question::Delete, Question::Export}) {
    const bool exporting = question == Question::Export;
    std::promise<void> questionOpen;
    // The fake lists one job, Daily, and waits until the question is open. It then ends its
    // writes, while still reading, so anything the client sends afterwards is recorded.
    FakeServer server([&](FakeServer& fake, TConnection& connection) {
      fake.GreetAndList(connection, FakeServer::JobElement("Daily"));
      questionOpen.get_future().wait_for(std::chrono::milliseconds(FakeServer::kWaitMs));
      connection.EndWrites();
      fake.ReadToEnd(connection);
    });
    UseLocalPort(server.Port());
    OpenWindow();
    TConnectionEntry& local = ConnectLocal();
    ASSERT_TRUE(local.TreeReceived());
    Window().SelectOnly(local.Client().Mirror().Find("\\Daily"));
    const std::string file = Path("Daily.pvj").string();
    // A stale file at the export target, so any write by the export would show.
    WriteFile("Daily.pvj", "old");

    ModalAnswerer answerer;
    // Export first asks for a file: the stale file is chosen and the dialog accepted, so the
    // overwrite question comes next.
    if (exporting) {
      answerer.Expect([&](QWidget& modal) {
        static_cast<QFileDialog&>(modal).selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(&modal, "accept");
      });
    }
    answerer.Expect([&](QWidget& modal) {
      // The question waits until the end has arrived, then is answered yes.
      questionOpen.set_value();
      EXPECT_TRUE(WaitGui([&] { return local.State() == TConnectionState::Disconnected; }));
      auto& box = dynamic_cast<QMessageBox&>(modal);
      // Yes answers the export's overwrite question; Ok confirms the delete.
      box.button(exporting ? QMessageBox::Yes : QMessageBox::Ok)->click();
    });
    // After the yes, the export reports that the job is gone, in a box whose text is checked
    // below.
    if (exporting) answerer.ExpectBox(QMessageBox::Ok);
    Window().Action(exporting ? "Export" : "Delete")->trigger();
    ASSERT_TRUE(WaitGui([&] {
      // Done only when no modal is left open and the window has no pending requests.
      return answerer.AllAnswered() && QApplication::activeModalWidget() == nullptr &&
             Window().Requests().Empty();
    }));
    if (exporting) {
      ASSERT_EQ(answerer.Texts().size(), 1u);
      EXPECT_EQ(answerer.Texts()[0], "The job \"Daily\" is gone; it was not exported.");
    }
    // The stale file is untouched: nothing was exported from the vanished tree.
    EXPECT_EQ(ReadFile(file), "old");
    // The job's row went with the connection, so nothing stays selected.
    EXPECT_TRUE(Window().Tree().selectionModel()->selectedRows().isEmpty());
    CloseWindow();
    server.Join();
    for (const std::string& line : server.Received())
      EXPECT_EQ(line.rfind("Delete", 0), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace palvero::test
