// The client's command line and single instance: the built palvero started
// more than once against a real server, and the hand-over channel with
// what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalSocket>
#include <atomic>
#include <filesystem>
#include <thread>

#include "cli/CtlTestUtil.h"
#include "client/ClientHarness.h"
#include "client/ClientInstance.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public ClientTest {
 protected:
  // The running client's socket, once it listens.
  fs::path Socket() const { return Path("home/run/client.sock"); }
  bool JobRan(const std::string& path) {
    return WaitUntil([&] {
      const TJob* job = Server().FindJob(path);
      return job != nullptr && job->Status == jsNormal && job->Statistics->HasStarted();
    });
  }
};

#ifdef PALVERO_CLIENT_PROGRAM
TEST_F(CommandLineTest, LaterStartsHandTheirJobsToTheRunningClient) {
  WriteFile("data/Quick/a.txt", "a");
  WriteJobFile("Quick", *MakeJob("Quick", Path("data/Quick").string(), Path("copy/Quick").string()));
  WriteBlockedJob("Busy");
  StartProtocolServer();
  const ChildProcess::Options offscreen{{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false};

  ChildProcess first(PALVERO_CLIENT_PROGRAM, {}, offscreen);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Socket()); })) << first.Collected().Err;
  struct stat folder {};
  ASSERT_EQ(::stat(Socket().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A later start with a job ends at once; the running client runs it.
  const ChildResult second = ChildProcess(PALVERO_CLIENT_PROGRAM, {"/Quick"}, offscreen).Finish();
  EXPECT_EQ(second.ExitCode, 0) << second.Err;
  ASSERT_TRUE(JobRan("\\Quick"));
  EXPECT_TRUE(fs::exists(Path("copy/Quick/a.txt")));

  // Busy runs until it is stopped; "-Exit" ends the client once it has.
  EXPECT_EQ(ChildProcess(PALVERO_CLIENT_PROGRAM, {"-Exit", "\\Busy"}, offscreen).Finish().ExitCode, 0);
  ASSERT_TRUE(WaitUntil([&] {
    const TJob* busy = Server().FindJob("\\Busy");
    return busy != nullptr && busy->Status == jsRunning;
  }));
  EXPECT_EQ(ChildProcess(PALVERO_CLIENT_PROGRAM, {"-Stop", "-Exit", "/Busy"}, offscreen).Finish().ExitCode,
            0);
  const ChildResult ended = first.Finish();
  EXPECT_EQ(ended.ExitCode, 0) << ended.Err;
  std::lock_guard lock(Server().Lock());
  EXPECT_EQ(Server().FindJob("\\Busy")->Status, jsNormal);
}
#endif

// The channel itself: a message that is not one is dropped without a word,
// and the next good one is taken.
TEST_F(CommandLineTest, MalformedMessagesAreDroppedAndTheChannelGoesOn) {
  TClientInstance instance;
  QString error;
  ASSERT_EQ(instance.Claim({}, &error), TClientInstance::TClaim::First) << error.toStdString();
  std::vector<QStringList> received;
  QObject::connect(&instance, &TClientInstance::Received,
                   [&](const QStringList& args) { received.push_back(args); });
  struct stat socket {};
  ASSERT_EQ(::stat(Socket().c_str(), &socket), 0);
  EXPECT_EQ(socket.st_mode & 077, 0u);

  QByteArray oversized = EncodeInstanceMessage({"x"});
  oversized[4] = 0x7f;  // a length far beyond the limit
  const QByteArray messages[] = {
      QByteArray("HELLO there"),
      oversized,
      QByteArray("PLV1\0\0\0\2ab", 10),  // arguments must end with NUL
      EncodeInstanceMessage({"-Exit", "\\Backups\\Docs", "Ünïcode"}),
  };
  for (const QByteArray& message : messages) {
    std::atomic<bool> done = false;
    QByteArray answer;
    std::thread peer([&] {
      QLocalSocket peerSocket;
      peerSocket.connectToServer(QString::fromStdString(Socket().string()));
      if (peerSocket.waitForConnected(kGuiWaitMs)) {
        peerSocket.write(message);
        peerSocket.waitForBytesWritten(kGuiWaitMs);
        // The answer, or the end of the connection.
        if (peerSocket.waitForReadyRead(kGuiWaitMs)) answer = peerSocket.readAll();
      }
      done = true;
    });
    ASSERT_TRUE(WaitGui([&] { return done.load(); }));
    peer.join();
    EXPECT_EQ(answer, message == messages[3] ? QByteArray("1") : QByteArray());
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (QStringList{"-Exit", "\\Backups\\Docs", "Ünïcode"}));
}

}  // namespace
}  // namespace palvero::test
