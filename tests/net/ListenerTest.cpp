// Listening and connecting over real sockets: free and taken ports, loopback
// and all interfaces, IPv4 and IPv6, time-outs, and Close and Cancel from
// other threads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "NetTestUtil.h"
#include "net/Client.h"
#include "net/Listener.h"

namespace palvero {
namespace {

// Connects to host and checks that the listener takes the connection and
// that a line crosses it.
void ExpectReachable(TListener& listener, const std::string& host) {
  TConnector connector;
  auto connected = connector.Connect(host, listener.Port(), 10000);
  // On failure, the connector's own message is printed next to the host.
  ASSERT_EQ(connected.Status, TNetStatus::Ok) << host << ": " << connected.Message;
  auto accepted = listener.Accept(10000);
  ASSERT_EQ(accepted.Status, TNetStatus::Ok) << host;
  // A line written by the client and read on the accepted side shows the two ends are joined.
  ASSERT_EQ(connected.Connection->WriteLine("Quit"), TNetStatus::Ok);
  std::string line;
  ASSERT_EQ(accepted.Connection->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "Quit");
  auto peer = accepted.Connection->PeerEndpoint();
  ASSERT_TRUE(peer.has_value());
  // "localhost" may resolve to either family, and IsLoopback must hold for whichever address the
  // peer used.
  EXPECT_TRUE(peer->IsLoopback()) << peer->ToString();
}

TEST(ListenerTest, LoopbackListenerTakesIpv4AndIpv6LoopbackClients) {
  TListener listener;
  // Port 0 lets the system pick a free port; false keeps the listener on loopback only, as the
  // test name says.
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  ASSERT_NE(listener.Port(), 0);
  ExpectReachable(listener, "127.0.0.1");
  ExpectReachable(listener, "localhost");
  // Skipped where the machine cannot bind the IPv6 loopback address.
  if (test::HasIpv6Loopback()) ExpectReachable(listener, "::1");
}

TEST(ListenerTest, AllInterfacesListenerTakesBothFamilies) {
  TListener listener;
  // true listens on all interfaces, and one listener must take clients of both families.
  ASSERT_EQ(listener.Open(0, true), TNetStatus::Ok);
  ExpectReachable(listener, "127.0.0.1");
  if (test::HasIpv6Loopback()) ExpectReachable(listener, "::1");
}

TEST(ListenerTest, ATakenPortIsReportedAsSuch) {
  TListener first;
  ASSERT_EQ(first.Open(0, false), TNetStatus::Ok);
  TListener second;
  // The same port is refused, the error number is kept in LastErrno, and the listener stays
  // closed.
  EXPECT_EQ(second.Open(first.Port(), false), TNetStatus::AddressInUse);
  EXPECT_EQ(second.LastErrno(), EADDRINUSE);
  EXPECT_FALSE(second.IsOpen());
  TListener wide;
  // An all-interfaces bind also collides with the loopback bind on the same port.
  EXPECT_EQ(wide.Open(first.Port(), true), TNetStatus::AddressInUse);
}

TEST(ListenerTest, AcceptTimesOutAndCloseFromAnotherThreadWakesIt) {
  TListener listener;
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  EXPECT_EQ(listener.Accept(0).Status, TNetStatus::TimedOut);

  TNetStatus status = TNetStatus::Ok;
  // -1 waits without limit, so only Close can end this Accept.
  std::thread acceptor([&] { status = listener.Accept(-1).Status; });
  listener.Close();
  acceptor.join();
  EXPECT_EQ(status, TNetStatus::LocalShutdown);
  EXPECT_FALSE(listener.IsOpen());

  // Nobody is listening any more.
  const std::uint16_t port = listener.Port();
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", port, 10000);
  EXPECT_EQ(connected.Status, TNetStatus::ConnectFailed);
  EXPECT_EQ(connected.Errno, ECONNREFUSED);

  // A closed listener can be opened again.
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  // 50 is a short wait, and TimedOut shows the reopened listener waits again.
  EXPECT_EQ(listener.Accept(50).Status, TNetStatus::TimedOut);
  ExpectReachable(listener, "127.0.0.1");
}

TEST(ConnectorTest, FailuresAreToldApart) {
  // A port that was free a moment ago: bind, note it, release it.
  std::uint16_t freePort = 0;
  {
    TListener probe;
    ASSERT_EQ(probe.Open(0, false), TNetStatus::Ok);
    // The probe closes when the scope ends, releasing the port it noted.
    freePort = probe.Port();
  }
  TConnector connector;
  auto refused = connector.Connect("127.0.0.1", freePort, 10000);
  EXPECT_EQ(refused.Status, TNetStatus::ConnectFailed);
  EXPECT_EQ(refused.Errno, ECONNREFUSED);
  EXPECT_FALSE(refused.Message.empty());
  EXPECT_EQ(refused.Connection, nullptr);

  // Names under .invalid never resolve.
  auto unknown = connector.Connect("no-such-host.invalid", 9736, 10000);
  EXPECT_EQ(unknown.Status, TNetStatus::HostNotFound);
  EXPECT_FALSE(unknown.Message.empty());
}

TEST(ConnectorTest, ACanceledConnectorConnectsNoMore) {
  TListener listener;
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  TConnector connector;
  // Cancel comes before Connect, so nothing is dialed. The listener has no pending connection to
  // accept.
  connector.Cancel();
  auto result = connector.Connect("127.0.0.1", listener.Port(), 10000);
  EXPECT_EQ(result.Status, TNetStatus::LocalShutdown);
  EXPECT_EQ(result.Connection, nullptr);
  EXPECT_EQ(listener.Accept(0).Status, TNetStatus::TimedOut);
}

}  // namespace
}  // namespace palvero
