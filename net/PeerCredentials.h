// Who is on the other end of a loopback TCP connection. A client on this
// machine owns a socket whose local end is our peer's address and port and
// whose remote end is ours; the kernel names the user that owns it, asked
// for that one socket through its socket diagnostics (netlink sock_diag) or,
// where those are not available, in its socket tables (/proc/net/tcp and
// /proc/net/tcp6). The server lets such a client in without a password only
// when that user is the server's own or root.
#pragma once

#include <sys/types.h>

#include <istream>
#include <optional>
#include <string>

#include "net/Endpoint.h"

namespace palvero {

// The uid owning the peer's socket of the accepted TCP socket fd; nullopt
// when the peer is not a loopback address (127.0.0.1, ::1, ::ffff:127.0.0.1)
// or no such socket is connected and held by a process. Asks the kernel for
// that socket alone, so the cost does not grow with the number of sockets.
std::optional<uid_t> FindLoopbackPeerUid(int fd);

// The kernel's socket diagnostics' answer for the socket whose local end is
// `local` and remote end `remote`: the uid when it is connected and held by
// a process, an empty inner value when it is not; nullopt when the kernel
// could not be asked.
std::optional<std::optional<uid_t>> QuerySocketOwner(const TEndpoint& local, const TEndpoint& remote);

// The same from the tables in procNetDir for known endpoints: ourSide is
// the accepted socket's own end, peer its remote end. Reads the whole
// tables: the fallback when the socket diagnostics are not available.
std::optional<uid_t> FindLoopbackPeerUid(const TEndpoint& ourSide, const TEndpoint& peer,
                                         const std::string& procNetDir = "/proc/net");

// Searches one table in the format of /proc/net/tcp or /proc/net/tcp6 for the
// socket whose local address is local and whose remote address is remote,
// and returns its uid column. Only an established socket held by a process
// (state 01, inode not 0) counts; any other matching row gives nullopt.
std::optional<uid_t> FindSocketOwner(std::istream& table, const TEndpoint& local, const TEndpoint& remote);

}  // namespace palvero
