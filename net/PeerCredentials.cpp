#include "net/PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace palvero {

namespace {

bool ParseHex32(std::string_view text, std::uint32_t& value) {
  if (text.size() != 8) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6). The kernel prints
// every 32-bit word of the address as the number the word holds in memory,
// so reading it back as a number and storing that number restores the
// original bytes whatever the byte order of the machine.
std::optional<TEndpoint> ParseTableEndpoint(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto parsed = std::from_chars(portText.data(), portText.data() + portText.size(), port, 16);
  if (parsed.ec != std::errc() || parsed.ptr != portText.data() + portText.size() || port > 0xFFFF) {
    return std::nullopt;
  }
  std::uint32_t words[4];
  if (address.size() == 8) {
    if (!ParseHex32(address, words[0])) return std::nullopt;
    return TEndpoint::FromIpv4(words[0], static_cast<std::uint16_t>(port));
  }
  if (address.size() != 32) return std::nullopt;
  TEndpoint endpoint;
  for (int i = 0; i < 4; ++i) {
    if (!ParseHex32(address.substr(i * 8, 8), words[i])) return std::nullopt;
  }
  std::memcpy(endpoint.Address.data(), words, 16);
  endpoint.Port = static_cast<std::uint16_t>(port);
  return endpoint;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    if (pos > start) fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

}  // namespace

std::optional<uid_t> FindSocketOwner(std::istream& table, const TEndpoint& local, const TEndpoint& remote) {
  // Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
  constexpr std::size_t kLocal = 1, kRemote = 2, kState = 3, kUid = 7, kInode = 9;
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    const auto fields = Fields(line);
    if (fields.size() <= kInode) continue;
    const auto rowLocal = ParseTableEndpoint(fields[kLocal]);
    if (!rowLocal || *rowLocal != local) continue;
    const auto rowRemote = ParseTableEndpoint(fields[kRemote]);
    if (!rowRemote || *rowRemote != remote) continue;
    // Only a connected socket that a process still holds names its owner.
    // A socket closed by its process may turn into a time-wait entry, which
    // the kernel lists with uid 0: a client that sends its commands and
    // closes at once must not pass for root.
    if (fields[kState] != "01" || fields[kInode] == "0") return std::nullopt;
    uid_t uid = 0;
    const auto parsed = std::from_chars(fields[kUid].data(), fields[kUid].data() + fields[kUid].size(), uid);
    if (parsed.ec != std::errc() || parsed.ptr != fields[kUid].data() + fields[kUid].size())
      return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<uid_t> FindLoopbackPeerUid(const TEndpoint& ourSide, const TEndpoint& peer,
                                         const std::string& procNetDir) {
  if (!peer.IsLoopback()) return std::nullopt;
  // An IPv4 client of a dual-stack listener is listed in tcp with plain IPv4
  // addresses, an IPv6 client in tcp6; endpoints compare in one form, so
  // both tables are searched.
  for (const char* name : {"/tcp", "/tcp6"}) {
    std::ifstream table(procNetDir + name);
    if (!table) continue;
    if (auto uid = FindSocketOwner(table, peer, ourSide)) return uid;
  }
  return std::nullopt;
}

namespace {

// One exact lookup of a TCP socket of `family` by its two ends.
std::optional<std::optional<uid_t>> QueryOneFamily(int family, const TEndpoint& local,
                                                   const TEndpoint& remote) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // The kernel answers at once; the bound only keeps a broken one from
  // holding a connection's greeting.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  struct {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
  } message{};
  message.Header.nlmsg_len = sizeof message;
  message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.Header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& request = message.Request;
  request.sdiag_family = static_cast<std::uint8_t>(family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(local.Port);
  request.id.idiag_dport = htons(remote.Port);
  if (family == AF_INET) {
    std::memcpy(request.id.idiag_src, local.Address.data() + 12, 4);
    std::memcpy(request.id.idiag_dst, remote.Address.data() + 12, 4);
  } else {
    std::memcpy(request.id.idiag_src, local.Address.data(), 16);
    std::memcpy(request.id.idiag_dst, remote.Address.data(), 16);
  }
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<std::optional<uid_t>> result;
  alignas(nlmsghdr) char buffer[8192];
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, static_cast<unsigned>(got))) {
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // No such socket is an answer; any other error is not.
        if (error->error == -ENOENT) result.emplace();
      } else if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                 header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        result.emplace();
        // As in the tables: a socket closed by its process lingers in
        // time-wait with uid 0, and must not pass for root.
        if (socket->idiag_state == TCP_ESTABLISHED && socket->idiag_inode != 0) *result = socket->idiag_uid;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

std::optional<std::optional<uid_t>> QuerySocketOwner(const TEndpoint& local, const TEndpoint& remote) {
  // An IPv4 client's socket may be an IPv4 one or an IPv6 one holding mapped
  // addresses; an IPv6 client's is always IPv6.
  if (local.IsIpv4() && remote.IsIpv4()) {
    const auto asIpv4 = QueryOneFamily(AF_INET, local, remote);
    if (!asIpv4 || *asIpv4) return asIpv4;
  }
  return QueryOneFamily(AF_INET6, local, remote);
}

std::optional<uid_t> FindLoopbackPeerUid(int fd) {
  const auto ourSide = LocalEndpointOf(fd);
  const auto peer = PeerEndpointOf(fd);
  if (!ourSide || !peer || !peer->IsLoopback()) return std::nullopt;
  if (const auto asked = QuerySocketOwner(*peer, *ourSide)) return *asked;
  return FindLoopbackPeerUid(*ourSide, *peer, "/proc/net");
}

}  // namespace palvero
