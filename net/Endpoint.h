// The address and port of one end of a TCP socket, IPv4 and IPv6 alike.
// IPv4 addresses are kept in their IPv4-mapped IPv6 form (::ffff:a.b.c.d), so
// both ends of a connection compare equal whichever address family each
// side's socket uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace palvero {

struct TEndpoint {
  std::array<std::uint8_t, 16> Address{};
  std::uint16_t Port = 0;

  // From an IPv4 address in network byte order and a port in host order.
  static TEndpoint FromIpv4(std::uint32_t networkOrderAddress, std::uint16_t port);
  // Parses "127.0.0.1", "::1" or "::ffff:10.0.0.1"; nullopt if not an address.
  static std::optional<TEndpoint> Parse(const std::string& address, std::uint16_t port);

  bool IsIpv4() const;  // an IPv4-mapped address
  // 127.0.0.1, ::1 or ::ffff:127.0.0.1: the addresses only this machine can connect from.
  bool IsLoopback() const;
  // "127.0.0.1" for IPv4, "::1" for IPv6.
  std::string Host() const;
  // "127.0.0.1:9736" or "[::1]:9736".
  std::string ToString() const;

  bool operator==(const TEndpoint&) const = default;
};

// The two ends of a connected (or bound) socket; nullopt for other families or errors.
std::optional<TEndpoint> LocalEndpointOf(int fd);
std::optional<TEndpoint> PeerEndpointOf(int fd);

}  // namespace palvero
