// The local server's settings as one document: its start settings and,
// optionally, its performance and e-mail options. The client hands it on
// standard input to the service program, which stores it in the machine-wide
// root with rights the client lacks; the remote access password goes only as
// its hash and never on a command line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Cloneable.h"
#include "model/Option.h"

namespace palvero {

class TLocalServerSettings : public TCloneable {
 public:
  TStartOption Start;
  // Null: the options are left as they are.
  std::unique_ptr<TServerOptions> Server;

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Appends "LocalServerSettings" with "Start" and, when there are options,
  // "Options".
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // The document, and the reverse; false with the reason in `why` for
  // anything but such a document.
  std::string ToText() const;
  bool FromText(std::string_view text, std::string& why);

 private:
  // The document held start settings: without them the defaults would be
  // stored in their place.
  bool hasStart_ = false;
};

}  // namespace palvero
