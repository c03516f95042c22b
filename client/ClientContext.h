// What the client program holds for its whole run, created in this order
// before the main window: the client options, read once at start, and the
// connection list.
#pragma once

#include "clientcore/ConnectionManager.h"
#include "model/Option.h"

namespace palvero {

struct TClientContext {
  TClientOption Options;
  TConnectionManager Connections;

  // Reads the options and the stored connections.
  void Load() {
    Options.LoadFromRegistry();
    Connections.Load();
  }
};

}  // namespace palvero
