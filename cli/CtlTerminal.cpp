/*
 * Takes interrupts on a thread of its own, which waits on TStopSignals. gScopeDepth, guarded by
 * gScopeMutex, decides what a signal does. Inside a scope it only sets gInterrupted and wakes the
 * innermost registered connection. Outside any scope it restores echo and exits with 128 plus the
 * signal number. ReadSecretLine saves the terminal settings before disabling echo, so both its own
 * RestoreEcho and the interrupt thread can put them back.
 */
#include "cli/CtlTerminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "clientcore/ServerConnection.h"
#include "platform/StopSignals.h"

namespace palvero {

namespace {

// Set only by the interrupt thread, and only while a scope is open. InterruptRequested reads it.
std::atomic<bool> gInterrupted{false};

// The interrupt thread and the scopes share these.
std::mutex gScopeMutex;
int gScopeDepth = 0;
// This is the connection of the innermost scope that gave a non-null target. Each scope restores
// the previous target when it ends.
const TServerConnection* gWakeTarget = nullptr;

// The terminal settings to restore when the program ends while echo is off.
std::mutex gEchoMutex;
bool gEchoOff = false;
termios gSavedTerminal{};

void RestoreEcho() {
  std::lock_guard lock(gEchoMutex);
  // The gEchoOff check makes a second call harmless, whether it comes from ReadSecretLine or from
  // the interrupt thread.
  if (!gEchoOff) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  gEchoOff = false;
}

void InterruptThread(TStopSignals& signals) {
  for (;;) {
    const int signal = signals.Wait();
    // A zero result from Wait is skipped, and the thread waits again.
    if (signal == 0) continue;
    {
      std::lock_guard lock(gScopeMutex);
      if (gScopeDepth > 0) {
        gInterrupted = true;
        // Wake is called while gScopeMutex is held, so the scope that registered this target
        // cannot end and unregister it in between.
        if (gWakeTarget != nullptr) gWakeTarget->Wake();
        continue;
      }
    }
    // Echo is restored before exiting so the shell is not left silent. The newline moves past a
    // half-typed line or prompt. For example, SIGINT (2) exits with 130.
    RestoreEcho();
    const char newline = '\n';
    if (::write(STDERR_FILENO, &newline, 1) < 0) {
      // Ending anyway.
    }
    ::_exit(128 + signal);
  }
}

std::string ReadLineFromStdin() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  if (!IsTerminal(STDIN_FILENO)) return std::nullopt;
  // Echo goes off before the prompt appears: whatever is typed after it
  // is never shown.
  termios current{};
  const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &current) == 0;
  if (haveTerminal) {
    std::lock_guard lock(gEchoMutex);
    gSavedTerminal = current;
    termios silent = current;
    // ECHONL keeps the newline echoed while the typed characters are hidden, so pressing Enter
    // still ends the prompt line.
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;
    // TCSAFLUSH discards input typed before the prompt. gEchoOff is true only if the change took
    // effect, so RestoreEcho does nothing otherwise.
    gEchoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
  }
  std::cerr << prompt << std::flush;
  std::string line = ReadLineFromStdin();
  // End of input with nothing read gives nullopt, while a last line without a newline is still
  // returned.
  const bool ended = !std::cin.good() && line.empty();
  RestoreEcho();
  if (ended) return std::nullopt;
  return line;
}

bool AskYesNo(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::string answer = ReadLineFromStdin();
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

void StartInterruptHandling() {
  // Read by the thread until the program ends, so never destroyed.
  static TStopSignals* const signals = new TStopSignals({SIGINT, SIGTERM, SIGHUP});
  std::thread(InterruptThread, std::ref(*signals)).detach();
}

bool InterruptRequested() {
  return gInterrupted.load();
}

TInterruptScope::TInterruptScope(const TServerConnection* wake) {
  std::lock_guard lock(gScopeMutex);
  ++gScopeDepth;
  previous_ = gWakeTarget;
  // A null wake keeps the outer scope's target, and the depth still rises, so interrupts stay
  // caught.
  if (wake != nullptr) gWakeTarget = wake;
}

TInterruptScope::~TInterruptScope() {
  std::lock_guard lock(gScopeMutex);
  --gScopeDepth;
  gWakeTarget = previous_;
}

}  // namespace palvero
