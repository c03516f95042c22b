// The protocol's connection handler and the shared rules of its commands.

#include "server/Protocol.h"

#include <memory>
#include <pugixml.hpp>

#include "model/Cloneable.h"
#include "model/XmlHandler.h"
#include "server/ClientSession.h"

namespace palvero {

TConnectionHandler MakeProtocolHandler(TProtocolSettings settings) {
  struct TShared {
    TProtocolSettings Settings;
    TProtocolState State;
  };
  auto shared = std::make_shared<TShared>();
  shared->Settings = std::move(settings);
  shared->State.Guard = std::make_unique<TPasswordGuard>(shared->Settings.PasswordClock);
  return [shared](TServerMain& server, TClient& client) {
    TClientSession session(server, client, shared->Settings, shared->State);
    session.Run();
  };
}

std::string ParentTreePath(std::string_view treePath) {
  const std::size_t slash = treePath.rfind('\\');
  if (slash == std::string_view::npos) return {};
  return std::string(treePath.substr(0, slash));
}

bool LoadPayloadObject(TCloneable& object, std::string_view payload, const char* elementName) {
  // The parse leaves out document type definitions and expands only the
  // predefined entities, so a peer cannot make us read files.
  return TXmlHandler::LoadObjectFromText(object, payload, elementName, nullptr);
}

}  // namespace palvero
