// Helpers of the client-core tests: a listener that records what a
// connection raised (and on which thread), and waits with a safety bound.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clientcore/ConnectionManager.h"
#include "clientcore/ServerConnection.h"
#include "net/ProtocolWords.h"

namespace palvero::test {

// Safety bound of every wait: a broken client or server fails the test
// instead of hanging it. No test depends on this time.
inline constexpr int kClientWaitMs = 20000;

class RecordingListener : public TServerListener {
 public:
  struct Event {
    std::string Text;  // "connected", "handshake:authenticated", "tree:JobChange \A", "closed:..."
    std::thread::id Thread;
  };

  void OnConnected(TServerConnection&) override { Add("connected"); }
  void OnHandshake(TServerConnection&, THandshakeEvent event) override {
    Add(std::string("handshake:") + HandshakeEventText(event));
  }
  void OnTreeChange(TServerConnection&, const TTreeChange& change) override {
    static constexpr std::string_view kNames[] = {words::kAddJob,       words::kAddFolder, words::kJobChange,
                                                  words::kFolderChange, words::kJobStat,   words::kRename,
                                                  words::kDelete};
    Add("tree:" + std::string(kNames[static_cast<int>(change.Kind)]) + " " + change.Path +
        (change.Applied ? "" : " (not applied)"));
  }
  void OnOptions(TServerConnection&, const TServerOptions&) override { Add("options"); }
  void OnLog(TServerConnection&, const std::string& path, const std::string&,
             const std::string& bytes) override {
    Add("log:" + path);
    std::lock_guard lock(mutex_);
    logBytes_ = bytes;
  }
  void OnClosed(TServerConnection&, TCloseReason reason, const std::string&) override {
    Add(std::string("closed:") + CloseReasonText(reason));
  }

  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Event& event : Events()) texts.push_back(event.Text);
    return texts;
  }
  bool Saw(const std::string& text) const {
    for (const Event& event : Events())
      if (event.Text == text) return true;
    return false;
  }
  std::string LogBytes() const {
    std::lock_guard lock(mutex_);
    return logBytes_;
  }

 private:
  void Add(std::string text) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(text), std::this_thread::get_id()});
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::string logBytes_;
};

// Waits until the connection holds the server's tree, or has ended.
inline bool WaitForTree(const TServerConnection& connection) {
  connection.WaitFor([&] { return connection.TreeReceived() || connection.CloseReason().has_value(); },
                     kClientWaitMs);
  return connection.TreeReceived();
}

// Waits until the connection attempt has ended; the reason, or nullopt on
// time-out.
inline std::optional<TCloseReason> WaitForClose(const TServerConnection& connection) {
  connection.WaitFor([&] { return connection.CloseReason().has_value(); }, kClientWaitMs);
  return connection.CloseReason();
}

// Sends a barrier and waits until it has come back; false when the
// connection ended first.
inline bool Barrier(TServerConnection& connection) {
  const std::uint64_t ticket = connection.SendBarrier();
  if (ticket == 0) return false;
  connection.WaitFor(
      [&] {
        return connection.BarrierPassed(ticket) || connection.State() == TConnectionState::Disconnected;
      },
      kClientWaitMs);
  return connection.BarrierPassed(ticket);
}

// Appends an entry with the given name, address and port to `manager`.
inline TConnectionEntry& AddEntry(TConnectionManager& manager, const std::string& name,
                                  const std::string& address, int port) {
  auto entry = std::make_unique<TConnectionEntry>();
  entry->DisplayName = name;
  entry->Address = address;
  entry->Port = port;
  return manager.Add(std::move(entry));
}

}  // namespace palvero::test
