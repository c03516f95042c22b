// One protocol session of the server, from its greeting to the end of the
// input: what the peer sends is the input, through the server's own
// connection (compressed stream, lines, payloads) and command handlers, on a
// fresh server with an empty jobs folder of its own each time.
//
// The first byte chooses how the rest is sent:
//   bit 0 clear: the rest is the plain stream (lines ending in CR LF,
//                payloads as a 4-byte big-endian length and the bytes) and is
//                compressed here, so the fuzzer works on commands;
//   bit 0 set:   the rest goes on the wire as it is, so the fuzzer also
//                reaches the decompression;
//   bit 1 set:   the peer is a trusted local one (no password asked), else
//                it must give the remote access password "secret".
// Runs are never started: the server's run factory makes none, so no input
// can make the fuzzer copy or delete files.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "model/Option.h"
#include "net/Connection.h"
#include "net/ZStream.h"
#include "server/Protocol.h"
#include "server/ServerMain.h"

namespace {

namespace fs = std::filesystem;
using namespace palvero;

fs::path g_root;
TStartOption* g_start = nullptr;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

// The peer: writes `wire`, ends its sending side and reads whatever the
// server answers until the server closes, so neither side can block the
// other on a full socket buffer.
void ServePeer(int fd, const std::string& wire) {
  std::size_t sent = 0;
  bool writing = true;
  char buffer[65536];
  for (;;) {
    if (writing && sent == wire.size()) {
      shutdown(fd, SHUT_WR);
      writing = false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      Die("poll");
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    if (writing && (p.revents & POLLOUT)) {
      const ssize_t put = send(fd, wire.data() + sent, wire.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        writing = false;  // the server has closed: read what it said
      }
    }
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = (fs::temp_directory_path() / "palvero-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Die("mkdtemp");
  g_root = pattern;
  // Settings the server stores ("SetOptions") go below the scratch folder.
  setenv("PALVERO_HOME", (g_root / "home").c_str(), 1);
  g_start = new TStartOption;
  g_start->JobFolder = (g_root / "Jobs").string();
  g_start->ServerPort = 0;
  g_start->AllowRemoteAdmin = false;
  // Hashed once: a password check per input is enough work.
  g_start->SetRemoteAccessPassword("secret");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  const bool trusted = data[0] & 2;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string wire;
  if (raw) {
    wire.assign(rest);
  } else if (!TDeflater().Compress(rest, wire)) {
    Die("compress");
  }

  // Every input starts from nothing: no job or setting of an earlier one.
  std::error_code error;
  fs::remove_all(g_root / "Jobs", error);
  fs::remove_all(g_root / "home", error);
  fs::create_directories(g_root / "home");

  TServerSetup setup;
  setup.Start.Assign(*g_start);
  setup.CreateRun = [](TJob&, const TSyncThreadSettings&, TSyncThread::Callback, TSyncThread::Callback) {
    return std::shared_ptr<TSyncThread>();
  };
  // No due check during the input.
  setup.FirstCheckDelaySeconds = 3600;
  TServerMain server(std::move(setup));
  if (!server.Start()) Die("server start");

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Die("socketpair");
  std::thread peer(ServePeer, fds[1], std::cref(wire));
  {
    TClient client(std::make_unique<TConnection>(fds[0]));
    TProtocolSettings settings;
    settings.FindLocalPeerUid = [trusted](const TConnection&) -> std::optional<uid_t> {
      if (trusted) return geteuid();
      return std::nullopt;
    };
    // Wrong passwords are answered at once on a clock of the input's own:
    // the guard's delays would only slow the fuzzing down.
    auto clock = std::make_shared<TPasswordGuard::TClock::time_point>();
    settings.PasswordClock.Now = [clock] { return *clock; };
    settings.PasswordClock.Sleep = [clock](TPasswordGuard::TClock::duration duration) { *clock += duration; };
    MakeProtocolHandler(std::move(settings))(server, client);
  }  // closes the server's end: the peer reads to its end and stops
  peer.join();
  server.Shutdown();
  return 0;
}
