// The command-line items: how a job reference names a connection and a
// path, and how the items move from connecting to done against a scripted
// server - one that runs what it is asked to, and one that ignores it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clientcore/ClientTestUtil.h"
#include "clientcore/CmdLineArgs.h"
#include "clientcore/CmdLineManager.h"
#include "clientcore/ConnectionManager.h"
#include "model/Option.h"
#include "platform/Settings.h"
#include "support/FakeServer.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

class CmdLineManagerTest : public test::Sandbox {
 protected:
  TConnectionEntry& Add(const std::string& name, const std::string& address, int port) {
    return test::AddEntry(connections_, name, address, port);
  }
  void TearDown() override {
    connections_.Clear();
    test::Sandbox::TearDown();
  }
  TConnectionManager connections_;
};

TEST(CmdLineArgsTest, SwitchesInAnyFormAndCaseReferencesAndUnknowns) {
  const TCmdLineArgs parsed = ParseCmdLine(
      {"-simulate", "/ALONE", "--Exit", "\\Backups\\Docs", "/Backups/Mail", "-x", "--stopp", "Plain"});
  EXPECT_TRUE(parsed.Simulate);
  EXPECT_TRUE(parsed.Alone);
  EXPECT_TRUE(parsed.Exit);
  EXPECT_FALSE(parsed.Stop);
  EXPECT_FALSE(parsed.Convert);
  EXPECT_FALSE(parsed.Background);
  EXPECT_EQ(parsed.Kind(), 3);  // "SimulateAlone"
  EXPECT_EQ(parsed.References, (std::vector<std::string>{"\\Backups\\Docs", "/Backups/Mail", "Plain"}));
  EXPECT_EQ(parsed.Unknown, (std::vector<std::string>{"-x", "--stopp"}));

  struct Case {
    std::vector<std::string> Args;
    int Kind;
  };
  const Case kinds[] = {{{}, 0}, {{"-Alone"}, 1}, {{"/simulate"}, 2}, {{"-Stop", "-Simulate", "-Alone"}, 4}};
  for (const Case& c : kinds) EXPECT_EQ(ParseCmdLine(c.Args).Kind(), c.Kind);
  EXPECT_TRUE(ParseCmdLine({"/Background", "-convert"}).Background);
  EXPECT_TRUE(ParseCmdLine({"/Background", "-convert"}).Convert);
  // The manual, for "--help" and "-h" only: "/help" is a job reference.
  EXPECT_TRUE(ParseCmdLine({"Docs", "--help"}).Help);
  EXPECT_TRUE(ParseCmdLine({"-h"}).Help);
  EXPECT_FALSE(ParseCmdLine({"/help"}).Help);
}

TEST_F(CmdLineManagerTest, ReferencesNameAConnectionAndAPath) {
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", 9123));
  Add("Local Jobs", "127.0.0.1", 9123);
  struct Case {
    const char* Text;
    const char* Connection;  // empty: the mark stays empty
    const char* Path;
  };
  const Case cases[] = {
      {"\\Backups\\Docs", "Local Jobs", "\\Backups\\Docs"},
      {"\\Backups\\", "Local Jobs", "\\Backups"},
      {"/Backups/Docs", "Local Jobs", "\\Backups\\Docs"},
      {"\\\\Office\\Backups\\Docs", "Office", "\\Backups\\Docs"},
      {"//Office/Docs/", "Office", "\\Docs"},
      {"\\\\Office", "", ""},
      {"\\\\\\Docs", "", ""},
  };
  TCmdLineManager manager;
  for (const Case& c : cases) manager.AddItem(connections_, c.Text, 0);
  ASSERT_EQ(manager.Items().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TJobItemMark& mark = manager.Items()[i].Mark;
    EXPECT_EQ(mark.ConnectionName(), cases[i].Connection) << cases[i].Text;
    EXPECT_EQ(mark.TreePath(), cases[i].Path) << cases[i].Text;
    EXPECT_EQ(manager.Items()[i].State, clsNew);
  }
  // Without a local connection a local reference names nothing.
  connections_.Clear();
  TCmdLineManager alone;
  alone.AddItem(connections_, "\\Docs", 0);
  EXPECT_TRUE(alone.Items()[0].Mark.Empty());
}

// The scripted server: "Idle" and "Other" can run, "Busy" runs. When it
// obeys, a run of Idle shows it running until the barrier after the command
// has been answered, then normal again.
void Serve(test::FakeServer& self, TConnection& connection, bool obey) {
  self.GreetAndList(connection, test::FakeServer::JobElement("Idle") + test::FakeServer::JobElement("Other") +
                                    test::FakeServer::JobElement("Busy", "Running"));
  bool ran = false;
  while (std::optional<std::string> line = self.ReadLine(connection)) {
    if (*line == "Run \\Idle" && obey) {
      connection.WriteMessage("JobChange", "\\Idle", test::FakeServer::JobDocument("Idle", "Running"));
      ran = true;
    } else if (*line == "Stop \\Busy" && obey) {
      connection.WriteMessage("JobChange", "\\Busy", test::FakeServer::JobDocument("Busy", "Normal"));
    } else if (*line == "Barrier") {
      connection.WriteLine("Unknown", "Command");
      if (ran)
        connection.WriteMessage("JobChange", "\\Idle", test::FakeServer::JobDocument("Idle", "Normal"));
      ran = false;
    } else if (*line == "Quit") {
      return;
    }
  }
}

TEST_F(CmdLineManagerTest, ItemsConnectRunFollowAndEnd) {
  for (const bool obey : {true, false}) {
    test::FakeServer server(
        [obey](test::FakeServer& self, TConnection& connection) { Serve(self, connection, obey); });
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", server.Port()));
    TConnectionEntry& local = Add("Local Jobs", "127.0.0.1", server.Port());
    TCmdLineManager manager;
    std::vector<std::string> started;
    manager.OnStarted = [&](const TJobItem& item) { started.push_back(item.GetTreePath()); };
    manager.AddItem(connections_, "\\Idle", 0);
    manager.AddItem(connections_, "\\Busy", kCmdLineStop);
    manager.AddItem(connections_, "\\Busy", 0);   // cannot run: done, nothing sent
    manager.AddItem(connections_, "\\Other", 3);  // "SimulateAlone"
    manager.AddItem(connections_, "\\Missing", 0);
    manager.AddItem(connections_, "\\\\Nobody\\Job", 0);
    manager.ExitWhenDone = true;

    EXPECT_FALSE(manager.ProcessItems(connections_));
    // The unknown connection failed at once; the rest wait for the server.
    ASSERT_EQ(manager.Items().size(), 5u);
    for (const TCmdLineItemMark& item : manager.Items()) EXPECT_EQ(item.State, clsConnecting);
    // Each unit of the connection is a trigger, as each notification is in
    // the window; no dispatcher, so they run on the reader thread.
    ASSERT_TRUE(
        local.Client().WaitFor([&] { return manager.ProcessItems(connections_); }, test::FakeServer::kWaitMs))
        << "items left: " << manager.Items().size();
    EXPECT_EQ(started, (std::vector<std::string>{"\\Idle", "\\Other"})) << obey;
    connections_.Clear();
    server.Join();
    std::vector<std::string> commands;
    for (const std::string& line : server.Received())
      if (line != "List \\" && line != "Barrier" && line != "Quit") commands.push_back(line);
    EXPECT_EQ(commands, (std::vector<std::string>{"Run \\Idle", "Stop \\Busy", "SimulateAlone \\Other"}))
        << obey;
  }
}

}  // namespace
}  // namespace palvero
