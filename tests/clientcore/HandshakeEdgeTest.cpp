// The client connection against scripted servers that do what a real one
// never does: another greeting, another version, a payload for an item the
// mirror does not hold, a connection that ends inside a payload.
#include <gtest/gtest.h>

#include <string>

#include "clientcore/ClientTestUtil.h"
#include "clientcore/ServerConnection.h"
#include "model/Job.h"
#include "support/FakeServer.h"

namespace palvero::test {
namespace {

// Drives TServerConnection against FakeServer scripts that misbehave. Each test records what the
// client reports through a RecordingListener and what the server received. RunAgainst connects,
// waits for the client to close on its own, joins the server and returns the lines the server
// read, so a test can compare the client's whole output. A failed handshake must end in a
// requested close, with only Quit sent and no authentication. Payloads for unknown items are
// reported as not applied while later lines still take effect, and a link cut inside a payload
// applies nothing.
std::vector<std::string> RunAgainst(FakeServer& server, TServerConnection& connection) {
  EXPECT_TRUE(connection.Connect("127.0.0.1", server.Port()));
  EXPECT_TRUE(WaitForClose(connection).has_value());
  server.Join();
  return server.Received();
}

TEST(HandshakeEdgeTest, RefusedGreetingsAndVersions) {
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;  // what the server says, in order
    THandshakeEvent Failure;
  };
  // The greeting must match whole, so extra text or a version line first is a bad greeting. Case
  // is ignored, as the upper-case greeting in NoVersion passes that check and fails only on the
  // missing version.
  const Case cases[] = {
      {"OtherGreeting", {"Hello there"}, THandshakeEvent::BadGreeting},
      {"LongerGreeting", {"Welcome to Palvero Server!"}, THandshakeEvent::BadGreeting},
      {"VersionFirst", {"Version 3.0.5"}, THandshakeEvent::BadGreeting},
      {"OtherVersion",
       {"Welcome to Palvero Server", "Version 3.0.6", "Authenticated"},
       THandshakeEvent::VersionMismatch},
      {"NoVersion", {"Welcome TO PALVERO SERVER", "Authenticated"}, THandshakeEvent::VersionMismatch},
  };
  for (const Case& c : cases) {
    FakeServer server([&](FakeServer& self, TConnection& connection) {
      for (const std::string& line : c.Lines) {
        // Each line is split at its first space into a command and an argument, as WriteLine takes
        // them. A line without a space goes out with an empty argument.
        const auto space = line.find(' ');
        connection.WriteLine(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
      }
      // The server keeps reading until the client closes, so its recording holds everything the
      // client sent.
      self.ReadToEnd(connection);
    });
    TServerConnection connection;
    RecordingListener listener;
    connection.AddListener(&listener);
    const std::vector<std::string> received = RunAgainst(server, connection);
    EXPECT_EQ(connection.Failure(), c.Failure) << c.Name;
    // Even on failure the close counts as requested, because the client ends the link itself.
    EXPECT_EQ(connection.CloseReason(), TCloseReason::Requested) << c.Name;
    EXPECT_FALSE(connection.Authenticated()) << c.Name;
    // The client says goodbye and asks for nothing.
    const std::vector<std::string> quit = {"Quit"};
    EXPECT_EQ(received, quit) << c.Name;
    EXPECT_FALSE(listener.Saw("handshake:authenticated")) << c.Name;
  }
}

TEST(HandshakeEdgeTest, PayloadOfAnUnknownItemIsConsumedAndTheNextLineApplies) {
  FakeServer server([](FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, FakeServer::JobElement("Known"));
    // Both messages carry payloads for items the mirror lacks. The payloads must still be read off
    // the stream, or the following lines would be parsed from payload bytes.
    connection.WriteMessage("AddJob", "\\Missing\\New", FakeServer::JobDocument("New"));
    connection.WriteMessage("JobChange", "\\Unknown", FakeServer::JobDocument("Unknown", "Running"));
    // Rename carries no payload, and its source is also missing.
    connection.WriteLine("Rename", "\\Nope|Other");
    connection.WriteMessage("JobChange", "\\Known", FakeServer::JobDocument("Known", "Paused"));
    self.ReadToEnd(connection);
  });
  TServerConnection connection;
  RecordingListener listener;
  connection.AddListener(&listener);
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitForTree(connection));
  // The change to Known, last in the script, shows that every earlier line was consumed.
  ASSERT_TRUE(connection.WaitFor([&] { return listener.Saw("tree:JobChange \\Known"); }, kClientWaitMs));
  {
    // The lock is held while reading the mirror, which the reader thread updates.
    auto lock = connection.Lock();
    EXPECT_EQ(connection.Mirror().FindJob("\\Known")->Status, jsPaused);
    // The root still holds only Known: nothing was added for the failed lines.
    EXPECT_EQ(connection.Mirror().Root().Items.Count(), 1);
  }
  EXPECT_TRUE(listener.Saw("tree:AddJob \\Missing\\New (not applied)"));
  EXPECT_TRUE(listener.Saw("tree:JobChange \\Unknown (not applied)"));
  connection.Close();
  EXPECT_EQ(WaitForClose(connection), TCloseReason::Requested);
  server.Join();
  const std::vector<std::string> expected = {"List \\", "Quit"};
  EXPECT_EQ(server.Received(), expected);
}

TEST(HandshakeEdgeTest, ConnectionEndingInsideAPayloadAppliesNothing) {
  FakeServer server([](FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, FakeServer::JobElement("Known"));
    // The line and the first bytes of a payload announced as 500 bytes.
    connection.WriteLine("JobChange", "\\Known");
    connection.WriteLine(std::string("\0\0\x01\xF4<?xml", 9));
  });
  TServerConnection connection;
  RecordingListener listener;
  connection.AddListener(&listener);
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
  // The stream ends before the announced payload is complete, so the peer closes the link and the
  // change is never reported.
  EXPECT_EQ(WaitForClose(connection), TCloseReason::ClosedByPeer);
  EXPECT_TRUE(listener.Saw("handshake:tree received"));
  EXPECT_FALSE(listener.Saw("tree:JobChange \\Known"));
  // The close notice is the last thing the listener hears.
  EXPECT_EQ(listener.Texts().back(), "closed:closed by the server");
}

TEST(HandshakeEdgeTest, CommandsAreQueuedInOrderAndRefusedWhenMalformed) {
  FakeServer server([](FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, "");
    self.ReadToEnd(connection);
  });
  TServerConnection connection;
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitForTree(connection));
  // An argument holding a CR LF pair is refused, as is an empty command name.
  EXPECT_FALSE(connection.SendCommand("Run", "\\a\r\nStopServer"));
  EXPECT_FALSE(connection.SendCommand(""));
  // Non-ASCII bytes in an argument are accepted and sent unchanged.
  EXPECT_TRUE(connection.SendCommand("Run", "\\J\xC3\xB6"));
  EXPECT_TRUE(connection.SendCommand("GetOptions"));
  // A queued barrier gives a nonzero value.
  EXPECT_NE(connection.SendBarrier(), 0u);
  connection.Close();
  EXPECT_FALSE(connection.SendCommand("List", "\\")) << "nothing is queued after Close";
  EXPECT_EQ(WaitForClose(connection), TCloseReason::Requested);
  server.Join();
  // The refused commands and the one after Close are absent. The rest arrive in queue order, with
  // Quit last.
  const std::vector<std::string> expected = {"List \\", "Run \\J\xC3\xB6", "GetOptions", "Barrier", "Quit"};
  EXPECT_EQ(server.Received(), expected);
}

}  // namespace
}  // namespace palvero::test
