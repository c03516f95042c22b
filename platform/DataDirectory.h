// Where the server keeps its data (the jobs folder lies below it): a
// machine-wide place for the service, the user's data directory for the
// standalone server, and one sandbox for everything when PALVERO_HOME is set.
#pragma once

#include <string>

namespace palvero {

// $PALVERO_HOME when set; else /var/lib/palvero for the service and
// $XDG_DATA_HOME/palvero (by default ~/.local/share/palvero) otherwise.
// Resolved from the environment at every call.
std::string DataDirectory(bool asService);

}  // namespace palvero
