// The fixture of the palvero-ctl tests: a real server speaking the protocol
// on a free loopback port with its jobs folder in the sandbox, the built
// palvero-ctl run against it, and a second connection (the client core)
// that watches what every command did to the server's tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CtlTestUtil.h"
#include "clientcore/ServerConnection.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "server/Protocol.h"
#include "support/ServerFixture.h"

namespace palvero::test {

inline const char* CtlProgram() {
  return PALVERO_CTL_PROGRAM;
}

class CtlTest : public ServerFixture {
 protected:
  void TearDown() override {
    observer_.reset();
    ServerFixture::TearDown();
  }

  // A server speaking the protocol. With a password, every peer counts as
  // remote and has to give it.
  void StartProtocolServer(const std::string& password = {}) {
    TProtocolSettings settings;
    if (!password.empty())
      settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
    StartServer(MakeProtocolHandler(settings), [&](TServerSetup& setup) {
      if (!password.empty()) setup.Start.SetRemoteAccessPassword(password);
    });
  }

  // Runs palvero-ctl against the server (--port added) to its end. The
  // password variable of the test's own environment is left out.
  ChildResult Ctl(std::vector<std::string> args, ChildProcess::Options options = {}) {
    return StartCtl(std::move(args), std::move(options))->Finish();
  }
  std::unique_ptr<ChildProcess> StartCtl(std::vector<std::string> args, ChildProcess::Options options = {}) {
    args.insert(args.begin(), {"--port", std::to_string(Port())});
    options.Unset.push_back("PALVERO_PASSWORD");
    return std::make_unique<ChildProcess>(CtlProgram(), args, options);
  }

  // A second connection holding the server's tree.
  TServerConnection& Observer() {
    if (!observer_) {
      observer_ = std::make_unique<TServerConnection>();
      observer_->Connect("127.0.0.1", Port());
      observer_->WaitFor([&] { return observer_->TreeReceived() || observer_->CloseReason(); }, kChildWaitMs);
      EXPECT_TRUE(observer_->TreeReceived());
    }
    return *observer_;
  }
  // Waits until the observer's mirror satisfies `test` (the server sent the
  // change before it answered palvero-ctl; it may just not be read yet).
  bool ObserverSees(const std::function<bool(TJobMirror&)>& test) {
    TServerConnection& observer = Observer();
    return observer.WaitFor([&] { return test(observer.Mirror()); }, kChildWaitMs);
  }

  // A job copying `source` to `target` (both made) below the jobs folder.
  void WriteCopyJob(const std::string& relative, const std::string& source, const std::string& target) {
    const std::string name = std::filesystem::path(relative).filename().string();
    WriteJobFile(relative, *MakeJob(name, Path(source).string(), Path(target).string()));
  }
  // A job whose pre-sync process cannot start: its runs end with an error.
  void WriteFailingJob(const std::string& relative) {
    const std::string name = std::filesystem::path(relative).filename().string();
    auto job = MakeJob(name, Path(name + "-src").string(), Path(name + "-dst").string());
    TProcess& process = job->Options->GetGroup<TProcessOption>().PreProcess();
    process.SetCommandLine(Path("no-such-program").string());
    process.SetEnabled(true);
    WriteJobFile(relative, *job);
  }
  // Waits until the server's job at `path` is in `status`.
  bool ServerJobIs(const std::string& path, TJobStatus status) {
    return WaitUntil([&] {
      const TJob* job = Server().FindJob(path);
      return job != nullptr && job->Status == status;
    });
  }

 private:
  std::unique_ptr<TServerConnection> observer_;
};

}  // namespace palvero::test
