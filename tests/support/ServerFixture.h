// Test fixture with a real server: a TServerMain listening on 127.0.0.1 on a
// free port, its jobs folder and settings inside the sandbox, its message
// loop running in a thread of its own as the server's main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/Job.h"
#include "net/Connection.h"
#include "server/ServerMain.h"
#include "support/Sandbox.h"

namespace palvero::test {

class ServerFixture : public Sandbox {
 protected:
  // Lets blocked runs end, stops a server still running, then removes the
  // sandbox.
  void TearDown() override;

  // The jobs folder of the server (created by the server when missing).
  std::string JobsFolder() const { return Path("Jobs").string(); }
  // Writes `job` as a job file below the jobs folder: "A/B/Name" gives
  // Jobs/A/B/Name.pvj (folders made as needed). Call before StartServer.
  void WriteJobFile(const std::string& relative, const TJob& job) const;
  // A job that copies `source` to `target` one way; both folders are made.
  static std::unique_ptr<TJob> MakeJob(const std::string& name, const std::string& source,
                                       const std::string& target);
  // A job whose run waits for its pre-sync process, which waits on a FIFO
  // nobody writes to: the run goes on until it is stopped, released or the
  // test ends.
  void WriteBlockedJob(const std::string& relative);
  // Lets the pre-sync process of a job made by WriteBlockedJob end. Opening
  // the FIFO waits until the process has opened it, so the release is never
  // lost to a process that has not got that far yet.
  void ReleaseBlockedJob(const std::string& name) const;

  // Starts the server with the protocol `handler` (none: connections are
  // closed at once); `adjust` may change the setup first. A server that
  // does not start fails the test; the object is returned all the same.
  TServerMain& StartServer(TConnectionHandler handler = {},
                           const std::function<void(TServerSetup&)>& adjust = {});
  // Posts StopServer, waits for the message loop to end and shuts the
  // server down (every run stopped and its job saved). The object stays for
  // inspection until TearDown. Returns the loop's exit code.
  int StopServer();
  TServerMain& Server() const { return *server_; }
  std::uint16_t Port() const { return server_ ? server_->Port() : 0; }

  // A client connection to the server over 127.0.0.1; null on failure.
  std::unique_ptr<TConnection> Connect(int timeoutMs = 5000) const;

  // Polls `condition` with the server's lock held until it holds or
  // `timeoutMs` has passed; the result tells which. For waiting on runs,
  // which end in their own time; the time-out only keeps a broken server
  // from hanging the test.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) const;

 private:
  std::unique_ptr<TServerMain> server_;
  std::thread loop_;
  int exitCode_ = -1;
  std::vector<std::string> fifos_;
};

}  // namespace palvero::test
