// Exit codes of palvero-ctl. Scripts rely on them, so they never change
// meaning; every non-zero code comes with one line on standard error.
#pragma once

#include <string>

namespace palvero {

enum TCtlExit : int {
  ceSuccess = 0,
  ceRunErrors = 1,         // a followed run ended with errors
  ceRunStopped = 2,        // a followed run was stopped, aborted or hit its time limit
  ceCannotConnect = 10,    // no connection, not a server of ours, or no handshake in time
  ceVersionMismatch = 11,  // the server speaks another protocol version
  ceAuthRefused = 12,      // the password was refused, or none was available when asked
  cePathNotFound = 13,     // no job or folder at the path given
  ceNotPossible = 14,      // the item's state does not allow the command
  ceConnectionLost = 15,   // the server went away (or stopped answering) during the command
  ceRefused = 16,          // the server did not carry the command out (name taken, no log...)
  ceLocalFile = 17,        // a file named on the command line could not be read or written
  ceDeclined = 18,         // the user answered no at a confirmation prompt
  ceUsage = 64,            // wrong command line
  ceInterrupted = 130      // interrupted (Ctrl+C) while waiting
};

// A failure on its way to the exit: the code and the one line for stderr.
struct TCtlFailure {
  int Code = ceSuccess;
  std::string Message;
};

}  // namespace palvero
