/*
 * Each entry pairs the settings of one server with its live TServerConnection, and asks that
 * connection for the state, the greeting, the tree and the mirror root. The tree display asks it
 * for images and suffixes. SaveValues and LoadFromRegistry write and read the settings as values
 * named after the entry's position.
 */
#include "clientcore/ConnectionEntry.h"

#include <fmt/format.h>

#include <stdexcept>

#include "model/CommonFunc.h"
#include "model/Info.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "platform/SecretKeys.h"

namespace palvero {

// The numeric forms must match exactly; the names are compared without regard to case.
bool IsLoopbackAddress(std::string_view address) {
  return address == "127.0.0.1" || SameTextNoCase(address, "LocalHost") || address == "::1" ||
         SameTextNoCase(address, "::ffff:127.0.0.1");
}

TConnectionEntry::TConnectionEntry()
    : Port(GetServerPort()), client_(std::make_unique<TServerConnection>()) {}

TConnectionEntry::~TConnectionEntry() {
  Close();
  // Closing first lets the "Quit" go out; the wait is bounded, so destruction can block for at
  // most kCloseWaitMs.
  client_->WaitForLinkEnd(kCloseWaitMs);
}

TJobLocation& TConnectionEntry::Root() {
  return client_->Mirror().Root();
}

const TJobLocation& TConnectionEntry::Root() const {
  return client_->Mirror().Root();
}

bool TConnectionEntry::IsLocal() const {
  // If the configured server port changes, a loopback entry with the old port no longer counts as
  // local.
  return IsLoopbackAddress(Address) && Port == GetServerPort();
}

bool TConnectionEntry::Connect() {
  if (State() != TConnectionState::Disconnected) return false;
  // The range check comes before the narrowing cast, so 70000 is refused instead of wrapping to
  // 4464.
  if (Port < 0 || Port > 65535) return false;
  client_->SetPassword(Password);
  return client_->Connect(Address, static_cast<std::uint16_t>(Port));
}

void TConnectionEntry::Close() {
  client_->Close();
}

int TConnectionEntry::GetImageIndex(int column) const {
  // Every column but the name comes from the mirrored root folder.
  if (column != 0) return Root().GetImageIndex(column);
  const bool disconnected = State() == TConnectionState::Disconnected;
  if (IsLocal()) return disconnected ? kLocalDisconnectedImage : kLocalConnectedImage;
  return disconnected ? kRemoteDisconnectedImage : kRemoteConnectedImage;
}

std::string TConnectionEntry::GetNameSuffix() const {
  switch (State()) {
    case TConnectionState::Disconnected:
      return "(Disconnected)";
    case TConnectionState::Connecting:
      return "(Connecting)";
    case TConnectionState::Connected:
      break;
  }
  return {};
}

void TConnectionEntry::Describe(TInfo& info) const {
  info.AddEntry("Address", fmt::format("{}:{}", Address, Port), -1, kAddressImage);
  Root().Describe(info);
}

void TConnectionEntry::SaveValues(int i, std::vector<TRegValue>& values) const {
  // With i = 2 the values are "Server2", "Address2", "Port2" and so on.
  const std::string n = std::to_string(i);
  values.push_back({"Server" + n, DisplayName});
  values.push_back({"Address" + n, Address});
  values.push_back({"Port" + n, Port});
  // A password is kept only when asked for, and never in the clear.
  if (SavePassword && !Password.empty()) {
    try {
      values.push_back({"Password" + n, ScrambleText(PasswordKey(), Password)});
    } catch (const std::invalid_argument&) {
      // A password holding NUL cannot be stored; it is simply not saved.
    }
  }
  values.push_back({"Reconnect" + n, Reconnect ? 1 : 0});
}

void TConnectionEntry::LoadFromRegistry(int i) {
  const std::string n = std::to_string(i);
  const std::string_view key = kRegKeyConnections;
  DisplayName = RegReadText(TRegRoot::User, key, "Server" + n, DisplayName);
  Address = RegReadText(TRegRoot::User, key, "Address" + n, Address);
  Port = RegReadInt(TRegRoot::User, key, "Port" + n, Port);
  Reconnect = RegReadBool(TRegRoot::User, key, "Reconnect" + n, Reconnect);
  // SavePassword is true only when a stored password was read back and is not empty.
  SavePassword = false;
  if (RegValueExists(TRegRoot::User, key, "Password" + n)) {
    try {
      // The same ScrambleText call, with the same key, that stored the value reads it back.
      Password = ScrambleText(PasswordKey(), RegReadText(TRegRoot::User, key, "Password" + n, ""));
    } catch (const std::invalid_argument&) {
      Password.clear();  // a hand-edited value that cannot be a stored password
    }
    SavePassword = !Password.empty();
  }
}

}  // namespace palvero
