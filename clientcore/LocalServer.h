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
//
// The service is the systemd unit palvero.service. Its state comes from
// "systemctl show"; "systemctl start" and "stop" run as children that the
// window outlives (polkit may ask for a password, and a start waits until the
// server has loaded its jobs), at most two minutes each. Registering the unit
// and writing the machine-wide settings need root: the service program's
// INSTALL, UNINSTALL and SETTINGS run directly as root, else through pkexec
// (PALVERO_PKEXEC names a stand-in, used even by root). No password ever goes
// on a command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceState.h"

namespace palvero {

inline constexpr int kServerWaitPasses = 60;
inline constexpr int kServerWaitSliceMs = 50;
// The standalone server's exit status when its port is taken.
inline constexpr int kServerExitPortInUse = 100;
inline constexpr const char* kPortInUseText =
    "Error start Palvero Server: Could not bind socket. Address and port are already in use.";
// How long one systemctl or privileged step may take.
inline constexpr int kServiceCommandLimitMs = 120000;
inline constexpr const char* kNoAdministratorRightsText =
    "Administrator rights are needed to change the Palvero Service or the machine-wide settings, and pkexec "
    "is not installed.";
inline constexpr const char* kRightsRefusedText =
    "The administrator rights were refused; the Palvero Service was not changed.";
inline constexpr const char* kSettingsRightsRefusedText =
    "The administrator rights were refused; the settings were not stored.";

class TServerOptions;
class TStartOption;

class TLocalServerControl {
 public:
  // Runs the caller's pending events (between the passes of a wait).
  std::function<void()> ProcessEvents;
  // A wait begins (true) or ends (false).
  std::function<void(bool waiting)> OnWaiting;
  std::function<void(const std::string& text)> ShowError;

  // The start mode as stored now (TStartOption); when the machine-wide
  // settings cannot be read, an enabled service unit means start mode 1.
  static int StartMode();

  bool IsStandaloneRunning() const;
  // The server of the start mode runs: the service in start mode 1, else
  // the standalone server.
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
  // Start mode 1: a standalone server is stopped, then the service started
  // unless it runs. Otherwise a running service is stopped and the
  // standalone server runs, started when `start` is set or the mode is 0.
  bool EnsureLocalServer(bool start);
  // Stops the server of the start mode; true when there was nothing to stop.
  bool StopLocalServer();

  // Stores the start settings and, when given, the server options. The
  // machine-wide part goes through the service program with root's rights
  // when this process may not write it, and always when root stores the
  // service's settings, so that they are handed to the service's account;
  // this user's own copy is written here. A failure is shown and answers
  // false.
  bool StoreSettings(const TStartOption& start, const TServerOptions* server);

  // ---- The service ----
  // Without services every query answers false and every operation fails
  // without a word.
  bool ServicesAvailable() const;
  // Failing to ask systemd is shown here and answers false.
  bool IsServiceInstalled();
  bool IsServiceRunning() const;
  bool IsServiceStopped() const;
  // Starts the service and waits until it runs; exit status 100 shows the
  // port message.
  bool StartServerService();
  bool StopServerService();
  // Registers the unit for the service program of the install folder, run
  // as `account` ("LocalSystem" or empty: root), enabled.
  bool InstallServerService(const std::string& account);
  bool RemoveServerService();
  // The unit's user (empty: root); empty when unavailable.
  std::string GetServiceAccount();
  // The program the unit starts; empty when unavailable.
  std::string GetServiceProgramPath();
  // Makes the unit start at boot or not and, with an account, run as that
  // account. Only what differs from the unit is changed, so an unchanged
  // setting asks for no rights.
  bool SetServiceAccount(bool automaticStart, const std::optional<std::string>& account);

 private:
  bool Wait(const std::function<bool()>& done);
  void Error(const std::string& text) const;
  bool QueryService(TServiceState& state, bool showError) const;
  // Runs argv to its end, at most kServiceCommandLimitMs, while the caller's
  // events go on; its output and exit status. False (the reason shown) when
  // it could not start or did not end in time.
  bool RunWaiting(const std::vector<std::string>& argv, std::string& output, int& status);
  // systemctl `verb` palvero.service; its failure is shown, or handed to
  // the caller in `failure`.
  bool RunSystemctlVerb(const std::string& verb, std::string* failure = nullptr);
  // The service program with `arguments`, as root; `refusedText` is shown
  // when the rights were refused.
  bool RunPrivileged(const std::vector<std::string>& arguments, const char* refusedText = kRightsRefusedText);
};

}  // namespace palvero
