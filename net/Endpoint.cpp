/*
 * Converts between socket addresses, address text and TEndpoint. Every address is kept as 16
 * bytes, with IPv4 in mapped form, so a single byte comparison covers both families. Parse reads
 * text and FromSockaddr reads the kernel structures that getsockname and getpeername fill in; both
 * try IPv4 first, then IPv6. Host and ToString turn the bytes back into text and pick the family
 * from the mapped prefix.
 */
#include "net/Endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace palvero {

namespace {

// The twelve bytes that begin every IPv4-mapped IPv6 address: FromIpv4 writes them, and IsIpv4
// tests for them.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Any other family, such as a Unix socket, gives nullopt. An IPv6 socket that holds a mapped
// client address copies its 16 bytes unchanged, so the result equals what an IPv4 socket would
// give for the same client.
std::optional<TEndpoint> FromSockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    return TEndpoint::FromIpv4(in4.sin_addr.s_addr, ntohs(in4.sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    TEndpoint endpoint;
    std::memcpy(endpoint.Address.data(), &in6.sin6_addr, 16);
    endpoint.Port = ntohs(in6.sin6_port);
    return endpoint;
  }
  return std::nullopt;
}

}  // namespace

TEndpoint TEndpoint::FromIpv4(std::uint32_t networkOrderAddress, std::uint16_t port) {
  TEndpoint endpoint;
  std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), endpoint.Address.begin());
  std::memcpy(endpoint.Address.data() + 12, &networkOrderAddress, 4);
  endpoint.Port = port;
  return endpoint;
}

std::optional<TEndpoint> TEndpoint::Parse(const std::string& address, std::uint16_t port) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return FromIpv4(v4.s_addr, port);
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return std::nullopt;
  TEndpoint endpoint;
  std::memcpy(endpoint.Address.data(), &v6, 16);
  endpoint.Port = port;
  return endpoint;
}

bool TEndpoint::IsIpv4() const {
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), Address.begin());
}

bool TEndpoint::IsLoopback() const {
  if (IsIpv4()) return Address[12] == 127 && Address[13] == 0 && Address[14] == 0 && Address[15] == 1;
  static constexpr std::array<std::uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 1};
  return Address == kV6Loopback;
}

std::string TEndpoint::Host() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsIpv4()) {
    // INET6_ADDRSTRLEN fits either form; if inet_ntop fails, the zeroed buffer gives an empty
    // string.
    inet_ntop(AF_INET, Address.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, Address.data(), text, sizeof text);
  }
  return text;
}

std::string TEndpoint::ToString() const {
  const std::string host = Host();
  // The brackets keep the colons of an IPv6 host apart from the colon before the port.
  return (IsIpv4() ? host : "[" + host + "]") + ":" + std::to_string(Port);
}

std::optional<TEndpoint> LocalEndpointOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  return FromSockaddr(storage);
}

std::optional<TEndpoint> PeerEndpointOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  return FromSockaddr(storage);
}

}  // namespace palvero
