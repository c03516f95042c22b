// A small client of the command protocol for tests: connects to a server on
// 127.0.0.1 through the real compressed connection, sends lines and
// payloads, and reads the server's lines with the payloads that belong to
// them. It keeps its own list of which server words carry a payload, so it
// does not trust the code under test for the framing.
//
// Tests never wait for "nothing to happen": Barrier() sends a word the
// server does not know and reads up to its "Unknown Command" answer. A
// connection's commands are handled one after the other, so whatever an
// earlier command sent to this client has arrived by then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Connection.h"
#include "net/NetStatus.h"

namespace palvero::test {

struct ProtocolMessage {
  std::string Word;
  std::string Param;
  std::optional<std::string> Payload;
};

class ProtocolClient {
 public:
  // Safety bound of every read: a broken server fails the test instead of
  // hanging it. No test depends on this time.
  static constexpr int kWaitMs = 20000;

  // Connects to 127.0.0.1:port. `limits` bound what this side receives and
  // sends; larger ones let a test send over-long lines.
  explicit ProtocolClient(std::uint16_t port, TNetLimits limits = {});
  ~ProtocolClient();
  ProtocolClient(const ProtocolClient&) = delete;
  ProtocolClient& operator=(const ProtocolClient&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  TConnection& Connection() { return *connection_; }

  TNetStatus Send(std::string_view word, std::string_view param = {});
  TNetStatus SendWithPayload(std::string_view word, std::string_view param, std::string_view payload);
  // Writes bytes to the socket as they are, outside the compressed stream.
  bool SendRaw(std::string_view bytes);

  // The next message of the server (with its payload for the words that
  // carry one). Not Ok when the connection ended or broke.
  TNetStatus Read(ProtocolMessage& message, int timeoutMs = kWaitMs);
  // Reads until a message with `word` (exact) arrives; the messages read
  // before it are appended to `before` when given. nullopt when the
  // connection ended first.
  std::optional<ProtocolMessage> ReadUntil(std::string_view word,
                                           std::vector<ProtocolMessage>* before = nullptr,
                                           int timeoutMs = kWaitMs);
  // The three greeting lines.
  std::vector<ProtocolMessage> ReadGreeting();
  // Reads the greeting and, when the server asks for it, answers with
  // `password`; true once authenticated.
  bool Login(const std::string& password = {});
  // Everything the server sent to this client before it answered a word it
  // does not know; nullopt when the connection ended first.
  std::optional<std::vector<ProtocolMessage>> Barrier();
  // Reads until the server ends the connection; true when it did (and did
  // not just go silent). Messages read on the way go to `before`.
  bool WaitForClose(std::vector<ProtocolMessage>* before = nullptr);

  // Whether a server line with this word is followed by a payload.
  static bool CarriesPayload(std::string_view word);

 private:
  std::unique_ptr<TConnection> connection_;
};

}  // namespace palvero::test
