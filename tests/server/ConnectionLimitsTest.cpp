// Connections that never log in cannot crowd out the ones that do: those
// waiting for the password are few (the oldest go first) and short-lived,
// and beyond the cap a new connection is closed at once.

#include "ProtocolFixture.h"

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
      setup.MaxConnections = maxConnections;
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

}  // namespace
}  // namespace palvero::test
