// A scripted stand-in for a server, for the client tests that need a server
// misbehaving in ways the real one never does (another greeting, another
// version, a connection that ends inside a payload). It listens on a free
// loopback port, accepts one client over the real compressed connection and
// runs the test's script with it in a thread of its own; the connection is
// closed when the script returns.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/Connection.h"
#include "net/Listener.h"
#include "net/ProtocolWords.h"

namespace palvero::test {

class FakeServer {
 public:
  // Safety bound of the script's reads: a client that never writes fails
  // the test instead of hanging it.
  static constexpr int kWaitMs = 20000;

  using Script = std::function<void(FakeServer& server, TConnection& connection)>;

  explicit FakeServer(Script script) {
    EXPECT_EQ(listener_.Open(0, false), TNetStatus::Ok);
    thread_ = std::thread([this, script = std::move(script)] {
      TListener::TAccepted accepted = listener_.Accept(kWaitMs);
      if (accepted.Status != TNetStatus::Ok) return;
      script(*this, *accepted.Connection);
    });
  }
  ~FakeServer() {
    listener_.Close();
    if (thread_.joinable()) thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t Port() const { return listener_.Port(); }

  // Waits for the script to end (the connection is closed by then).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The next line of the client, recorded for Received(); nullopt when the
  // connection ended (or nothing came in time).
  std::optional<std::string> ReadLine(TConnection& connection) {
    std::string line;
    if (connection.ReadLine(line, kWaitMs) != TNetStatus::Ok) return std::nullopt;
    std::lock_guard lock(mutex_);
    received_.push_back(line);
    return line;
  }
  // Reads lines until one equals `line`; false when the connection ended first.
  bool ReadUntil(TConnection& connection, const std::string& line) {
    for (;;) {
      std::optional<std::string> next = ReadLine(connection);
      if (!next) return false;
      if (*next == line) return true;
    }
  }
  // Reads until the client closes; true when it did.
  bool ReadToEnd(TConnection& connection) {
    for (;;) {
      std::string line;
      const TNetStatus status = connection.ReadLine(line, kWaitMs);
      if (status == TNetStatus::Closed || status == TNetStatus::Reset) return true;
      if (status != TNetStatus::Ok) return false;
      std::lock_guard lock(mutex_);
      received_.push_back(line);
    }
  }
  // Every line the client sent so far.
  std::vector<std::string> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // The server's greeting, with the version and the last line given.
  static void Greet(TConnection& connection, std::string_view version = words::kProtocolVersion,
                    std::string_view last = words::kAuthenticated) {
    connection.WriteLine(words::kWelcome, words::kWelcomeText);
    connection.WriteLine(words::kVersion, version);
    connection.WriteLine(last);
  }
  // A document holding a root folder with the given inner XML.
  static std::string RootDocument(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\"><Location Name=\"root\">" +
           inner + "</Location></Palvero>\n";
  }
  static std::string JobDocument(const std::string& name, const std::string& status = "Normal") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">" +
           JobElement(name, status) + "</Palvero>\n";
  }
  static std::string JobElement(const std::string& name, const std::string& status = "Normal") {
    return "<Job Name=\"" + name + "\" Status=\"" + status + "\"/>";
  }
  // Greets, waits for "List \" and answers it with a root holding `inner`.
  void GreetAndList(TConnection& connection, const std::string& inner) {
    Greet(connection);
    if (!ReadUntil(connection, "List \\")) return;
    connection.WriteMessage(words::kFolderChange, "\\", RootDocument(inner));
  }

 private:
  TListener listener_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace palvero::test
