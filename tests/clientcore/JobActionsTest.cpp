// The job actions over a small fixture: a connected server A (the local
// one) holding folder F with job J1, folder H, a running job R and a job D
// with its schedule off, and a disconnected server B. Which actions a
// selection allows, what they send, the clipboard's paste test, and the
// move that deletes its source only once the target holds the copy.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clientcore/ClientTestUtil.h"
#include "clientcore/ConnectionManager.h"
#include "clientcore/CopyManager.h"
#include "clientcore/JobActions.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "platform/Settings.h"
#include "support/FakeServer.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using K = TJobActionKind;

const char* const kNames[] = {"Run",      "Simulate",         "AutoRun", "Export",    "Pause",
                              "Stop",     "PauseAll",         "StopAll", "Enable",    "Disable",
                              "Postpone", "BringForward",     "Delete",  "Copy",      "Cut",
                              "Paste",    "RemoveConnection", "Connect", "Disconnect"};

std::string FixtureTree() {
  return "<Location Name=\"F\"><Job Name=\"J1\" Status=\"Normal\"><Schedule Enabled=\"1\"/></Job></Location>"
         "<Location Name=\"H\"/>"
         "<Job Name=\"R\" Status=\"Running\"><Schedule Enabled=\"1\"/></Job>"
         "<Job Name=\"D\" Status=\"Normal\"><Schedule Enabled=\"0\"/></Job>";
}

class JobActionsTest : public test::Sandbox {
 protected:
  void SetUp() override {
    test::Sandbox::SetUp();
    server_ = std::make_unique<test::FakeServer>([](test::FakeServer& self, TConnection& connection) {
      self.GreetAndList(connection, FixtureTree());
      self.ReadToEnd(connection);
    });
    // A is the local connection: loopback on the local server's port.
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", server_->Port()));
    a_ = &Add("A", "127.0.0.1", server_->Port());
    ASSERT_TRUE(a_->Connect());
    ASSERT_TRUE(a_->Client().WaitFor([&] { return a_->TreeReceived(); }, test::FakeServer::kWaitMs));
    b_ = &Add("B", "10.0.0.1", 4000);
    ASSERT_TRUE(
        b_->Client()
            .Mirror()
            .Apply(TTreeEvent::FolderChange, "\\",
                   test::FakeServer::RootDocument("<Location Name=\"G\"><Job Name=\"K\"/></Location>"))
            .Applied);
  }
  void TearDown() override {
    connections_.Clear();
    server_.reset();
    test::Sandbox::TearDown();
  }
  TConnectionEntry& Add(const std::string& name, const std::string& address, int port) {
    return test::AddEntry(connections_, name, address, port);
  }
  // "A:\F\J1" names an item, "A:" a connection's node.
  TJobItem* Item(const std::string& reference) const {
    const auto colon = reference.find(':');
    TConnectionEntry* entry = connections_.FindByName(reference.substr(0, colon));
    const std::string path = reference.substr(colon + 1);
    return path.empty() ? &entry->Root() : entry->Client().Mirror().Find(path);
  }
  TActionTree Tree(const std::vector<std::string>& selected) {
    TActionTree tree(connections_, clipboard_);
    for (const std::string& reference : selected) tree.Selected.push_back(Item(reference));
    if (tree.Selected.size() == 1) tree.Single = tree.Selected[0];
    return tree;
  }
  // The command lines the server received (payloads left out), once the
  // client has said goodbye.
  std::vector<std::string> SentToA() {
    connections_.Clear();
    server_->Join();
    std::vector<std::string> lines;
    for (const std::string& line : server_->Received()) {
      const bool command = !line.empty() && line[0] >= 'A' && line[0] <= 'Z';
      if (command && line != "List \\" && line != "Quit") lines.push_back(line);
    }
    return lines;
  }

  std::unique_ptr<test::FakeServer> server_;
  TConnectionManager connections_;
  TCopyManager clipboard_;
  TConnectionEntry* a_ = nullptr;
  TConnectionEntry* b_ = nullptr;
};

TEST_F(JobActionsTest, SelectionListsKeepTreeOrder) {
  const auto lock = a_->Client().Lock();
  const TActionTree tree = Tree({"A:\\F", "A:\\F\\J1", "A:\\R", "B:\\G\\K", "B:"});
  const std::vector<TJobItem*> top = TopLevelSelected(tree.Selected);
  EXPECT_EQ(top, (std::vector<TJobItem*>{Item("A:\\F"), Item("A:\\R"), Item("B:")}));
  EXPECT_EQ(ChildSelected(tree.Selected), (std::vector<TJobItem*>{Item("A:\\F\\J1"), Item("B:\\G\\K")}));
  EXPECT_EQ(DistinctConnections(connections_, tree.Selected), (std::vector<TConnectionEntry*>{a_, b_}));
}

TEST_F(JobActionsTest, AvailabilityBySelection) {
  struct Case {
    std::vector<std::string> Selected;
    std::set<std::string> Available;
  };
  // Pause All and Stop All look at every server: R runs on A.
  const Case cases[] = {
      {{}, {"PauseAll", "StopAll"}},
      // A folder with a job inside: the job runs, the folder is what goes.
      {{"A:\\F", "A:\\F\\J1"},
       {"Run", "Simulate", "AutoRun", "Export", "Disable", "Postpone", "BringForward", "Delete", "Copy",
        "Cut", "Disconnect", "PauseAll", "StopAll"}},
      {{"A:\\R"},
       {"Export", "Pause", "Stop", "Disable", "Postpone", "BringForward", "Copy", "Disconnect", "PauseAll",
        "StopAll"}},
      {{"A:\\D"},
       {"Run", "Simulate", "Export", "Enable", "Delete", "Copy", "Cut", "Disconnect", "PauseAll", "StopAll"}},
      // A connection answers for its tree but is never deleted, copied or
      // cut, and the local one is never removed.
      {{"A:"},
       {"Pause", "Stop", "Enable", "Disable", "Postpone", "BringForward", "Disconnect", "PauseAll",
        "StopAll"}},
      {{"B:"}, {"Enable", "RemoveConnection", "Connect", "PauseAll", "StopAll"}},
      {{"B:\\G\\K"},
       {"Run", "Simulate", "Export", "Enable", "Delete", "Copy", "Cut", "RemoveConnection", "Connect",
        "PauseAll", "StopAll"}},
      {{"A:\\D", "B:"},
       {"Run", "Simulate", "Export", "Enable", "Connect", "Disconnect", "PauseAll", "StopAll"}},
  };
  const auto lock = a_->Client().Lock();
  for (const Case& c : cases) {
    const TActionTree tree = Tree(c.Selected);
    std::set<std::string> available;
    for (int kind = 0; kind <= static_cast<int>(K::Disconnect); ++kind)
      if (JobAction(static_cast<K>(kind)).CanExecute(tree)) available.insert(kNames[kind]);
    std::string name;
    for (const std::string& reference : c.Selected) name += reference + " ";
    EXPECT_EQ(available, c.Available) << name;
  }
}

TEST_F(JobActionsTest, PasteTest) {
  struct Case {
    std::string Source;
    bool Cut;
    std::string Target;
    bool Allowed;
  };
  const Case cases[] = {
      {"A:\\F", false, "A:\\H", true},     {"A:\\F", false, "A:\\F", false},  // into itself
      {"A:\\F\\J1", false, "A:\\F", true},                                    // a copy into its own folder
      {"A:\\F\\J1", true, "A:\\F", false},                                    // a move there moves nothing
      {"A:\\F\\J1", true, "A:", true},     {"A:\\F", false, "A:\\F\\J1", false},  // a job holds nothing
      {"A:\\R", false, "A:\\H", true},     // a running job may be copied
      {"A:\\R", true, "A:\\H", false},     // but not moved
      {"A:\\F", false, "B:\\G", false},    // B is not connected
      {"B:\\G\\K", false, "A:\\H", true},  // across servers
      {"B:\\G\\K", true, "A:", true},
  };
  const auto lock = a_->Client().Lock();
  for (const Case& c : cases) {
    EXPECT_EQ(CanPasteInto(connections_, Item(c.Source), Item(c.Target), c.Cut), c.Allowed)
        << c.Source << (c.Cut ? " cut to " : " copied to ") << c.Target;
  }
  // The clipboard holds marks: one whose item has gone makes Paste unavailable.
  clipboard_.HasContent = true;
  clipboard_.Marks.emplace_back(connections_, Item("A:\\F"));
  TActionTree tree = Tree({"A:\\H"});
  EXPECT_TRUE(JobAction(K::Paste).CanExecute(tree));
  TJobItemMark gone = clipboard_.Marks.back();
  ASSERT_TRUE(a_->Client().Mirror().Apply(TTreeEvent::Delete, "\\F", "").Applied);
  EXPECT_FALSE(JobAction(K::Paste).CanExecute(tree));
  EXPECT_EQ(gone.GetItem(connections_), nullptr);
}

TEST_F(JobActionsTest, WhatTheActionsSend) {
  {
    const auto lock = a_->Client().Lock();
    TActionTree tree = Tree({"A:\\F", "A:\\F\\J1"});
    // One "Delete", for the folder; "Run" for the job only.
    EXPECT_TRUE(JobAction(K::Delete).Execute(tree));
    EXPECT_TRUE(JobAction(K::Run).Execute(tree));
    TActionTree server = Tree({"A:"});
    EXPECT_TRUE(JobAction(K::Postpone).Execute(server));
    TActionTree none = Tree({});
    EXPECT_TRUE(JobAction(K::StopAll).Execute(none));
    // A copy pasted sends the clone; the source stays.
    TActionTree copy = Tree({"A:\\D"});
    clipboard_.HasContent = true;
    EXPECT_TRUE(JobAction(K::Copy).Execute(copy));
    TActionTree paste = Tree({"A:\\H"});
    EXPECT_TRUE(JobAction(K::Paste).Execute(paste));
  }
  const std::vector<std::string> sent = SentToA();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "Delete \\F");
  EXPECT_EQ(sent[1], "Run \\F\\J1");
  EXPECT_EQ(sent[2], "Postpone \\");
  EXPECT_EQ(sent[3], "Stop \\");
  EXPECT_EQ(sent[4].rfind("AddJob \\H\\D", 0), 0u) << sent[4];
}

// Cut and paste across two servers: the target answers the "AddJob" (or
// not) and the barrier; only a move the target reported deletes its source.
enum class TargetDoes { Adds, AddsNumbered, AddsAnother, Refuses, Closes };

class MoveTest : public JobActionsTest, public ::testing::WithParamInterface<TargetDoes> {};

TEST_P(MoveTest, SourceGoesOnlyOnceTheTargetHoldsTheCopy) {
  const TargetDoes does = GetParam();
  test::FakeServer target([does](test::FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, "<Location Name=\"Inbox\"/>");
    if (!self.ReadUntil(connection, "Barrier") || does == TargetDoes::Closes) return;
    const char* added = does == TargetDoes::Adds           ? "D"
                        : does == TargetDoes::AddsNumbered ? "D (2)"
                        : does == TargetDoes::AddsAnother  ? "E"
                                                           : nullptr;
    if (added != nullptr)
      connection.WriteMessage("AddJob", std::string("\\Inbox\\") + added,
                              test::FakeServer::JobDocument(added));
    connection.WriteLine("Unknown", "Command");
    self.ReadToEnd(connection);
  });
  TConnectionEntry& c = Add("C", "127.0.0.1", target.Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.Client().WaitFor([&] { return c.TreeReceived(); }, test::FakeServer::kWaitMs));
  TMoveTracker moves(connections_);
  std::vector<std::string> failed;
  moves.OnFailed = [&](const std::string& name) { failed.push_back(name); };
  c.Client().AddListener(&moves);
  {
    const auto lockA = a_->Client().Lock();
    const auto lockC = c.Client().Lock();
    TActionTree cut = Tree({"A:\\D"});
    clipboard_.IsCut = true;
    clipboard_.HasContent = true;
    ASSERT_TRUE(JobAction(K::Cut).Execute(cut));
    EXPECT_TRUE(clipboard_.IsCutItem(connections_, Item("A:\\D")));
    EXPECT_FALSE(clipboard_.IsCutItem(connections_, Item("A:\\R")));
    TActionTree paste = Tree({"C:\\Inbox"});
    paste.Moves = &moves;
    ASSERT_TRUE(JobAction(K::Paste).Execute(paste));
  }
  // The tracker hears the target on the reader thread (no dispatcher here).
  ASSERT_TRUE(c.Client().WaitFor([&] { return !moves.Pending(); }, test::FakeServer::kWaitMs));
  const bool moved = does == TargetDoes::Adds || does == TargetDoes::AddsNumbered;
  EXPECT_EQ(failed, moved ? std::vector<std::string>{} : std::vector<std::string>{"D"});
  c.Client().RemoveListener(&moves);
  EXPECT_EQ(SentToA(), moved ? std::vector<std::string>{"Delete \\D"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Targets, MoveTest,
                         ::testing::Values(TargetDoes::Adds, TargetDoes::AddsNumbered,
                                           TargetDoes::AddsAnother, TargetDoes::Refuses, TargetDoes::Closes));

}  // namespace
}  // namespace palvero
