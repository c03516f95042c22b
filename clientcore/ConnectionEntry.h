// TConnectionEntry: one server the administration client looks after - the
// stored connection (display name, address, port, password and the two
// flags) and the live connection with its mirror of the server's job tree.
// In the client's tree the entry is the top node of that server; its folder
// part is the mirror's root, so every mirrored item leads back to its entry
// through GetRoot (TConnectionManager::FindByRoot).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/ServerConnection.h"
#include "platform/Settings.h"

namespace palvero {

class TInfo;
class TJobLocation;

// Images of the entry's name column.
inline constexpr int kLocalConnectedImage = 0;
inline constexpr int kLocalDisconnectedImage = 1;
inline constexpr int kRemoteConnectedImage = 2;
inline constexpr int kRemoteDisconnectedImage = 3;
inline constexpr int kAddressImage = 12;

// How long closing an entry waits for its "Quit" to reach the server.
inline constexpr int kCloseWaitMs = 3000;

// True for the addresses of this machine's loopback: "127.0.0.1" and
// "LocalHost" (any case), "::1" and "::ffff:127.0.0.1".
bool IsLoopbackAddress(std::string_view address);

class TConnectionEntry {
 public:
  std::string DisplayName;
  std::string Address;
  int Port;  // the local server's port as configured at creation
  std::string Password;
  bool SavePassword = false;
  bool Reconnect = false;

  TConnectionEntry();
  // Says "Quit" when connected and lets it out (bounded) before the
  // connection and the mirror go.
  ~TConnectionEntry();
  TConnectionEntry(const TConnectionEntry&) = delete;
  TConnectionEntry& operator=(const TConnectionEntry&) = delete;

  TServerConnection& Client() { return *client_; }
  const TServerConnection& Client() const { return *client_; }
  TConnectionState State() const { return client_->State(); }
  bool Greeted() const { return client_->Greeted(); }
  bool TreeReceived() const { return client_->TreeReceived(); }
  // The mirror's root: the folder part of the entry.
  TJobLocation& Root();
  const TJobLocation& Root() const;

  // A loopback address with the port the local server is configured for now.
  bool IsLocal() const;
  // Starts a connection attempt when disconnected; false otherwise.
  bool Connect();
  // "Quit" when connected, then the end of the connection. The state
  // changes when the close arrives.
  void Close();

  // The entry as a node of the client's tree.
  bool CanEditProperties() const { return true; }
  bool CanRename() const { return true; }
  bool CanDelete() const { return false; }
  bool CanCopy() const { return false; }
  int GetImageIndex(int column) const;
  std::string GetNameText() const { return DisplayName; }
  // "(Disconnected)", "(Connecting)" or nothing.
  std::string GetNameSuffix() const;
  // "Address" with "address:port", then the lines of a folder.
  void Describe(TInfo& info) const;

  // The stored values of position i (1-based), appended to `values`.
  void SaveValues(int i, std::vector<TRegValue>& values) const;
  // Reads position i from the user's settings; a missing value keeps the
  // current one.
  void LoadFromRegistry(int i);

 private:
  std::unique_ptr<TServerConnection> client_;
};

}  // namespace palvero
