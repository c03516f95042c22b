// Starting and stopping the server on this machine as the local server
// start mode says: 0 the standalone server palvero-svr runs with the client
// (started with it, stopped when it exits), 2 it runs only when asked for,
// 1 the service runs it.
//
// The standalone server holds its lock file for its whole life; "it runs"
// means the lock names a live process, and "it is up" that it also accepts
// connections on the local server's port. It is stopped with SIGTERM to the
// lock's process, sent only when that is a Palvero server of this user.
// Waits make at most 60 passes of 50 ms and let the caller's events run
// between them.
#pragma once

#include <functional>
#include <string>

namespace palvero {

inline constexpr int kServerWaitPasses = 60;
inline constexpr int kServerWaitSliceMs = 50;
// The standalone server's exit status when its port is taken.
inline constexpr int kServerExitPortInUse = 100;
inline constexpr const char* kPortInUseText =
    "Error start Palvero Server: Could not bind socket. Address and port are already in use.";

class TLocalServerControl {
 public:
  // Runs the caller's pending events (between the passes of a wait).
  std::function<void()> ProcessEvents;
  // A wait begins (true) or ends (false).
  std::function<void(bool waiting)> OnWaiting;
  std::function<void(const std::string& text)> ShowError;

  // The start mode as stored now (TStartOption).
  static int StartMode();

  bool IsStandaloneRunning() const;
  // The server of the start mode runs. The service is not controlled by
  // this client: in start mode 1 the answer is false.
  bool IsLocalServerRunning() const;
  // Starts palvero-svr from the install folder, detached, and waits until
  // it is up; false when it could not start, ended (the port message for
  // exit status 100; an exit because another server already runs answers
  // whether that one is up), or was not up in time.
  bool StartStandaloneServer();
  // True at once when none runs; false (nothing signalled) when the lock's
  // process is no Palvero server of this user; else SIGTERM, then whether
  // the lock came free in time.
  bool StopStandaloneServer();
  // The standalone server runs, started when `start` is set or the start
  // mode is 0; false in start mode 1.
  bool EnsureLocalServer(bool start);
  // Stops the standalone server (start modes 0 and 2); true when there was
  // nothing to stop.
  bool StopLocalServer();

 private:
  bool Wait(const std::function<bool()>& done);
  void Error(const std::string& text) const;
};

}  // namespace palvero
