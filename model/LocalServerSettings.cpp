/*
 * Reads and writes the local server settings document: a "LocalServerSettings" element holding a
 * "Start" element with the start settings as attributes and, when Server is set, the server
 * options' own element. LoadFromXml clears both parts first, so no earlier state survives a load.
 * ToText and FromText wrap this in text through TXmlHandler, and FromText turns down a document
 * whose "Start" element was absent, which it learns from hasStart_.
 */
#include "model/LocalServerSettings.h"

#include "model/XmlHandler.h"

namespace palvero {

namespace {

using X = TXmlHandler;
constexpr const char* kElement = "LocalServerSettings";

}  // namespace

std::unique_ptr<TCloneable> TLocalServerSettings::Create() const {
  return std::make_unique<TLocalServerSettings>();
}

void TLocalServerSettings::Assign(const TCloneable& source) {
  const auto& other = SameClass<TLocalServerSettings>(source);
  Start = other.Start;
  // Server is cloned, so the copy owns options of its own rather than sharing the source's.
  Server = Clone(other.Server);
  hasStart_ = other.hasStart_;
}

void TLocalServerSettings::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, kElement);
  pugi::xml_node start = X::AddChild(element, "Start");
  X::WriteIntAttr(start, "ServerMode", Start.ServerMode);
  X::WriteAttr(start, "JobFolder", Start.JobFolder);
  X::WriteIntAttr(start, "ServerPort", Start.ServerPort);
  X::WriteBoolAttr(start, "AllowRemoteAdmin", Start.AllowRemoteAdmin);
  X::WriteIntAttr(start, "MaxConnections", Start.MaxConnections);
  // Only the password hash goes into the document, never the password text.
  X::WriteAttr(start, "RemoteAccessPassword", Start.RemoteAccessPasswordHash());
  if (Server) Server->SaveToXml(element);
}

void TLocalServerSettings::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Start = TStartOption();
  Server.reset();
  pugi::xml_node start = X::FindChild(element, "Start");
  // Records whether "Start" was present; FromText rejects the document without it.
  hasStart_ = static_cast<bool>(start);
  Start.ServerMode = X::ReadIntAttr(start, "ServerMode", Start.ServerMode);
  Start.JobFolder = X::ReadAttr(start, "JobFolder", Start.JobFolder);
  Start.ServerPort = X::ReadIntAttr(start, "ServerPort", Start.ServerPort);
  Start.AllowRemoteAdmin = X::ReadBoolAttr(start, "AllowRemoteAdmin", Start.AllowRemoteAdmin);
  Start.MaxConnections = X::ReadIntAttr(start, "MaxConnections", Start.MaxConnections);
  // Anything but a complete hash leaves no password, rather than one that
  // no text could match.
  Start.SetRemoteAccessPasswordHash(X::ReadAttr(start, "RemoteAccessPassword", ""));
  // Without an "Options" element Server stays null, which leaves the stored options as they are.
  if (pugi::xml_node options = X::FindChild(element, "Options")) {
    Server = std::make_unique<TServerOptions>();
    Server->LoadFromXml(options, version);
  }
}

std::string TLocalServerSettings::ToText() const {
  // A failed save yields empty text.
  return X::SaveObjectToText(*this).value_or(std::string());
}

bool TLocalServerSettings::FromText(std::string_view text, std::string& why) {
  // Cleared first so that only this document's load can set it, not a flag left from an earlier
  // one.
  hasStart_ = false;
  if (!X::LoadObjectFromText(*this, text, kElement, &why)) return false;
  if (hasStart_) return true;
  why = "it holds no start settings";
  return false;
}

}  // namespace palvero
