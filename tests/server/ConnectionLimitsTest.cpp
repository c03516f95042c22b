// Clients cannot crowd each other out: connections waiting for the password
// are few (the oldest go first) and short-lived, beyond the cap a new one is
// closed at once, a client that stops reading holds up nobody but itself,
// and password guesses are answered ever more slowly.

#include <sys/socket.h>

#include <random>

#include "ProtocolFixture.h"
#include "model/FolderPair.h"
#include "support/TimeFactor.h"

namespace palvero::test {
namespace {

class ConnectionLimitsTest : public ProtocolFixture {
 protected:
  // Every peer counts as remote and must give "secret".
  void StartWithLimits(int maxConnections, int maxUnauthenticated, int timeoutMs) {
    TProtocolSettings settings;
    settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
    StartProtocolServer(std::move(settings), [=](TServerSetup& setup) {
      setup.Start.SetRemoteAccessPassword("secret");
      setup.Start.MaxConnections = maxConnections;
      setup.MaxUnauthenticated = maxUnauthenticated;
      setup.AuthenticationTimeoutMs = timeoutMs;
    });
  }
  // A connection that has been greeted (so the server has taken it) and
  // says nothing.
  std::unique_ptr<ProtocolClient> Idle() {
    auto client = std::make_unique<ProtocolClient>(Port());
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->ReadGreeting().size(), 3u);
    return client;
  }
  static bool StillServed(ProtocolClient& client) { return client.Barrier().has_value(); }
};

TEST_F(ConnectionLimitsTest, NewcomersCloseTheOldestIdleConnectionsAndTheCapClosesTheRest) {
  StartWithLimits(6, 3, 600000);
  auto member = LoggedIn("secret");
  std::vector<std::unique_ptr<ProtocolClient>> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(Idle());
  // Only the three newest are left waiting for the password.
  EXPECT_TRUE(idle[0]->WaitForClose());
  EXPECT_TRUE(idle[1]->WaitForClose());
  for (int i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(idle[i]->Send("Password", "secret"), TNetStatus::Ok);
    EXPECT_TRUE(idle[i]->ReadUntil("Authenticated").has_value());
  }
  // Four logged in; two more fit under the cap of six, a seventh does not.
  auto fifth = Idle();
  auto sixth = Idle();
  ProtocolClient seventh(Port());
  ASSERT_TRUE(seventh.Connected());
  std::vector<ProtocolMessage> greeting;
  EXPECT_TRUE(seventh.WaitForClose(&greeting));
  EXPECT_TRUE(greeting.empty());
  EXPECT_TRUE(StillServed(*member));
  EXPECT_TRUE(StillServed(*idle[4]));
}

TEST_F(ConnectionLimitsTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  StartWithLimits(512, 64, 1000);
  auto member = LoggedIn("secret");
  auto idle = Idle();
  EXPECT_TRUE(idle->WaitForClose());
  EXPECT_TRUE(StillServed(*member));
}

// A client that stops reading (a suspended desktop) while much is sent to
// every client: the others still get their answers at once, and the one
// that does not read is disconnected when its queue passes its bound.
TEST_F(ConnectionLimitsTest, AClientThatDoesNotReadHoldsUpNobodyAndIsDroppedAlone) {
  StartProtocolServer({}, [this](TServerSetup& setup) {
    CollectDiagnostics(setup);
    // Only the queue's bound may drop the stalled client here. With the
    // usual send time-out a slow (instrumented) server could let the
    // blocked send give up first, before the queue has grown past it.
    setup.SendTimeoutMs = 600000;
  });
  auto stalled = LoggedIn();
  const int small = 4096;
  ASSERT_EQ(::setsockopt(stalled->Connection().Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  auto member = LoggedIn();
  // Each job carries 1 MiB that compresses poorly, so that the stalled
  // client's socket buffers are full after a few and its queue passes
  // 8 MiB well before the last.
  std::mt19937 random(7);
  std::string noise(1024 * 1024, ' ');
  for (char& c : noise) c = static_cast<char>('a' + random() % 26);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    TJob job("Job" + std::to_string(i));
    job.FolderPairs->Add(std::make_unique<TFolderPair>("/" + noise + std::to_string(i), "/target"));
    ASSERT_EQ(member->SendWithPayload("AddJob", "\\Job" + std::to_string(i), Xml(job)), TNetStatus::Ok);
    // Far below the 15 s a blocked send would hold everyone up, also when
    // scaled for an instrumented build.
    ASSERT_TRUE(member->ReadUntil("AddJob", nullptr, test::ScaledMs(5000)).has_value());
  }
  // The server has let the stalled connection go. Reading it to its end
  // here would drain megabytes through a 4 KiB window, so the test asks
  // the server instead.
  EXPECT_TRUE(WaitUntil([&] { return Server().ClientCount() == 1; }));
  EXPECT_TRUE(StillServed(*member));
  // And says which one, and why, once.
  const std::vector<std::string> dropped = LinesWith("stopped reading");
  ASSERT_EQ(dropped.size(), 1u) << AllLines();
  EXPECT_NE(dropped[0].find("127.0.0.1"), std::string::npos) << dropped[0];
  EXPECT_NE(dropped[0].find("bytes were waiting"), std::string::npos) << dropped[0];
}

// Wrong passwords are answered late, later with each failure from the same
// address, whichever connection they come over; a connection gets five
// tries, and a right password clears the record.
TEST_F(ConnectionLimitsTest, WrongPasswordsAreAnsweredEverLaterAndEndTheConnectionAfterFive) {
  using TClock = TPasswordGuard::TClock;
  std::mutex mutex;
  TClock::time_point now = TClock::now();
  std::vector<int> slept;  // seconds, in the order asked for
  TProtocolSettings settings;
  settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
  settings.PasswordClock.Now = [&] {
    std::lock_guard guard(mutex);
    return now;
  };
  settings.PasswordClock.Sleep = [&](TClock::duration how_long) {
    std::lock_guard guard(mutex);
    now += how_long;
    slept.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(how_long).count()));
  };
  StartProtocolServer(std::move(settings),
                      [](TServerSetup& setup) { setup.Start.SetRemoteAccessPassword("secret"); });
  auto sleeps = [&] {
    std::lock_guard guard(mutex);
    return slept;
  };

  auto first = Idle();
  for (int i = 0; i < kMaxPasswordFailures; ++i) {
    ASSERT_EQ(first->Send("Password", "guess" + std::to_string(i)), TNetStatus::Ok);
    EXPECT_TRUE(first->ReadUntil("Unauthenticated").has_value()) << i;
  }
  EXPECT_TRUE(first->WaitForClose());
  EXPECT_EQ(sleeps(), (std::vector<int>{1, 2, 4, 8, 16}));

  // Another connection from the same address goes on where it stopped.
  auto second = Idle();
  ASSERT_EQ(second->Send("Password", "guess"), TNetStatus::Ok);
  EXPECT_TRUE(second->ReadUntil("Unauthenticated").has_value());
  EXPECT_EQ(sleeps().back(), 32);
  ASSERT_EQ(second->Send("Password", "secret"), TNetStatus::Ok);
  EXPECT_TRUE(second->ReadUntil("Authenticated").has_value());

  auto third = Idle();
  ASSERT_EQ(third->Send("Password", "guess"), TNetStatus::Ok);
  EXPECT_TRUE(third->ReadUntil("Unauthenticated").has_value());
  EXPECT_EQ(sleeps().back(), 1);
}

}  // namespace
}  // namespace palvero::test
