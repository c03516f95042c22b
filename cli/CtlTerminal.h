// What palvero-ctl needs of its terminal: whether a stream is one, its
// width, a password read without echo, a yes/no question, and Ctrl+C.
//
// Interrupts are taken by a thread of their own (the signals are blocked in
// every other thread), never in a signal handler. Inside a TInterruptScope
// an interrupt only sets a flag and wakes the connection's waits, so the
// command can say goodbye to the server and end with ceInterrupted; outside
// one, the program ends at once (after giving the terminal its echo back).
#pragma once

#include <optional>
#include <string>

namespace palvero {

class TServerConnection;

bool IsTerminal(int fd);
// Columns of the terminal on fd; 80 when unknown.
int TerminalColumns(int fd);

// Asks on the terminal (stderr) and reads one line from stdin without
// echo; nullopt when stdin is not a terminal or at end of input.
std::optional<std::string> ReadSecretLine(const std::string& prompt);
// Asks on stderr and reads one line from stdin; true for "y" or "yes"
// (any case).
bool AskYesNo(const std::string& prompt);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread started after it) and starts the thread that takes them. Call
// first thing in main.
void StartInterruptHandling();
// True once an interrupt arrived inside a scope.
bool InterruptRequested();

class TInterruptScope {
 public:
  // `wake` (may be null) has its waits woken by an interrupt.
  explicit TInterruptScope(const TServerConnection* wake);
  ~TInterruptScope();
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  const TServerConnection* previous_ = nullptr;
};

}  // namespace palvero
