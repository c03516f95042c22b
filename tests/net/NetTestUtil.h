// Helpers of the network tests: a connected pair of protocol connections over
// real loopback TCP, a plain socket for speaking raw bytes to a connection,
// and a zlib codec of the tests' own, so that what a connection sends and
// accepts is checked against zlib itself rather than against our wrapper.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <string_view>

#include "net/Client.h"
#include "net/Listener.h"

namespace palvero::test {

// A server-side and a client-side connection joined over 127.0.0.1.
struct TConnectedPair {
  TListener Listener;
  std::unique_ptr<TConnection> Server;
  std::unique_ptr<TConnection> Client;

  explicit TConnectedPair(TNetLimits limits = {}) {
    EXPECT_EQ(Listener.Open(0, false), TNetStatus::Ok);
    TConnector connector;
    auto connected = connector.Connect("127.0.0.1", Listener.Port(), 10000, limits);
    EXPECT_EQ(connected.Status, TNetStatus::Ok) << connected.Message;
    Client = std::move(connected.Connection);
    auto accepted = Listener.Accept(10000, limits);
    EXPECT_EQ(accepted.Status, TNetStatus::Ok);
    Server = std::move(accepted.Connection);
  }
};

// A plain blocking TCP socket to 127.0.0.1:port; closes itself.
class TRawSocket {
 public:
  explicit TRawSocket(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~TRawSocket() { Close(); }
  TRawSocket(const TRawSocket&) = delete;
  TRawSocket& operator=(const TRawSocket&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << "send failed";
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything until the peer ends the connection.
  std::string ReceiveAll() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// zlib used directly: what a conforming peer would send.
class TRawDeflater {
 public:
  explicit TRawDeflater(int level = 5) { deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY); }
  ~TRawDeflater() { deflateEnd(&z_); }
  TRawDeflater(const TRawDeflater&) = delete;
  TRawDeflater& operator=(const TRawDeflater&) = delete;

  std::string Write(std::string_view plain, int flush = Z_SYNC_FLUSH) {
    std::string out;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z_.avail_in = static_cast<uInt>(plain.size());
    char buffer[65536];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      deflate(&z_, flush);
      out.append(buffer, sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0 || z_.avail_in != 0);
    return out;
  }

 private:
  z_stream z_{};
};

// Inflates a whole zlib stream (ended or merely flushed); returns false on
// invalid data.
inline bool InflateAll(std::string_view compressed, std::string& plain) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  char buffer[65536];
  bool valid = true;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    plain.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      valid = false;
      break;
    }
    // All input taken and the output slice not filled: nothing more to come.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return valid;
}

// Whether this machine can bind the IPv6 loopback address (containers often cannot).
inline bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Deterministic bytes of every value, for payloads.
inline std::string PatternBytes(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace palvero::test
