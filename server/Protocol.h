// The server's side of the command protocol: the connection handler that the
// server runs in each connection's thread (greeting, authentication, reading
// and dispatching command lines, releasing an unfinished edit when the peer
// goes), and the few text and document rules the commands share.
//
// Who gets in without a password: only a peer on this machine whose socket
// belongs to the server's own user or to root. Another local user, like any
// remote peer, is asked for the remote access password.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/PasswordGuard.h"
#include "server/ServerMain.h"

namespace palvero {

class TCloneable;
class TConnection;

struct TProtocolSettings {
  // The uid owning the peer's end of the connection when the peer is on this
  // machine (loopback address); nullopt for a remote peer or an unknown
  // owner. Null: FindLoopbackPeerUid on the connection's socket. Tests put
  // in their own lookup to exercise the password path over loopback.
  std::function<std::optional<uid_t>(const TConnection&)> FindLocalPeerUid;
  // The user the server runs as. Null: geteuid().
  std::optional<uid_t> ServerUid;
  // The clock and sleep of the password guard; null: the real ones.
  TPasswordGuard::THooks PasswordClock;
};

// Wrong passwords a connection may give before it is closed.
inline constexpr int kMaxPasswordFailures = 5;

// The handler to put into TServerSetup::ServeConnection. Every connection of
// one server must be served by handlers made by one call (they share the
// list of live sessions, which keeps edit marks consistent across clients).
TConnectionHandler MakeProtocolHandler(TProtocolSettings settings = {});

// The tree path of the folder that holds the item at `treePath`: everything
// before its last backslash ("" for "\Job" and for "Job", which both name
// the root).
std::string ParentTreePath(std::string_view treePath);

// Loads `object` from a received payload that must be one document with the
// root element "Palvero" whose first element is `elementName` ("Job",
// "Location", "Options"). False, with `object` untouched, for anything else
// (not XML, another root, another element, nothing inside). Document type
// definitions are not processed and no entity beyond the predefined ones is
// expanded, so a peer can neither make the server read files nor blow up
// its memory with nested entities.
bool LoadPayloadObject(TCloneable& object, std::string_view payload, const char* elementName);

}  // namespace palvero
