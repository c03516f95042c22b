// The client's list of servers: the stored form and its first start, saved
// passwords, which entries count as local, the lookups over every mirror,
// item marks across tree reloads, and "Quit" reaching a server when entries
// go.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "clientcore/ConnectionManager.h"
#include "clientcore/JobItemMark.h"
#include "model/CommonFunc.h"
#include "model/Info.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "platform/SecretKeys.h"
#include "platform/Settings.h"
#include "support/FakeServer.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// Exercises the client's list of servers against a sandboxed settings store and scripted servers.
// The fixture writes the local server's mode and port into settings, adds entries straight through
// TConnectionManager::Add, and loads trees into an entry's mirror with a FolderChange event at the
// root, so lookups and marks can be tested without a network. Tests that need a live link start
// one FakeServer per entry, connect, wait on the client until the tree arrives, then end the
// entries and read what each server received. Stored values are checked by reading numbered names
// such as Server1 and Port1 under kKey.
constexpr std::string_view kKey = kRegKeyConnections;

// Wraps an inner fragment in the XML declaration and the versioned Palvero root element, the whole
// document that LoadTree hands to the mirror.
std::string Doc(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">" + inner + "</Palvero>\n";
}

class ConnectionManagerTest : public test::Sandbox {
 protected:
  // Writes both values the manager consults for the local server. An ASSERT_TRUE inside a void
  // helper only returns from the helper on failure, so the calling test goes on running.
  static void SetLocalServer(int mode, int port) {
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerMode", mode));
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", port));
  }
  // Builds an entry with only a name and an address, leaving every other field at the entry's
  // defaults, and hands ownership to the manager. The reference returned is whatever Add returns,
  // and the tests use it as the stored entry.
  static TConnectionEntry& AddEntry(TConnectionManager& manager, const std::string& name,
                                    const std::string& address = "10.0.0.1") {
    auto entry = std::make_unique<TConnectionEntry>();
    entry->DisplayName = name;
    entry->Address = address;
    return manager.Add(std::move(entry));
  }
  // Loads a tree into an entry's mirror as the server's "List" answer would.
  static void LoadTree(TConnectionEntry& entry, const std::string& inner) {
    // Applied is checked so that a tree the mirror rejects fails here rather than in a later
    // lookup. The fragment sits inside a location named root, replacing the whole tree under the
    // path \.
    ASSERT_TRUE(
        entry.Client()
            .Mirror()
            .Apply(TTreeEvent::FolderChange, "\\", Doc("<Location Name=\"root\">" + inner + "</Location>"))
            .Applied);
  }
};

TEST_F(ConnectionManagerTest, FirstStartAddsAndSavesLocalJobs) {
  struct Case {
    int Mode;
    bool Reconnect;
  } cases[] = {{smWithAdministrator, true}, {smDontRun, false}};
  for (const Case& c : cases) {
    // Without this, the second round would load the list the first round saved instead of creating
    // it afresh.
    RegDeleteKey(TRegRoot::User, kKey);
    SetLocalServer(c.Mode, 9911);
    TConnectionManager manager;
    manager.Load();
    ASSERT_EQ(manager.Count(), 1) << c.Mode;
    const TConnectionEntry& local = manager.At(0);
    EXPECT_EQ(local.DisplayName, "Local Jobs");
    EXPECT_EQ(local.Address, "127.0.0.1");
    EXPECT_EQ(local.Port, 9911);
    EXPECT_FALSE(local.SavePassword);
    EXPECT_EQ(local.Reconnect, c.Reconnect) << c.Mode;
    EXPECT_TRUE(local.IsLocal());
    EXPECT_EQ(manager.FindLocal(), &local);
    // Written at once.
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Count", 0), 1);
    // Stored values are numbered from 1, so the entry at index 0 is stored under Server1.
    EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Server1", ""), "Local Jobs");
    EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Address1", ""), "127.0.0.1");
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Port1", 0), 9911);
    // The default of -1 tells a missing value apart from a stored 0 in the smDontRun round.
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Reconnect1", -1), c.Reconnect ? 1 : 0);
    // SavePassword is off, so no password value is written at all.
    EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "Password1"));
  }
}

TEST_F(ConnectionManagerTest, SavedListRoundTripsWithAndWithoutPasswords) {
  struct Case {
    std::string Password;
    bool SavePassword;
    std::string LoadedPassword;
    bool LoadedSave;
  };
  // Each row gives the password, whether to save it, and what Load should return. The third row
  // shows that an empty password does not stay saved even when saving is asked for.
  const std::vector<Case> cases = {
      {"secret", true, "secret", true},
      {"secret", false, "", false},
      {"", true, "", false},
      // Equal to the key character for character: those positions scramble to
      // themselves and must still come back.
      {PasswordKey(), true, PasswordKey(), true},
      {"pässwörd ✓", true, "pässwörd ✓", true},
  };
  TConnectionManager manager;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TConnectionEntry& entry = AddEntry(manager, "Server " + std::to_string(i));
    // Ports from 1000 up and alternating Reconnect give each entry distinct values, so any mix-up
    // between entries shows after the reload.
    entry.Port = 1000 + static_cast<int>(i);
    entry.Password = cases[i].Password;
    entry.SavePassword = cases[i].SavePassword;
    entry.Reconnect = i % 2 == 0;
  }
  ASSERT_TRUE(manager.Save());
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Count", 0), static_cast<int>(cases.size()));
  // Password1 belongs to entry 0, whose password is saved. Its stored text must differ from the
  // plain password.
  EXPECT_NE(RegReadText(TRegRoot::User, kKey, "Password1", ""), "secret") << "never in the clear";
  // Entry 1 does not save its password, so nothing is stored under Password2.
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "Password2"));

  TConnectionManager loaded;
  loaded.Load();
  ASSERT_EQ(loaded.Count(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TConnectionEntry& entry = loaded.At(static_cast<int>(i));
    EXPECT_EQ(entry.DisplayName, "Server " + std::to_string(i));
    EXPECT_EQ(entry.Address, "10.0.0.1");
    EXPECT_EQ(entry.Port, 1000 + static_cast<int>(i));
    EXPECT_EQ(entry.Password, cases[i].LoadedPassword) << i;
    EXPECT_EQ(entry.SavePassword, cases[i].LoadedSave) << i;
    EXPECT_EQ(entry.Reconnect, i % 2 == 0);
  }

  // A shorter list leaves no values of the longer one behind.
  manager.Remove(4);
  // Index 4 goes first because removing index 0 first would shift the last entry down to index 3.
  manager.Remove(0);
  ASSERT_TRUE(manager.Save());
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Count", 0), 3);
  // The old entries 1 to 3 remain, so Server1 now holds the name "Server 1".
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Server1", ""), "Server 1");
  // Server4 and Password5 belonged to the five-entry list. They must be deleted, not left behind.
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "Server4"));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "Password5"));
}

TEST_F(ConnectionManagerTest, MissingValuesKeepTheDefaults) {
  SetLocalServer(smWithAdministrator, 9922);
  // Count claims two entries, but only some values of each are present.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "Count", 2));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Server1", "Only a name"));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Address2", "host.example"));
  // Not a scrambled password (it holds no valid text): no password.
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Password2", ""));
  TConnectionManager manager;
  manager.Load();
  ASSERT_EQ(manager.Count(), 2);
  EXPECT_EQ(manager.At(0).DisplayName, "Only a name");
  EXPECT_EQ(manager.At(0).Address, "");
  // With no stored port, the entry takes the local server's configured port, 9922 here.
  EXPECT_EQ(manager.At(0).Port, 9922);
  EXPECT_FALSE(manager.At(0).Reconnect);
  EXPECT_EQ(manager.At(1).Address, "host.example");
  EXPECT_FALSE(manager.At(1).SavePassword);
}

TEST_F(ConnectionManagerTest, LocalMeansLoopbackOnTheLocalServersPortNow) {
  SetLocalServer(smWithAdministrator, 9736);
  struct Case {
    const char* Address;
    int Port;
    bool Local;
  } cases[] = {
      {"127.0.0.1", 9736, true},
      {"LOCALHOST", 9736, true},
      {"localhost", 9736, true},
      {"::1", 9736, true},
      {"::FFFF:127.0.0.1", 9736, true},
      {"127.0.0.1", 9737, false},
      {"127.0.0.2", 9736, false},
      {"10.0.0.1", 9736, false},
      {"", 9736, false},
      {"localhost.example", 9736, false},
  };
  for (const Case& c : cases) {
    TConnectionEntry entry;
    entry.Address = c.Address;
    entry.Port = c.Port;
    EXPECT_EQ(entry.IsLocal(), c.Local) << c.Address << ":" << c.Port;
    // The image for the disconnected state follows the same local test.
    EXPECT_EQ(entry.GetImageIndex(0), c.Local ? kLocalDisconnectedImage : kRemoteDisconnectedImage);
  }
  // The port configured now decides, not the one at creation.
  TConnectionEntry entry;
  entry.Address = "127.0.0.1";
  EXPECT_TRUE(entry.IsLocal());
  // Changing the setting after the entry exists flips the answer, so IsLocal reads the port at
  // each call.
  SetLocalServer(smWithAdministrator, 9800);
  EXPECT_FALSE(entry.IsLocal());
}

TEST_F(ConnectionManagerTest, EntryAsATreeNode) {
  TConnectionEntry entry;
  entry.DisplayName = "Office";
  entry.Address = "server.example";
  entry.Port = 9736;
  EXPECT_EQ(entry.GetNameText(), "Office");
  // An entry that never connected reports the disconnected suffix.
  EXPECT_EQ(entry.GetNameSuffix(), "(Disconnected)");
  TInfo info;
  entry.Describe(info);
  ASSERT_GE(info.Children.Count(), 1);
  EXPECT_EQ(info.Children.At(0)->Name, "Address");
  // The address and the port are joined with a colon in the first info line.
  EXPECT_EQ(info.Children.At(0)->Value, "server.example:9736");
  EXPECT_EQ(info.Children.At(0)->ImageIndex, kAddressImage);
  EXPECT_GT(info.Children.Count(), 1) << "followed by the lines of a folder";
}

TEST_F(ConnectionManagerTest, LookupsSpanEveryMirror) {
  TConnectionManager manager;
  TConnectionEntry& office = AddEntry(manager, "Office");
  TConnectionEntry& home = AddEntry(manager, "Home");
  LoadTree(office,
           "<Job Name=\"A\" Status=\"Running\"/><Location Name=\"F\"><Job Name=\"B\" "
           "Status=\"Paused\"/></Location>");
  LoadTree(home, "<Job Name=\"C\" Status=\"Running\"/>");

  // Name lookup ignores case: HOME finds the entry named Home.
  EXPECT_EQ(manager.FindByName("HOME"), &home);
  EXPECT_EQ(manager.FindByName("Nowhere"), nullptr);
  EXPECT_EQ(manager.FindByClient(&office.Client()), &office);
  // FindByRoot accepts any item of a mirror, not only its root. B lies two levels down in Office's
  // tree.
  EXPECT_EQ(manager.FindByRoot(office.Client().Mirror().Find("\\F\\B")), &office);
  EXPECT_EQ(manager.FindByRoot(&home.Root()), &home);
  // Loading a mirror directly does not make an entry connected.
  EXPECT_EQ(manager.FindConnected(), nullptr);
  // Status counts add up over every mirror: A in Office and C in Home are running, 2 in all.
  EXPECT_EQ(manager.CountByStatus(jsRunning), 2);
  EXPECT_EQ(manager.CountByStatus(jsPaused), 1);
  EXPECT_EQ(manager.IndexOf(&home), 1);
}

TEST_F(ConnectionManagerTest, MarksFindTheirItemAgainAfterTheTreeIsReloaded) {
  TConnectionManager manager;
  TConnectionEntry& office = AddEntry(manager, "Office");
  AddEntry(manager, "Home");
  LoadTree(office, "<Location Name=\"F\"><Job Name=\"Job\"/></Location>");
  const TJobItem* before = office.Client().Mirror().Find("\\F\\Job");
  // The mark is taken from an item pointer, but it resolves later by connection and path. That is
  // what lets it survive the reload and fail on a rename below.
  const TJobItemMark mark(manager, before);
  const TJobItemMark connectionMark(manager, &office.Root());
  EXPECT_EQ(mark.TreePath(), "\\F\\Job");
  EXPECT_EQ(connectionMark.TreePath(), "\\");
  EXPECT_TRUE(mark.Matches(manager, before));

  // A reload frees every item; the mark finds the new one.
  LoadTree(office, "<Location Name=\"F\"><Job Name=\"Other\"/><Job Name=\"Job\"/></Location>");
  // GetItem resolves the path against the current mirror, so it finds the new Job even though a
  // sibling was inserted before it.
  const TJobItem* after = mark.GetItem(manager);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetTreePath(), "\\F\\Job");
  EXPECT_TRUE(mark.Matches(manager, after));
  // Matching goes by path, so the new sibling Other does not match.
  EXPECT_FALSE(mark.Matches(manager, office.Client().Mirror().Find("\\F\\Other")));
  EXPECT_EQ(connectionMark.GetItem(manager), &office.Root());

  // Each way of losing the item.
  office.Client().Mirror().Apply(TTreeEvent::Delete, "\\F\\Job", "");
  EXPECT_EQ(mark.GetItem(manager), nullptr) << "item deleted";
  LoadTree(office, "<Location Name=\"F\"><Job Name=\"Job\"/></Location>");
  ASSERT_NE(mark.GetItem(manager), nullptr);
  // Renaming the entry breaks the mark. The name is restored before the removal case, so each case
  // tests one cause at a time.
  office.DisplayName = "Elsewhere";
  EXPECT_EQ(mark.GetItem(manager), nullptr) << "connection renamed";
  office.DisplayName = "Office";
  manager.Remove(manager.IndexOf(&office));
  EXPECT_EQ(mark.GetItem(manager), nullptr) << "connection removed";
  // With its entry removed, the mark can no longer name a connection either.
  EXPECT_EQ(mark.GetConnection(manager), nullptr);

  // A null item gives an empty mark, which resolves to nothing.
  TJobItemMark empty(manager, nullptr);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.GetItem(manager), nullptr);
}

// Whatever ends the list - Clear at exit, Remove, destruction - every
// connected server hears "Quit" as the last line, before the socket goes.
TEST_F(ConnectionManagerTest, EveryServerHearsQuitLastWhenEntriesGo) {
  enum class End { Clear, Remove, Destroy };
  for (End end : {End::Clear, End::Remove, End::Destroy}) {
    // The servers outlive the manager, so their recordings can still be read after the Destroy
    // case resets it.
    std::vector<std::unique_ptr<test::FakeServer>> servers;
    auto manager = std::make_unique<TConnectionManager>();
    for (int i = 0; i < 2; ++i) {
      servers.push_back(
          std::make_unique<test::FakeServer>([](test::FakeServer& server, TConnection& connection) {
            // Each server greets, sends the single job J, and then records every line until the
            // client closes.
            server.GreetAndList(connection, "<Job Name=\"J\"/>");
            server.ReadToEnd(connection);
          }));
      TConnectionEntry& entry = AddEntry(*manager, "S" + std::to_string(i), "127.0.0.1");
      entry.Port = servers.back()->Port();
      ASSERT_TRUE(entry.Connect());
      // No dispatcher: units run on the reader thread, so waiting here is fine.
      ASSERT_TRUE(entry.Client().WaitFor([&] { return entry.TreeReceived(); }, test::FakeServer::kWaitMs));
      // Something queued just before the end must still go out before "Quit".
      entry.Client().SendCommand("Run", "\\J");
    }
    switch (end) {
      case End::Clear:
        manager->Clear();
        break;
      case End::Remove:
        // Removing 1 before 0 keeps index 0 valid for the second call.
        manager->Remove(1);
        manager->Remove(0);
        break;
      case End::Destroy:
        // Destruction alone must send Quit, with no Clear or Remove before it.
        manager.reset();
        break;
    }
    for (auto& server : servers) {
      // Join waits for the server's script to return, so Received is complete when it is read.
      server->Join();
      const std::vector<std::string> lines = server->Received();
      ASSERT_GE(lines.size(), 2u);
      // The second-to-last line must be the queued Run, which shows it went out before Quit.
      EXPECT_EQ(lines[lines.size() - 2], "Run \\J");
      EXPECT_EQ(lines.back(), "Quit") << static_cast<int>(end);
    }
  }
}

// A server that reads "Quit" but keeps the link open: Remove must not wait
// for it. The entry goes on closing elsewhere, its listeners already off,
// and ends once the server lets the link go.
TEST_F(ConnectionManagerTest, RemoveDoesNotWaitForAServerThatKeepsTheLinkOpen) {
  // The promise holds the server after Quit until the test releases it. A shared_future is what
  // the server's lambda copies.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  test::FakeServer server([released](test::FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, "<Job Name=\"J\"/>");
    // The server stops reading at Quit and waits up to kWaitMs for the release, keeping the link
    // open meanwhile. The time limit bounds the stall if the test fails before releasing.
    if (self.ReadUntil(connection, "Quit"))
      released.wait_for(std::chrono::milliseconds(test::FakeServer::kWaitMs));
  });
  TConnectionManager manager;
  std::vector<TConnectionEntry*> removed;
  // Records each entry as it leaves the list.
  manager.OnRemove = [&](TConnectionEntry& entry) { removed.push_back(&entry); };
  TConnectionEntry& entry = AddEntry(manager, "Silent", "127.0.0.1");
  entry.Port = server.Port();
  ASSERT_TRUE(entry.Connect());
  ASSERT_TRUE(entry.Client().WaitFor([&] { return entry.TreeReceived(); }, test::FakeServer::kWaitMs));

  // Remove returns while the server still holds the link: the count is already zero and OnRemove
  // has already fired.
  manager.Remove(0);
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(removed.size(), 1u);
  // Still closing: the server holds the link until it is released below.
  EXPECT_TRUE(manager.Closing());

  // Only after the server lets go, and after Clear, must Closing report false.
  release.set_value();
  server.Join();
  manager.Clear();
  EXPECT_FALSE(manager.Closing());
  ASSERT_FALSE(server.Received().empty());
  EXPECT_EQ(server.Received().back(), "Quit");
}

}  // namespace
}  // namespace palvero
