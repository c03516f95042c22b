// At most one server per place: the server holds an exclusive lock on a lock
// file for its whole life and writes its process id into it. The lock goes
// away with the process, however it ends, so a crashed server never blocks
// the next start. The administration client uses the same file to find a
// running standalone server and stop it.
#pragma once

#include <sys/types.h>

#include <string>

namespace palvero {

enum class ServerKind { Service, Standalone };

// The lock file of a server kind:
// - $PALVERO_HOME/server.lock when PALVERO_HOME is set (both kinds);
// - /run/palvero/server.lock for the service;
// - $XDG_RUNTIME_DIR/palvero/server.lock for the standalone server, or
//   /tmp/palvero-<uid>/server.lock when XDG_RUNTIME_DIR is not set.
// With create, missing folders are made (private 0700 ones for the
// standalone server, 0755 for /run/palvero). The folder must be a real
// directory owned by this user (or root for /run/palvero) that nobody else may
// write to; otherwise, or when it cannot be made, the result is empty and
// error tells why.
std::string ServerLockPath(ServerKind kind, bool create, std::string& error);

enum class InstanceState { Acquired, AlreadyRunning, Error };

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance() { Release(); }
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock of kind and writes this process's id into the file.
  // AlreadyRunning: another process holds it; RunningPid() tells which one
  // (0 when it has not written its id yet). Error: ErrorText() tells why.
  InstanceState TryAcquire(ServerKind kind);
  // Adds to the file that this server's port is open now, so that whoever
  // started it can tell it is up without probing a port someone else may
  // hold.
  bool MarkListening();
  // Empties the file and gives the lock up. Done by the destructor too.
  void Release();

  bool Held() const { return fd_ >= 0; }
  pid_t RunningPid() const { return runningPid_; }
  const std::string& ErrorText() const { return error_; }
  const std::string& LockPath() const { return path_; }

 private:
  int fd_ = -1;
  pid_t runningPid_ = 0;
  std::string error_;
  std::string path_;
};

// The id of the process that holds the lock of kind, when that is another
// process; 0 when none does or it cannot be told (no access, no file).
pid_t FindRunningServer(ServerKind kind);

// The same, once that server has said its port is open (MarkListening).
pid_t FindListeningServer(ServerKind kind);

// True when pid is a server program (palvero-svr or palvero-svc) run by this
// user, so it may safely be asked to stop with SIGTERM.
bool IsPalveroServerProcess(pid_t pid);

}  // namespace palvero
