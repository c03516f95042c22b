#include "net/PeerCredentials.h"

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

std::optional<uid_t> FindLoopbackPeerUid(int fd, const std::string& procNetDir) {
  const auto ourSide = LocalEndpointOf(fd);
  const auto peer = PeerEndpointOf(fd);
  if (!ourSide || !peer) return std::nullopt;
  return FindLoopbackPeerUid(*ourSide, *peer, procNetDir);
}

}  // namespace palvero
