// Protocol connections over real loopback TCP: lines and payloads both ways,
// the exact bytes on the wire, the limits a receiver enforces, bad input,
// peers that vanish, and the threading promises (serialized writers, a
// reader woken by Shutdown).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "net/Connection.h"

namespace palvero {
namespace {

using test::InflateAll;
using test::PatternBytes;
using test::TConnectedPair;
using test::TRawDeflater;
using test::TRawSocket;

// Builds the four-byte length prefix, most significant byte first. Each cast keeps only the low 8
// bits of the shifted value, so 1000 gives the bytes 0, 0, 3, 232 (3 * 256 + 232 = 1000).
std::string BigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// A listener and one raw socket connected to it, with the accepted
// connection on the other end: for feeding a connection arbitrary bytes.
struct TRawPeer {
  // Declared first, so the listener is open before the raw socket connects. Members are destroyed
  // in reverse order, so the connection goes first, then the raw socket, and the listener last.
  TListener listener;
  std::unique_ptr<TRawSocket> raw;
  std::unique_ptr<TConnection> connection;

  // The limits apply only to the accepted connection, the side under test. The raw socket checks
  // nothing and can send bytes a conforming sender never would.
  explicit TRawPeer(TNetLimits limits = {}) {
    EXPECT_EQ(listener.Open(0, false), TNetStatus::Ok);
    raw = std::make_unique<TRawSocket>(listener.Port());
    // The raw socket's connect has already finished, so the connection waits in the backlog and
    // Accept takes it without using its time-out.
    auto accepted = listener.Accept(10000, limits);
    EXPECT_EQ(accepted.Status, TNetStatus::Ok);
    connection = std::move(accepted.Connection);
  }
};

// All four messages are written before any is read. They are small enough to sit in the socket
// buffers, so one thread is enough.
TEST(ConnectionTest, LinesAndPayloadsTravelBothWays) {
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  const std::string utf8 =
      "\\Dossier \xC3\xA9t\xC3\xA9\\T\xC3\xA2"
      "che \xE2\x82\xAC";
  // The name and the parameter are joined by one space, as the line read back shows.
  ASSERT_EQ(pair.Server->WriteLine("Welcome", "to Palvero Server"), TNetStatus::Ok);
  ASSERT_EQ(pair.Server->WriteLine("Authenticated"), TNetStatus::Ok);
  // WriteMessage sends a line and then a payload. The reader must call ReadLine and then
  // ReadPayload, in that order, to take them apart.
  ASSERT_EQ(pair.Server->WriteMessage("JobChange", utf8, "<xml/>"), TNetStatus::Ok);
  ASSERT_EQ(pair.Server->WriteMessage("GetLog", "\\Job|/var/log", ""), TNetStatus::Ok);

  std::string line, payload;
  ASSERT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "Welcome to Palvero Server");
  ASSERT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "Authenticated");  // no trailing space for an empty parameter
  ASSERT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "JobChange " + utf8);
  ASSERT_EQ(pair.Client->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, "<xml/>");
  ASSERT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "GetLog \\Job|/var/log");
  // Set to a non-empty value first, so an empty result proves that ReadPayload replaced the old
  // contents rather than leaving them.
  payload = "stale";
  ASSERT_EQ(pair.Client->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, "");  // a payload of length 0

  // The same framing is checked in the other direction, client to server.
  ASSERT_EQ(pair.Client->WriteLine("List", "\\"), TNetStatus::Ok);
  ASSERT_EQ(pair.Client->WriteMessage("AddJob", "\\New", "<Job/>"), TNetStatus::Ok);
  ASSERT_EQ(pair.Server->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "List \\");
  ASSERT_EQ(pair.Server->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "AddJob \\New");
  ASSERT_EQ(pair.Server->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, "<Job/>");

  // The client closes between messages: a clean end, repeated on later reads.
  pair.Client.reset();
  // Closed rather than Truncated, because the client went away between messages and not inside
  // one.
  EXPECT_EQ(pair.Server->ReadLine(line), TNetStatus::Closed);
  EXPECT_EQ(pair.Server->ReadLine(line), TNetStatus::Closed);
}

// A raw socket stands on the receiving side, so the test sees the exact bytes the connection sends
// and not what another TConnection would decode.
TEST(ConnectionTest, BytesOnTheWireAreTheCompressedLineThenLengthAndPayload) {
  TListener listener;
  ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
  TRawSocket raw(listener.Port());
  auto accepted = listener.Accept(10000);
  ASSERT_EQ(accepted.Status, TNetStatus::Ok);
  // 1234 bytes of the deterministic pattern, so the decoded tail can be compared byte for byte.
  const std::string payload = PatternBytes(1234);
  ASSERT_EQ(accepted.Connection->WriteLine("List", "\\"), TNetStatus::Ok);
  ASSERT_EQ(accepted.Connection->WritePayload(payload), TNetStatus::Ok);
  accepted.Connection->Shutdown();  // queued bytes still go out, then the end
  // ReceiveAll returns once recv reports the end, which the Shutdown above brings about.
  const std::string wire = raw.ReceiveAll();

  // Both zlib header bytes must be present before they are indexed.
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(wire[0]), 0x78);  // zlib, level 5
  EXPECT_EQ(static_cast<unsigned char>(wire[1]), 0x5E);
  std::string plain;
  // InflateAll stops once all its input is taken, so this passes whether or not the sender
  // finished the zlib stream.
  ASSERT_TRUE(InflateAll(wire, plain));
  const std::string expectedStart("\x4C\x69\x73\x74\x20\x5C\x0D\x0A\x00\x00\x04\xD2", 12);
  // The line "List \" with CR LF is 8 bytes; the 4-byte length makes 12, and the 1234 payload
  // bytes follow.
  ASSERT_EQ(plain.size(), 12u + 1234u);
  EXPECT_EQ(plain.substr(0, 12), expectedStart);
  EXPECT_EQ(plain.substr(12), payload);

  // The line was flushed on its own: the bytes up to the first sync marker
  // decode to exactly the line.
  const std::size_t marker = wire.find(std::string("\x00\x00\xFF\xFF", 4));
  ASSERT_NE(marker, std::string::npos);
  std::string lineOnly;
  // Adding 4 keeps the whole marker, which closes the flushed block, so inflate yields the line
  // and nothing of the payload.
  ASSERT_TRUE(InflateAll(wire.substr(0, marker + 4), lineOnly));
  EXPECT_EQ(lineOnly, "List \\\r\n");
}

TEST(ConnectionTest, LinesSplitAtLineFeedAndDropOneCarriageReturn) {
  TRawPeer peer;
  TRawDeflater deflater;
  // Split across writes, mid-line and mid-terminator, as any sender may.
  peer.raw->Send(deflater.Write("Hello wor"));
  peer.raw->Send(deflater.Write("ld\r"));
  peer.raw->Send(deflater.Write("\nBare LF\n\r\nTwo CR\r\r\nLast"));
  peer.raw->Send(deflater.Write("\r\n"));
  // A CR is dropped only directly before an LF. "\n\r\n" after "Bare LF" gives an empty line, and
  // "Two CR\r\r\n" keeps one CR. The LF of "Last" arrives in a later write, so the reader must
  // hold the CR until it knows what follows.
  const char* expected[] = {"Hello world", "Bare LF", "", "Two CR\r", "Last"};
  for (const char* text : expected) {
    std::string line;
    // Several lines arrive in one decompressed chunk. Each ReadLine returns exactly one of them
    // and leaves the rest buffered for the next call.
    ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok);
    EXPECT_EQ(line, text);
  }
}

TEST(ConnectionTest, LargePayloadsArriveWholeWhileTheWriterRuns) {
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  // 8 MiB plus 17 bytes: the odd 17 keeps the size off a round number, and the 'z' run adds a
  // highly repetitive stretch after the pattern bytes.
  const std::string big = PatternBytes(5 * 1024 * 1024 + 17) + std::string(3 * 1024 * 1024, 'z');
  // Starts as a failure, so the check after join fails if the thread never stored a result.
  TNetStatus written = TNetStatus::SocketError;
  // Larger than the socket buffers: the writer must be read concurrently.
  std::thread writer([&] { written = pair.Server->WriteMessage("GetLog", "\\Job|log", big); });
  std::string line, payload;
  EXPECT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "GetLog \\Job|log");
  EXPECT_EQ(pair.Client->ReadPayload(payload), TNetStatus::Ok);
  // Join before reading written. The join also makes the thread's store visible to this thread.
  writer.join();
  EXPECT_EQ(written, TNetStatus::Ok);
  EXPECT_EQ(payload.size(), big.size());
  // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print megabytes of both
  // strings.
  EXPECT_TRUE(payload == big);
}

TEST(ConnectionTest, ConcurrentWritersNeverInterleaveALineAndItsPayload) {
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  // 4 threads of 50 messages each give 200 line-and-payload pairs to receive.
  constexpr int kThreads = 4, kMessages = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes. The pair is shared by reference.
    writers.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        // Payloads of several pieces make interleaving likely if unguarded.
        const std::string body = id + ":" + PatternBytes(70000 + 1000 * t, t * 1000 + i);
        EXPECT_EQ(pair.Server->WriteMessage("JobStat", id, body), TNetStatus::Ok);
      }
    });
  }
  int received = 0;
  for (; received < kThreads * kMessages; ++received) {
    std::string line, payload;
    ASSERT_EQ(pair.Client->ReadLine(line), TNetStatus::Ok);
    // rfind with position 0 tests for a prefix. On failure, only the first 40 characters are
    // printed.
    ASSERT_EQ(line.rfind("JobStat ", 0), 0u) << line.substr(0, 40);
    // 8 is the length of "JobStat ".
    const std::string id = line.substr(8);
    ASSERT_EQ(pair.Client->ReadPayload(payload), TNetStatus::Ok);
    // A payload sent by another writer would start with a different id, so interleaved messages
    // fail here.
    ASSERT_EQ(payload.substr(0, id.size() + 1), id + ":");
    // For example, id "3-17" gives t = 3 and i = 17, and the expected body is PatternBytes(73000,
    // 3017).
    const int t = std::stoi(id.substr(0, id.find('-')));
    const int i = std::stoi(id.substr(id.find('-') + 1));
    ASSERT_TRUE(payload.substr(id.size() + 1) == PatternBytes(70000 + 1000 * t, t * 1000 + i)) << id;
  }
  // Joined only after everything is read: the writers cannot finish while the socket stays
  // undrained.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(received, kThreads * kMessages);
}

TEST(ConnectionTest, TextThatCannotFormOneLineIsRefusedAndNothingIsSent) {
  TNetLimits limits;
  limits.MaxLine = 32;
  limits.MaxPayload = 100;
  TConnectedPair pair(limits);
  ASSERT_TRUE(pair.Server && pair.Client);
  // A CR LF inside the parameter would split it into two lines on the wire, so the whole line is
  // refused.
  EXPECT_EQ(pair.Client->WriteLine("Rename", "\\Job|Evil\r\nDelete \\"), TNetStatus::InvalidText);
  EXPECT_EQ(pair.Client->WriteLine("Run", "a\nb"), TNetStatus::InvalidText);
  // A line end inside the name is refused in the same way.
  EXPECT_EQ(pair.Client->WriteLine("Run\n"), TNetStatus::InvalidText);
  EXPECT_EQ(pair.Client->WriteLine("Run", std::string(29, 'x')), TNetStatus::LineTooLong);  // 33 bytes
  // The whole message is refused, line included: the next line the server reads is the Run line,
  // not "AddJob \J".
  EXPECT_EQ(pair.Client->WriteMessage("AddJob", "\\J", std::string(101, 'x')), TNetStatus::PayloadTooLarge);
  EXPECT_EQ(pair.Client->WritePayload(std::string(101, 'x')), TNetStatus::PayloadTooLarge);
  // The connection is still sound: the next message arrives first.
  ASSERT_EQ(pair.Client->WriteLine("Run", std::string(28, 'x')), TNetStatus::Ok);  // exactly 32 bytes
  ASSERT_EQ(pair.Client->WriteMessage("AddJob", "\\J", std::string(100, 'p')), TNetStatus::Ok);
  std::string line, payload;
  ASSERT_EQ(pair.Server->ReadLine(line), TNetStatus::Ok);
  // "Run", a space and 28 bytes make exactly MaxLine, the largest line allowed.
  EXPECT_EQ(line, "Run " + std::string(28, 'x'));
  ASSERT_EQ(pair.Server->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "AddJob \\J");
  ASSERT_EQ(pair.Server->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, std::string(100, 'p'));
}

TEST(ConnectionTest, LineLengthLimitCountsTheTextWithoutItsLineEnd) {
  TNetLimits limits;
  limits.MaxLine = 16;
  struct TCase {
    const char* name;
    std::string sent;
    TNetStatus status;
  };
  // With MaxLine 16, 16 bytes pass with either line end and 17 do not. A CR that is not before an
  // LF counts as text, so 16 bytes, the CR and 'b' make 18. 200 bytes with no line end are refused
  // without waiting for more.
  const TCase cases[] = {
      {"16 bytes and CR LF", std::string(16, 'a') + "\r\n", TNetStatus::Ok},
      {"16 bytes and LF", std::string(16, 'a') + "\n", TNetStatus::Ok},
      {"17 bytes and CR LF", std::string(17, 'a') + "\r\n", TNetStatus::LineTooLong},
      {"17 bytes and LF", std::string(17, 'a') + "\n", TNetStatus::LineTooLong},
      {"16 bytes, CR and a byte", std::string(16, 'a') + "\rb\n", TNetStatus::LineTooLong},
      {"no line end at all", std::string(200, 'a'), TNetStatus::LineTooLong},
  };
  for (const TCase& c : cases) {
    // Each case gets a fresh peer, because a refused line ends its connection.
    TRawPeer peer(limits);
    TRawDeflater deflater;
    peer.raw->Send(deflater.Write(c.sent));
    std::string line;
    EXPECT_EQ(peer.connection->ReadLine(line), c.status) << c.name;
    if (c.status != TNetStatus::Ok) {
      // Fatal for the connection: the caller closes it, later reads agree.
      EXPECT_EQ(peer.connection->ReadLine(line), c.status) << c.name;
      // The buffer holds at most the text and a CR LF, here 16 + 2 = 18 bytes: the reader stops
      // taking bytes once they can no longer form a legal line.
      EXPECT_LE(peer.connection->Buffered(), limits.MaxLine + 2) << c.name;
    }
  }
}

TEST(ConnectionTest, DefaultLimitsAcceptTheLongestLineAndRefuseOneMore) {
  // 16384 bytes is the default MaxLine, the longest line the default limits allow.
  const std::string longest(16384, 'L');
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  ASSERT_EQ(pair.Client->WriteLine(longest), TNetStatus::Ok);
  std::string line;
  ASSERT_EQ(pair.Server->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, longest);

  // A raw peer is needed here, because WriteLine would itself refuse the longer line.
  TRawPeer peer;
  TRawDeflater deflater;
  // 16385 bytes of text, one over the limit, then CR LF.
  peer.raw->Send(deflater.Write(longest + "L\r\n"));
  EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::LineTooLong);
}

TEST(ConnectionTest, ADecompressionBombWithoutLineEndsStaysWithinTheLineLimit) {
  TNetLimits limits;
  limits.MaxLine = 1024;
  TRawPeer peer(limits);
  TRawDeflater deflater;
  const std::string zeros(1 << 20, '\0');
  // About 32 MiB of zeros once decoded, a few dozen KiB on the wire.
  std::string bomb;
  // Z_NO_FLUSH lets deflate hold the data back. The single sync flush below pushes it all out at
  // once.
  for (int i = 0; i < 32; ++i) bomb += deflater.Write(zeros, Z_NO_FLUSH);
  bomb += deflater.Write("", Z_SYNC_FLUSH);
  peer.raw->Send(bomb);
  std::string line;
  EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::LineTooLong);
  // 1026 is MaxLine 1024 plus 2 for CR LF. The reader must not inflate the whole 32 MiB into its
  // buffer.
  EXPECT_LE(peer.connection->Buffered(), 1026u);
}

TEST(ConnectionTest, PayloadLengthsAboveTheLimitAreRefusedWithoutReadingThem) {
  struct TCase {
    const char* name;
    std::uint32_t maxPayload;
    std::uint32_t announced;
  };
  // One over a small limit, one over the default 64 MiB, and the largest length a four-byte prefix
  // can carry.
  const TCase cases[] = {
      {"one byte over a small limit", 100, 101},
      {"one byte over the default limit", 64u * 1024 * 1024, 64u * 1024 * 1024 + 1},
      {"the largest length", 64u * 1024 * 1024, 0xFFFFFFFFu},
  };
  for (const TCase& c : cases) {
    TNetLimits limits;
    limits.MaxPayload = c.maxPayload;
    TRawPeer peer(limits);
    TRawDeflater deflater;
    // Only the length is sent: reading the announced bytes would block.
    peer.raw->Send(deflater.Write("SetOptions\r\n" + BigEndian(c.announced)));
    std::string line, payload;
    ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok) << c.name;
    EXPECT_EQ(peer.connection->ReadPayload(payload), TNetStatus::PayloadTooLarge) << c.name;
    // Once the payload is refused, later reads report the same status: the connection is finished.
    EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::PayloadTooLarge) << c.name;
  }

  // At the limit it is accepted.
  TNetLimits limits;
  limits.MaxPayload = 100;
  TRawPeer peer(limits);
  TRawDeflater deflater;
  // Exactly 100 bytes passes, so the limit is inclusive.
  peer.raw->Send(deflater.Write(BigEndian(100) + std::string(100, 'q')));
  std::string payload;
  ASSERT_EQ(peer.connection->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, std::string(100, 'q'));
}

TEST(ConnectionTest, GarbageInsteadOfACompressedStreamIsACleanError) {
  // A gzip wrapper where a zlib stream is expected.
  std::string gzipHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  const std::pair<const char*, std::string> cases[] = {
      {"plain line", "List \\\r\n"},
      {"http request", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"random bytes", PatternBytes(100000, 3)},
      {"gzip header", gzipHeader + PatternBytes(64, 4)},
  };
  for (const auto& [name, bytes] : cases) {
    TRawPeer peer;
    peer.raw->Send(bytes);
    std::string line;
    // The error sticks, and ReadLine, ReadPayload and WaitForInput all report it.
    EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::CorruptStream) << name;
    EXPECT_EQ(peer.connection->ReadPayload(line), TNetStatus::CorruptStream) << name;
    EXPECT_EQ(peer.connection->WaitForInput(0), TNetStatus::CorruptStream) << name;
  }

  // Valid lines, then damage: what came before is delivered, then the error.
  TRawPeer peer;
  TRawDeflater deflater;
  // Z_FINISH ends the zlib stream, so "more" is data past its end, which counts as damage.
  peer.raw->Send(deflater.Write("Quit\r\n", Z_FINISH) + "more");
  std::string line;
  ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "Quit");
  EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::CorruptStream);
}

TEST(ConnectionTest, APeerThatEndsTheStreamAndClosesEndsCleanly) {
  TRawPeer peer;
  TRawDeflater deflater;
  // The stream is ended properly before the socket closes, so the end of input comes between
  // messages.
  peer.raw->Send(deflater.Write("Quit\r\n", Z_FINISH));
  peer.raw->Close();
  std::string line;
  ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::Closed);
}

TEST(ConnectionTest, APeerClosingInsideAMessageGivesTruncated) {
  struct TCase {
    const char* name;
    std::string sent;
    bool readLineFirst;
  };
  // "\x00\x00" is two of the four length bytes. The last case sends a complete line, then stops
  // before its payload begins. It still gives Truncated, because ReadPayload was expecting a
  // payload, unlike a ReadLine that meets the end between messages.
  const TCase cases[] = {
      {"inside a line", "Edit \\Jo", false},
      {"inside a payload length", "FinishEdit \\Job\r\n\x00\x00", true},
      {"inside the payload bytes", "FinishEdit \\Job\r\n" + BigEndian(1000) + std::string(10, 'x'), true},
      {"before the payload", "FinishEdit \\Job\r\n", true},
  };
  for (const TCase& c : cases) {
    TRawPeer peer;
    TRawDeflater deflater;
    peer.raw->Send(deflater.Write(c.sent));
    // The socket closes without Z_FINISH, so the zlib stream is never ended.
    peer.raw->Close();
    std::string line, payload;
    if (c.readLineFirst) {
      ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok) << c.name;
      EXPECT_EQ(peer.connection->ReadPayload(payload), TNetStatus::Truncated) << c.name;
    } else {
      EXPECT_EQ(peer.connection->ReadLine(line), TNetStatus::Truncated) << c.name;
    }
  }
}

TEST(ConnectionTest, ATimedOutReadLosesNothing) {
  TRawPeer peer;
  TRawDeflater deflater;
  std::string line, payload;
  // A time-out of 0 polls: with nothing buffered, it returns TimedOut at once.
  EXPECT_EQ(peer.connection->ReadLine(line, 0), TNetStatus::TimedOut);
  EXPECT_EQ(peer.connection->WaitForInput(0), TNetStatus::TimedOut);

  peer.raw->Send(deflater.Write("JobSt"));
  // The partial "JobSt" stays buffered, and the next ReadLine continues from it.
  EXPECT_EQ(peer.connection->ReadLine(line, 0), TNetStatus::TimedOut);
  peer.raw->Send(deflater.Write("at \\Job\r\n" + BigEndian(10) + "01234"));
  ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "JobStat \\Job");
  // Only half of the payload is there, however long one would wait.
  EXPECT_EQ(peer.connection->ReadPayload(payload, 0), TNetStatus::TimedOut);
  peer.raw->Send(deflater.Write("56789Quit\r\n"));
  // WaitForInput returns Ok once bytes are available. Here they are the rest of the payload and
  // the Quit line.
  ASSERT_EQ(peer.connection->WaitForInput(), TNetStatus::Ok);
  ASSERT_EQ(peer.connection->ReadPayload(payload), TNetStatus::Ok);
  EXPECT_EQ(payload, "0123456789");
  ASSERT_EQ(peer.connection->ReadLine(line), TNetStatus::Ok);
  EXPECT_EQ(line, "Quit");
}

TEST(ConnectionTest, ShutdownFromAnotherThreadWakesABlockedReader) {
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  TNetStatus readStatus = TNetStatus::Ok;
  std::thread reader([&] {
    std::string line;
    readStatus = pair.Server->ReadLine(line);  // nothing will arrive
  });
  // Nothing waits until the reader is actually blocked, so the expected status is the same whether
  // ReadLine starts before or after Shutdown.
  pair.Server->Shutdown();
  reader.join();
  EXPECT_EQ(readStatus, TNetStatus::LocalShutdown);
  EXPECT_TRUE(pair.Server->IsShutdown());
  EXPECT_EQ(pair.Server->WriteLine("Welcome"), TNetStatus::LocalShutdown);
  // The peer sees the connection end.
  std::string line;
  // Closed, not Truncated, because no message was in progress when the connection ended.
  EXPECT_EQ(pair.Client->ReadLine(line), TNetStatus::Closed);
}

TEST(ConnectionTest, WritingToAVanishedPeerFailsAndStaysFailed) {
  TConnectedPair pair;
  ASSERT_TRUE(pair.Server && pair.Client);
  pair.Client.reset();
  // The first writes may still be taken by the kernel; once the peer's reset
  // is back, every write fails, and the failure sticks.
  TNetStatus status = TNetStatus::Ok;
  const std::string chunk(64 * 1024, 'w');
  // At most 10000 writes of 64 KiB (625 MiB) keep the loop finite. It stops at the first status
  // that is not Ok.
  for (int i = 0; i < 10000 && status == TNetStatus::Ok; ++i) status = pair.Server->WritePayload(chunk);
  EXPECT_EQ(status, TNetStatus::Reset);
  // A line after the failure gets the same Reset, so the failure sticks.
  EXPECT_EQ(pair.Server->WriteLine("JobChange", "\\Job"), TNetStatus::Reset);
}

}  // namespace
}  // namespace palvero
