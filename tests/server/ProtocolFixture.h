// Shared set-up of the protocol tests: a real server speaking the protocol
// on 127.0.0.1, clients that log in, jobs and folders as they travel, and
// runs the test ends itself (the run of a job is not what these tests are
// about; when it ends and what the server does meanwhile is).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/XmlHandler.h"
#include "server/Protocol.h"
#include "support/ProtocolClient.h"
#include "support/ServerFixture.h"

namespace palvero::test {

// A run that does nothing until the test (or a stop request) ends it; it
// ends like a real one, from a thread of its own through OnFinished.
class GateRun : public TSyncThread {
 public:
  GateRun(TJob& job, Callback onFinished) : job_(job), onFinished_(std::move(onFinished)) {
    statistics_.Assign(*job.Statistics);
  }
  ~GateRun() override {
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  void Start() override {}
  void Hold() override { held_ = true; }
  void Resume() override { held_ = false; }
  bool Held() const override { return held_; }
  void RequestStop() override {
    stopRequested_ = true;
    Finish();
  }
  bool StopRequested() const override { return stopRequested_; }
  void Wait() override {
    std::lock_guard guard(mutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }
  TJob& Job() const override { return job_; }
  const TExecStat& Statistics() const override { return statistics_; }

  // Ends the run from a thread of its own (OnFinished takes the lock).
  void Finish() {
    std::lock_guard guard(mutex_);
    if (finishing_) return;
    finishing_ = true;
    if (stopRequested_) statistics_.StopReason = srCanceled;
    std::shared_ptr<TSyncThread> self = shared_from_this();
    thread_ = std::thread([self, this] { onFinished_(*self); });
  }

 private:
  TJob& job_;
  Callback onFinished_;
  TExecStat statistics_;
  std::atomic<bool> held_{true};
  std::atomic<bool> stopRequested_{false};
  std::mutex mutex_;
  bool finishing_ = false;
  std::thread thread_;
};

class ProtocolFixture : public ServerFixture {
 protected:
  // Starts the server with the protocol. `settings` may replace the peer
  // lookup; the runs are GateRuns, kept in Runs().
  TServerMain& StartProtocolServer(TProtocolSettings settings = {},
                                   const std::function<void(TServerSetup&)>& adjust = {}) {
    return StartServer(MakeProtocolHandler(std::move(settings)), [this, adjust](TServerSetup& setup) {
      setup.CreateRun = [this](TJob& job, const TSyncThreadSettings&, TSyncThread::Callback,
                               TSyncThread::Callback onFinished) -> std::shared_ptr<TSyncThread> {
        auto run = std::make_shared<GateRun>(job, std::move(onFinished));
        std::lock_guard guard(runsMutex_);
        runs_.push_back(run);
        return run;
      };
      if (adjust) adjust(setup);
    });
  }
  // A server that sees every peer as remote (as if it came from another
  // machine) and holds `password` as its remote access password.
  TServerMain& StartRemoteServer(const std::string& password) {
    TProtocolSettings settings;
    settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
    return StartProtocolServer(std::move(settings), [password](TServerSetup& setup) {
      setup.Start.SetRemoteAccessPassword(password);
    });
  }

  // A new client that has read the greeting and is authenticated.
  std::unique_ptr<ProtocolClient> LoggedIn(const std::string& password = {}) {
    auto client = std::make_unique<ProtocolClient>(Port());
    EXPECT_TRUE(client->Connected());
    if (client->Connected()) {
      EXPECT_TRUE(client->Login(password));
    }
    return client;
  }

  // Keeps the server's diagnostic lines for LinesWith and AllLines.
  void CollectDiagnostics(TServerSetup& setup) {
    setup.Diagnostic = [this](const std::string& line) {
      std::lock_guard guard(linesMutex_);
      lines_.push_back(line);
    };
  }
  // The diagnostic lines that hold `text`.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::lock_guard guard(linesMutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
  std::string AllLines() {
    std::lock_guard guard(linesMutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

  // The most recent run the server created.
  std::shared_ptr<GateRun> LastRun() {
    std::lock_guard guard(runsMutex_);
    return runs_.empty() ? nullptr : runs_.back();
  }

  std::filesystem::path JobsPath(const std::string& relative) const { return Path("Jobs/" + relative); }

  static std::string Xml(const TCloneable& object) {
    return TXmlHandler::SaveObjectToText(object).value_or("");
  }
  // A job as a client sends it: only its name set.
  static std::string JobXml(const std::string& name) { return Xml(TJob(name)); }
  // The job a payload holds.
  static std::unique_ptr<TJob> ReadJob(const ProtocolMessage& message) {
    auto job = std::make_unique<TJob>();
    EXPECT_TRUE(message.Payload.has_value()) << message.Word;
    if (message.Payload) {
      EXPECT_TRUE(TXmlHandler::LoadObjectFromText(*job, *message.Payload));
    }
    return job;
  }

  // Puts a job into the running server's tree and onto disk (as a client's
  // "AddJob" would, without a client).
  TJob& AddJobDirectly(const std::string& folderTreePath, std::unique_ptr<TJob> job) {
    std::lock_guard guard(Server().Lock());
    TJobLocation* folder = Server().FindLocation(folderTreePath);
    EXPECT_NE(folder, nullptr);
    auto* added = static_cast<TJob*>(folder->AddChild(std::move(job)));
    added->SaveToDisk();
    return *added;
  }

 private:
  std::mutex runsMutex_;
  std::vector<std::shared_ptr<GateRun>> runs_;
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

}  // namespace palvero::test
