// Finding the user behind a loopback connection: the real kernel tables for
// our own connections, and prepared tables for the rows that must not count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "NetTestUtil.h"
#include "net/Client.h"
#include "net/Listener.h"
#include "net/PeerCredentials.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// Opens a listener with the given scope, connects to it through host and
// returns the uid found for the accepted connection.
std::optional<uid_t> UidOfOwnConnection(bool allInterfaces, const std::string& host) {
  TListener listener;
  EXPECT_EQ(listener.Open(0, allInterfaces), TNetStatus::Ok);
  TConnector connector;
  auto connected = connector.Connect(host, listener.Port(), 10000);
  EXPECT_EQ(connected.Status, TNetStatus::Ok) << connected.Message;
  auto accepted = listener.Accept(10000);
  EXPECT_EQ(accepted.Status, TNetStatus::Ok);
  if (!accepted.Connection) return std::nullopt;
  return FindLoopbackPeerUid(accepted.Connection->Fd());
}

TEST(PeerCredentialsTest, OurOwnLoopbackConnectionIsOurs) {
  const uid_t self = ::getuid();
  EXPECT_EQ(UidOfOwnConnection(false, "127.0.0.1"), self);
  // An IPv4 client of a dual-stack listener is seen as ::ffff:127.0.0.1.
  EXPECT_EQ(UidOfOwnConnection(true, "127.0.0.1"), self);
  if (test::HasIpv6Loopback()) {
    EXPECT_EQ(UidOfOwnConnection(true, "::1"), self);
    EXPECT_EQ(UidOfOwnConnection(false, "::1"), self);
  }
}

TEST(PeerCredentialsTest, TheKernelAnswersForTheOneSocketAsked) {
  // The lookup must not fall back to reading the whole tables, whose cost
  // grows with every connection open.
  TListener listener;
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", listener.Port(), 10000);
  ASSERT_EQ(connected.Status, TNetStatus::Ok);
  auto accepted = listener.Accept(10000);
  ASSERT_EQ(accepted.Status, TNetStatus::Ok);
  const auto ours = LocalEndpointOf(accepted.Connection->Fd());
  const auto peer = PeerEndpointOf(accepted.Connection->Fd());
  ASSERT_TRUE(ours && peer);
  const auto answer = QuerySocketOwner(*peer, *ours);
  ASSERT_TRUE(answer.has_value()) << "no answer from the socket diagnostics";
  EXPECT_EQ(*answer, ::getuid());
  TEndpoint nobody = *peer;
  nobody.Port = static_cast<std::uint16_t>(peer->Port == 65535 ? 1 : peer->Port + 1);
  const auto none = QuerySocketOwner(nobody, *ours);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
}

TEST(PeerCredentialsTest, AClientThatClosedItsSocketNamesNobody) {
  // Its commands may already wait in our buffer, but a closed socket is
  // listed as a time-wait entry owned by uid 0: it must not pass for root.
  TListener listener;
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  TConnector connector;
  auto connected = connector.Connect("127.0.0.1", listener.Port(), 10000);
  ASSERT_EQ(connected.Status, TNetStatus::Ok);
  ASSERT_EQ(connected.Connection->WriteLine("StopServer"), TNetStatus::Ok);
  auto accepted = listener.Accept(10000);
  ASSERT_EQ(accepted.Status, TNetStatus::Ok);
  ASSERT_EQ(FindLoopbackPeerUid(accepted.Connection->Fd()), ::getuid());
  connected.Connection.reset();
  EXPECT_EQ(FindLoopbackPeerUid(accepted.Connection->Fd()), std::nullopt);
}

// A row as the kernel writes it: each 32-bit word of the address printed as
// the number it holds in memory, the port in hexadecimal.
std::string TableAddress(const TEndpoint& endpoint) {
  char text[64];
  if (endpoint.IsIpv4()) {
    std::uint32_t word;
    std::memcpy(&word, endpoint.Address.data() + 12, 4);
    std::snprintf(text, sizeof text, "%08X:%04X", word, endpoint.Port);
    return text;
  }
  std::uint32_t words[4];
  std::memcpy(words, endpoint.Address.data(), 16);
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                endpoint.Port);
  return text;
}

std::string Row(int slot, const TEndpoint& local, const TEndpoint& remote, const char* state, unsigned uid,
                unsigned inode) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%4d: %s %s %s 00000000:00000000 00:00000000 00000000 %5u        0 %u 1 0000000000000000 20 "
                "4 30 10 -1\n",
                slot, TableAddress(local).c_str(), TableAddress(remote).c_str(), state, uid, inode);
  return text;
}

const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(PeerCredentialsTest, OnlyAnEstablishedSocketHeldByAProcessNamesItsOwner) {
  const TEndpoint server = *TEndpoint::Parse("127.0.0.1", 9736);
  const TEndpoint client = *TEndpoint::Parse("127.0.0.1", 50000);
  const TEndpoint other = *TEndpoint::Parse("127.0.0.1", 50001);
  struct TCase {
    const char* name;
    std::string rows;
    std::optional<uid_t> expected;
  };
  const TCase cases[] = {
      {"the client's socket", Row(0, server, other, "01", 1001, 7) + Row(1, client, server, "01", 1000, 4242),
       1000},
      {"our own end does not count", Row(0, server, client, "01", 0, 4243), std::nullopt},
      {"another port", Row(0, other, server, "01", 1000, 4244), std::nullopt},
      // A socket its process has closed turns into a time-wait entry listed with uid 0.
      {"time-wait entry", Row(0, client, server, "06", 0, 0), std::nullopt},
      {"orphaned FIN_WAIT2", Row(0, client, server, "05", 0, 0), std::nullopt},
      {"not established", Row(0, client, server, "07", 1000, 4245), std::nullopt},
      {"root's client", Row(0, client, server, "01", 0, 4246), 0},
  };
  for (const TCase& c : cases) {
    std::istringstream table(kHeader + c.rows);
    EXPECT_EQ(FindSocketOwner(table, client, server), c.expected) << c.name;
  }
}

class PeerCredentialsTableTest : public test::Sandbox {};

TEST_F(PeerCredentialsTableTest, BothTablesAreSearchedAndOnlyLoopbackPeersAsked) {
  const TEndpoint server = *TEndpoint::Parse("::ffff:127.0.0.1", 9736);
  const TEndpoint v4Client = *TEndpoint::Parse("127.0.0.1", 50000);
  const TEndpoint v6Server = *TEndpoint::Parse("::1", 9736);
  const TEndpoint v6Client = *TEndpoint::Parse("::1", 50002);
  WriteFile("net/tcp", kHeader + Row(0, v4Client, *TEndpoint::Parse("127.0.0.1", 9736), "01", 1000, 11));
  WriteFile("net/tcp6", kHeader + Row(0, v6Client, v6Server, "01", 1002, 12));
  const std::string dir = Path("net").string();

  // The IPv4 client of a dual-stack server is found in tcp.
  EXPECT_EQ(FindLoopbackPeerUid(server, v4Client, dir), 1000u);
  EXPECT_EQ(FindLoopbackPeerUid(v6Server, v6Client, dir), 1002u);
  EXPECT_EQ(FindLoopbackPeerUid(v6Server, *TEndpoint::Parse("::1", 50003), dir), std::nullopt);

  // A peer that is not a loopback address is never looked up, even if listed.
  const TEndpoint remote = *TEndpoint::Parse("192.0.2.7", 50004);
  WriteFile("net/tcp", kHeader + Row(0, remote, *TEndpoint::Parse("127.0.0.1", 9736), "01", 1000, 13));
  EXPECT_EQ(FindLoopbackPeerUid(server, remote, dir), std::nullopt);
  EXPECT_EQ(FindLoopbackPeerUid(server, v4Client, Path("missing").string()), std::nullopt);
}

TEST(EndpointTest, LoopbackAddressesAndTextForms) {
  struct TCase {
    const char* address;
    bool loopback;
    const char* text;
  };
  const TCase cases[] = {
      {"127.0.0.1", true, "127.0.0.1:80"}, {"::ffff:127.0.0.1", true, "127.0.0.1:80"},
      {"::1", true, "[::1]:80"},           {"127.0.0.2", false, "127.0.0.2:80"},
      {"10.0.0.1", false, "10.0.0.1:80"},  {"fe80::1", false, "[fe80::1]:80"},
  };
  for (const TCase& c : cases) {
    const auto endpoint = TEndpoint::Parse(c.address, 80);
    ASSERT_TRUE(endpoint.has_value()) << c.address;
    EXPECT_EQ(endpoint->IsLoopback(), c.loopback) << c.address;
    EXPECT_EQ(endpoint->ToString(), c.text) << c.address;
  }
  EXPECT_EQ(TEndpoint::Parse("localhost", 80), std::nullopt);
  EXPECT_EQ(TEndpoint::Parse("127.0.0.1", 80), TEndpoint::Parse("::ffff:127.0.0.1", 80));
}

}  // namespace
}  // namespace palvero
