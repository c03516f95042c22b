// The client's command line and single instance: the built palvero started
// more than once against a real server, and the hand-over channel with
// what it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli/CtlTestUtil.h"
#include "client/ClientHarness.h"
#include "client/ClientInstance.h"
#include "platform/Settings.h"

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
  // Claims the channel as the running client; what later starts hand over
  // is collected in `received`.
  void ClaimAsRunning(TClientInstance& instance, std::vector<QStringList>& received) {
    QString error;
    ASSERT_EQ(instance.Claim({}, &error), TClientInstance::TClaim::First) << error.toStdString();
    QObject::connect(&instance, &TClientInstance::Received,
                     [&received](const QStringList& args) { received.push_back(args); });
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

// This process stands for the running client. With "AllowMultipleInstance"
// a later start is a client of its own: it runs the job itself and ends
// once it is done ("-Exit"), telling the running one nothing. Without it,
// the running client takes the command line and the later start ends at
// once, having run nothing.
TEST_F(CommandLineTest, AllowMultipleInstanceMakesALaterStartAClientOfItsOwn) {
  WriteFile("data/Quick/a.txt", "a");
  WriteJobFile("Quick", *MakeJob("Quick", Path("data/Quick").string(), Path("copy/Quick").string()));
  StartProtocolServer();
  TClientInstance running;
  std::vector<QStringList> received;
  ASSERT_NO_FATAL_FAILURE(ClaimAsRunning(running, received));
  const ChildProcess::Options offscreen{{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false};
  for (const bool allow : {false, true}) {
    ASSERT_TRUE(RegWriteBool(TRegRoot::User, kRegKeyPalvero, "AllowMultipleInstance", allow));
    ChildProcess later(PALVERO_CLIENT_PROGRAM, {"-Exit", "/Quick"}, offscreen);
    // The hand-over is answered by this process's event loop.
    ChildResult result;
    std::atomic<bool> ended = false;
    std::thread waiter([&] {
      result = later.Finish();
      ended = true;
    });
    const bool done = WaitGui([&] { return ended.load(); });
    waiter.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    if (allow) {
      EXPECT_TRUE(received.empty());
      EXPECT_TRUE(fs::exists(Path("copy/Quick/a.txt")));
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0], (QStringList{"-Exit", "/Quick"}));
      EXPECT_FALSE(fs::exists(Path("copy/Quick/a.txt")));
      received.clear();
    }
  }
}
#endif

// The channel itself: a message that is not one is dropped without a word,
// and the next good one is taken.
TEST_F(CommandLineTest, MalformedMessagesAreDroppedAndTheChannelGoesOn) {
  TClientInstance instance;
  std::vector<QStringList> received;
  ASSERT_NO_FATAL_FAILURE(ClaimAsRunning(instance, received));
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

// A peer running as another user is cut off unread, even where the folder
// and socket are opened up on purpose so that only the peer check stands in
// its way.
TEST_F(CommandLineTest, APeerOfAnotherUserIsRefused) {
  TClientInstance instance;
  std::vector<QStringList> received;
  ASSERT_NO_FATAL_FAILURE(ClaimAsRunning(instance, received));
  for (const fs::path& folder : {Path("."), Path("home"), Socket().parent_path()})
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0) << folder;
  ASSERT_EQ(::chmod(Socket().c_str(), 0777), 0);

  const QByteArray message = EncodeInstanceMessage({"-Exit"});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(Socket().string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, Socket().c_str());
  // The child does only system calls and reports through a pipe (someone
  // else may reap it): '0' cut off, '1' taken, anything else it could not try.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC | O_NONBLOCK), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char outcome = '2';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      outcome = '3';
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        char answer = 0;
        // Cut off already: the send fails, without a SIGPIPE.
        const bool sent = ::send(fd, message.constData(), static_cast<size_t>(message.size()),
                                 MSG_NOSIGNAL) == message.size();
        outcome = sent && ::read(fd, &answer, 1) == 1 && answer == '1' ? '1' : '0';
      }
    }
    (void)!::write(report[1], &outcome, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  ASSERT_GT(child, 0);
  char outcome = 0;
  // The window's side accepts and cuts off in the event loop meanwhile.
  pollfd readable{report[0], POLLIN, 0};
  for (int pass = 0; pass < kGuiWaitMs / 10 && ::poll(&readable, 1, 0) == 0; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ::poll(&readable, 1, 10);
  }
  ASSERT_EQ(::read(report[0], &outcome, 1), 1);
  ::close(report[0]);
  EXPECT_EQ(outcome, '0');
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace palvero::test
