// Test client of the command protocol.

#include "support/ProtocolClient.h"

#include <sys/socket.h>

#include <array>

#include "net/Client.h"
#include "net/Params.h"
#include "net/ProtocolWords.h"

namespace palvero::test {

namespace {

// Server words followed by a payload: the items, statistics, options and
// log files it sends.
constexpr std::array<std::string_view, 8> kPayloadWords{
    words::kAddJob,       words::kAddFolder, words::kEdit,   words::kJobChange,
    words::kFolderChange, words::kJobStat,   words::kGetLog, words::kGetOptions};

// Only these statuses mean the peer's side ended; Truncated counts as well, while timeouts and
// other errors do not, and WaitForClose relies on that split.
bool IsEnd(TNetStatus status) {
  return status == TNetStatus::Closed || status == TNetStatus::Reset || status == TNetStatus::Truncated;
}

}  // namespace

// On a failed connect connection_ stays empty, and the other methods use it without a check, so
// callers should confirm the connection before sending or reading.
ProtocolClient::ProtocolClient(std::uint16_t port, TNetLimits limits) {
  TConnector connector;
  TConnector::TResult result = connector.Connect("127.0.0.1", port, kWaitMs, limits);
  if (result.Status == TNetStatus::Ok) connection_ = std::move(result.Connection);
}

ProtocolClient::~ProtocolClient() = default;

bool ProtocolClient::CarriesPayload(std::string_view word) {
  for (std::string_view w : kPayloadWords)
    if (w == word) return true;
  return false;
}

TNetStatus ProtocolClient::Send(std::string_view word, std::string_view param) {
  return connection_->WriteLine(word, param);
}

TNetStatus ProtocolClient::SendWithPayload(std::string_view word, std::string_view param,
                                           std::string_view payload) {
  return connection_->WriteMessage(word, param, payload);
}

// Bypasses the connection's framing to put bytes on the socket exactly as given; the loop covers
// partial sends, and MSG_NOSIGNAL makes a closed peer show up as an error result instead of
// SIGPIPE.
bool ProtocolClient::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection_->Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

TNetStatus ProtocolClient::Read(ProtocolMessage& message, int timeoutMs) {
  std::string line;
  TNetStatus status = connection_->ReadLine(line, timeoutMs);
  if (status != TNetStatus::Ok) return status;
  // The words of the server may hold a blank ("Unknown Command").
  if (line.starts_with(words::kUnknownCommand)) {
    message = {line, {}, std::nullopt};
    return status;
  }
  TReplyLine split = SplitReplyLine(line);
  message = {split.Word, split.Param, std::nullopt};
  // A failed payload read returns that status with message already holding the word and param but
  // no payload.
  if (CarriesPayload(message.Word)) {
    std::string payload;
    status = connection_->ReadPayload(payload, timeoutMs);
    if (status != TNetStatus::Ok) return status;
    message.Payload = std::move(payload);
  }
  return TNetStatus::Ok;
}

// Skipped messages go into before when it is given; any non-Ok read, a timeout included, ends the
// search with nullopt.
std::optional<ProtocolMessage> ProtocolClient::ReadUntil(std::string_view word,
                                                         std::vector<ProtocolMessage>* before,
                                                         int timeoutMs) {
  ProtocolMessage message;
  while (Read(message, timeoutMs) == TNetStatus::Ok) {
    if (message.Word == word) return message;
    if (before) before->push_back(message);
  }
  return std::nullopt;
}

std::vector<ProtocolMessage> ProtocolClient::ReadGreeting() {
  std::vector<ProtocolMessage> lines;
  ProtocolMessage message;
  // Stops early on a failed read, so fewer than three lines means the greeting was cut short.
  for (int i = 0; i < 3 && Read(message) == TNetStatus::Ok; ++i) lines.push_back(message);
  return lines;
}

bool ProtocolClient::Login(const std::string& password) {
  std::vector<ProtocolMessage> greeting = ReadGreeting();
  if (greeting.size() != 3) return false;
  // The third greeting line decides: Authenticated means no password is asked, and anything other
  // than the password prompt fails the login.
  if (greeting[2].Word == words::kAuthenticated) return true;
  if (greeting[2].Word != words::kPassword || Send(words::kPassword, password) != TNetStatus::Ok)
    return false;
  ProtocolMessage answer;
  return Read(answer) == TNetStatus::Ok && answer.Word == words::kAuthenticated;
}

std::optional<std::vector<ProtocolMessage>> ProtocolClient::Barrier() {
  // The reply to this unknown command marks a point in the stream, and the messages read before it
  // are returned.
  if (Send("NoSuchCommandHere") != TNetStatus::Ok) return std::nullopt;
  std::vector<ProtocolMessage> before;
  if (!ReadUntil(words::kUnknownCommand, &before)) return std::nullopt;
  return before;
}

bool ProtocolClient::WaitForClose(std::vector<ProtocolMessage>* before) {
  ProtocolMessage message;
  for (;;) {
    const TNetStatus status = Read(message);
    if (status == TNetStatus::Ok) {
      if (before) before->push_back(message);
      continue;
    }
    // Messages read before the end are collected; a timeout or other error gives false rather than
    // counting as a close.
    return IsEnd(status);
  }
}

}  // namespace palvero::test
