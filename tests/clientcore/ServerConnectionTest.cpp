// The client connection against a real server: handshake and tree, a
// second connection's mirror following every change, real runs reaching
// the mirror, passwords, the dispatcher hook and the ends of a connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "clientcore/ClientTestUtil.h"
#include "clientcore/ServerConnection.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "net/ProtocolWords.h"
#include "server/Protocol.h"
#include "support/ServerFixture.h"
#include "support/SmtpServer.h"

namespace palvero::test {
namespace {

// Each test starts its own protocol server through ServerFixture and talks to it over loopback.
class ServerConnectionTest : public ServerFixture {
 protected:
  // A server speaking the protocol; with a password, every peer is treated
  // as remote and has to give it.
  void StartProtocolServer(const std::string& password = {}) {
    TProtocolSettings settings;
    if (!password.empty())
      settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
    StartServer(MakeProtocolHandler(settings), [&](TServerSetup& setup) {
      if (!password.empty()) setup.Start.SetRemoteAccessPassword(password);
    });
  }
  // A connected client holding the tree.
  std::unique_ptr<TServerConnection> Open(RecordingListener* listener = nullptr) {
    auto connection = std::make_unique<TServerConnection>();
    if (listener) connection->AddListener(listener);
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros cannot be used in a function
    // that returns a value; on failure the connection is still returned.
    EXPECT_TRUE(connection->Connect("127.0.0.1", Port()));
    EXPECT_TRUE(WaitForTree(*connection));
    return connection;
  }
};

TEST_F(ServerConnectionTest, HandshakeBuildsTheMirrorOfTheJobsFolder) {
  WriteJobFile("Folder/Job1", *MakeJob("Job1", Path("s1").string(), Path("t1").string()));
  WriteJobFile("Top", *MakeJob("Top", Path("s2").string(), Path("t2").string()));
  StartProtocolServer();
  RecordingListener listener;
  auto connection = Open(&listener);

  // The lock is held while the mirror and the server fields are read, so they are not changed
  // during the checks.
  auto lock = connection->Lock();
  TJobMirror& mirror = connection->Mirror();
  ASSERT_NE(mirror.FindJob("\\Folder\\Job1"), nullptr);
  ASSERT_NE(mirror.FindJob("\\Top"), nullptr);
  EXPECT_FALSE(mirror.Find("\\Folder")->IsJob());
  EXPECT_EQ(connection->ServerVersion(), words::kProtocolVersion);
  EXPECT_TRUE(connection->Authenticated());
  const std::vector<std::string> texts = listener.Texts();
  // The whole listing arrives as a single FolderChange event on the root, between authentication
  // and "tree received".
  const std::vector<std::string> expected = {"connected", "handshake:authenticated", "tree:FolderChange \\",
                                             "handshake:tree received"};
  EXPECT_EQ(texts, expected);
}

// One client (the actor) sends commands while a second client (the watcher) only listens; both
// mirrors must reach each step's state.
TEST_F(ServerConnectionTest, SecondConnectionsMirrorFollowsEveryChange) {
  StartProtocolServer();
  auto actor = Open();
  RecordingListener watcherEvents;
  auto watcher = Open(&watcherEvents);

  // Each step: a command of the actor, then the state the watcher's mirror
  // must reach.
  struct Step {
    std::function<bool()> Send;
    std::function<bool(TJobMirror&)> Reached;
  };
  TJobLocation folder("New");
  TJob job("Job");
  const Step steps[] = {
      {[&] { return actor->SendCommandObject("AddFolder", "\\New", folder); },
       [](TJobMirror& m) { return m.Find("\\New") != nullptr; }},
      {[&] { return actor->SendCommandObject("AddJob", "\\New\\Job", job); },
       [](TJobMirror& m) { return m.FindJob("\\New\\Job") != nullptr; }},
      {[&] { return actor->SendCommand("Rename", "\\New\\Job|Renamed"); },
       [](TJobMirror& m) {
         return m.FindJob("\\New\\Renamed") != nullptr && m.Find("\\New\\Job") == nullptr;
       }},
      {[&] { return actor->SendCommand("Enable", "\\New\\Renamed"); },
       [](TJobMirror& m) { return m.FindJob("\\New\\Renamed")->Schedule->Enabled; }},
      {[&] { return actor->SendCommand("Disable", "\\New"); },
       [](TJobMirror& m) { return !m.FindJob("\\New\\Renamed")->Schedule->Enabled; }},
      {[&] { return actor->SendCommand("Delete", "\\New"); },
       [](TJobMirror& m) { return m.Find("\\New") == nullptr; }},
  };
  // The index is added to each failure message to name the step that failed.
  int index = 0;
  for (const Step& step : steps) {
    ASSERT_TRUE(step.Send()) << index;
    // The barrier returns once the server has handled the actor's command, so the actor's own
    // mirror is checked right away without waiting, while the watcher gets up to kClientWaitMs.
    ASSERT_TRUE(Barrier(*actor)) << index;
    EXPECT_TRUE(watcher->WaitFor([&] { return step.Reached(watcher->Mirror()); }, kClientWaitMs)) << index;
    EXPECT_TRUE(step.Reached(actor->Mirror())) << "the sender's own mirror, step " << index;
    ++index;
  }
  // The watcher's listener saw these tree events under their command names, each with the path the
  // command named.
  EXPECT_TRUE(watcherEvents.Saw("tree:AddFolder \\New"));
  EXPECT_TRUE(watcherEvents.Saw("tree:Rename \\New\\Job"));
  EXPECT_TRUE(watcherEvents.Saw("tree:Delete \\New"));
  // The jobs folder on disk followed as well.
  EXPECT_FALSE(std::filesystem::exists(Path("Jobs/New")));
}

// A run started through the protocol must reach the mirror; it is waited for until the job is back
// to normal status with a finished stop reason.
TEST_F(ServerConnectionTest, RealRunReachesTheMirrorThroughJobStatAndJobChange) {
  auto job = MakeJob("Copy", Path("src").string(), Path("dst").string());
  WriteFile("src/a.txt", "alpha");
  WriteFile("src/sub/b.txt", "beta");
  WriteJobFile("Copy", *job);
  StartProtocolServer();
  RecordingListener listener;
  auto connection = Open(&listener);

  ASSERT_TRUE(connection->SendCommand("Run", "\\Copy"));
  ASSERT_TRUE(connection->WaitFor(
      [&] {
        const TJob* mirrored = connection->Mirror().FindJob("\\Copy");
        return mirrored && mirrored->Status == jsNormal && mirrored->Statistics->StopReason == srFinish;
      },
      kClientWaitMs));
  auto lock = connection->Lock();
  const TExecStat& statistics = *connection->Mirror().FindJob("\\Copy")->Statistics;
  // Two files are added: src/a.txt and src/sub/b.txt.
  EXPECT_EQ(statistics.Files[skAdded], 2);
  EXPECT_EQ(statistics.Errors, 0);
  EXPECT_EQ(statistics.StartType, stOnDemand);
  EXPECT_TRUE(listener.Saw("tree:JobStat \\Copy"));
  EXPECT_EQ(ReadFile(Path("dst/sub/b.txt")), "beta");
}

TEST_F(ServerConnectionTest, PasswordsAsTheServerAsksForThem) {
  // The password holds a non-ASCII letter written as UTF-8 bytes, so the cases also check that
  // those bytes pass through unchanged.
  StartProtocolServer("s\xC3\xA9same");
  struct Case {
    const char* Name;
    std::string Password;
    bool Authenticated;
    std::optional<THandshakeEvent> Failure;
  };
  const Case cases[] = {
      {"Right", "s\xC3\xA9same", true, std::nullopt},
      {"Wrong", "sesame", false, THandshakeEvent::PasswordRefused},
      {"OtherCase", "S\xC3\xA9SAME", false, THandshakeEvent::PasswordRefused},
  };
  for (const Case& c : cases) {
    TServerConnection connection;
    RecordingListener listener;
    connection.AddListener(&listener);
    connection.SetPassword(c.Password);
    ASSERT_TRUE(connection.Connect("127.0.0.1", Port()));
    if (c.Authenticated) {
      EXPECT_TRUE(WaitForTree(connection)) << c.Name;
      EXPECT_TRUE(listener.Saw("handshake:password sent")) << c.Name;
      continue;
    }
    // A refused password ends with the Requested close reason, and the cause can be read from
    // Failure().
    EXPECT_EQ(WaitForClose(connection), TCloseReason::Requested) << c.Name;
    EXPECT_EQ(connection.Failure(), c.Failure) << c.Name;
    EXPECT_FALSE(connection.Authenticated()) << c.Name;
    EXPECT_TRUE(listener.Saw("handshake:password refused")) << c.Name;
  }
}

// With no password set beforehand, the client reports "password requested" and waits for
// SendPassword.
TEST_F(ServerConnectionTest, PasswordAskedForWhenNoneWasSet) {
  StartProtocolServer("secret");
  TServerConnection connection;
  RecordingListener listener;
  connection.AddListener(&listener);
  ASSERT_TRUE(connection.Connect("127.0.0.1", Port()));
  ASSERT_TRUE(
      connection.WaitFor([&] { return listener.Saw("handshake:password requested"); }, kClientWaitMs));
  // An empty password is rejected by SendPassword itself; the connection stays open for the next
  // attempt.
  EXPECT_FALSE(connection.SendPassword(""));
  ASSERT_TRUE(connection.SendPassword("secret"));
  EXPECT_TRUE(WaitForTree(connection));
}

// With a dispatcher set, every listener event is handed over as a unit of work instead of being
// run where it arose.
TEST_F(ServerConnectionTest, DispatcherRunsEveryEventOnItsOwnThread) {
  StartProtocolServer();
  // The "user interface thread" is this test's thread: units are queued and
  // run only when it pumps them.
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<std::function<void()>> units;
  TServerConnection connection;
  RecordingListener listener;
  connection.AddListener(&listener);
  connection.SetDispatcher([&](std::function<void()> unit) {
    std::lock_guard lock(mutex);
    units.push_back(std::move(unit));
    queued.notify_all();
  });
  ASSERT_TRUE(connection.Connect("127.0.0.1", Port()));
  // pumpOne waits up to kClientWaitMs for a queued unit and returns false on timeout; the unit
  // runs after the lock is released, so the dispatcher can queue more units in the meantime.
  auto pumpOne = [&] {
    std::function<void()> unit;
    {
      std::unique_lock lock(mutex);
      if (!queued.wait_for(lock, std::chrono::milliseconds(kClientWaitMs), [&] { return !units.empty(); }))
        return false;
      unit = std::move(units.front());
      units.pop_front();
    }
    unit();
    return true;
  };
  // Connected, Welcome, Version and Authenticated; "List" is sent only
  // when the last of them is handled.
  {
    std::unique_lock lock(mutex);
    // Four units are waited for because the handshake stops there until they are run.
    ASSERT_TRUE(
        queued.wait_for(lock, std::chrono::milliseconds(kClientWaitMs), [&] { return units.size() >= 4; }));
  }
  // Everything has arrived, yet nothing was handled on the reader thread.
  EXPECT_TRUE(listener.Events().empty());
  // The connection is still Connecting because the unit for Authenticated has not yet run.
  EXPECT_EQ(connection.State(), TConnectionState::Connecting);
  EXPECT_FALSE(connection.TreeReceived());
  while (!connection.TreeReceived()) ASSERT_TRUE(pumpOne());
  for (const auto& event : listener.Events())
    EXPECT_EQ(event.Thread, std::this_thread::get_id()) << event.Text;

  connection.Close();
  while (!connection.CloseReason()) ASSERT_TRUE(pumpOne());
  EXPECT_EQ(connection.CloseReason(), TCloseReason::Requested);
  EXPECT_EQ(listener.Events().back().Thread, std::this_thread::get_id());
}

// Once the server stops, the client ends with ClosedByPeer, empties its mirror, refuses to send
// (SendBarrier returns 0) and reports the close last.
TEST_F(ServerConnectionTest, ServerGoingAwayEndsTheConnectionAndDropsTheMirror) {
  WriteJobFile("Top", *MakeJob("Top", Path("s").string(), Path("t").string()));
  StartProtocolServer();
  RecordingListener listener;
  auto connection = Open(&listener);
  StopServer();
  EXPECT_EQ(WaitForClose(*connection), TCloseReason::ClosedByPeer);
  EXPECT_EQ(connection->State(), TConnectionState::Disconnected);
  EXPECT_EQ(connection->Mirror().Find("\\Top"), nullptr);
  EXPECT_FALSE(connection->SendCommand("List", "\\"));
  EXPECT_EQ(connection->SendBarrier(), 0u);
  EXPECT_EQ(listener.Texts().back(), "closed:closed by the server");
}

// Against a port that refuses connections, the only event is the close; no "connected" event comes
// first.
TEST(ServerConnectionFailureTest, NothingListeningEndsWithConnectFailedOnly) {
  const TRefusingLoopbackPort refusing;
  // A port of 0 would mean no refusing port could be set up.
  ASSERT_NE(refusing.Port(), 0);
  const auto port = static_cast<std::uint16_t>(refusing.Port());
  TServerConnection connection;
  RecordingListener listener;
  connection.AddListener(&listener);
  // Connect returns true once the attempt has started; the refusal is reported later through the
  // close.
  ASSERT_TRUE(connection.Connect("127.0.0.1", port));
  EXPECT_FALSE(connection.Connect("127.0.0.1", port)) << "one attempt at a time";
  EXPECT_EQ(WaitForClose(connection), TCloseReason::ConnectFailed);
  EXPECT_FALSE(connection.CloseError().empty());
  const std::vector<std::string> expected = {"closed:could not connect"};
  EXPECT_EQ(listener.Texts(), expected);
}

}  // namespace
}  // namespace palvero::test
