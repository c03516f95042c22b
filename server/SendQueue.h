// TSendQueue: what the server sends to one client, written by a thread of
// that client's own. Replies and broadcasts are queued in the order they
// are made and the caller goes on at once, so a client that stops reading
// (a suspended desktop, a slow link) holds up nobody else: not the
// commands of other clients, not the runs whose progress is broadcast, and
// never the server's global lock. A client whose queue passes its bound is
// disconnected, alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "net/NetStatus.h"

namespace palvero {

class TConnection;

// The queue's bound, in bytes of lines and payloads before compression.
inline constexpr std::size_t kMaxQueuedBytes = 8u * 1024 * 1024;

// Told, at most once, why a client that stopped reading is being dropped:
// its queue passed the bound, or a send stayed blocked past the
// connection's send time-out. Called by the posting or the writer thread.
using TDropNotice = std::function<void(const std::string& reason)>;

class TSendQueue {
 public:
  // Starts the writer thread.
  explicit TSendQueue(TConnection& connection, std::size_t maxQueuedBytes = kMaxQueuedBytes,
                      TDropNotice onDrop = {});
  // Finish().
  ~TSendQueue();
  TSendQueue(const TSendQueue&) = delete;
  TSendQueue& operator=(const TSendQueue&) = delete;

  // Queues a line, with its payload when given (any thread). Ok when it is
  // queued. A line or payload the connection would refuse (InvalidText,
  // LineTooLong, PayloadTooLarge) is not queued and leaves the connection
  // usable. LocalShutdown when the connection is ending or broke, or when
  // the queue already held more than its bound: the connection is then
  // shut down.
  TNetStatus Post(std::string_view word, std::string_view param = {},
                  std::optional<std::string_view> payload = std::nullopt);
  // Writes what is still queued (unless the connection broke), then ends
  // the writer. Idempotent.
  void Finish();

 private:
  struct TItem {
    std::string Word;
    std::string Param;
    std::optional<std::string> Payload;
  };
  void WriterLoop();

  TConnection& connection_;
  const std::size_t maxQueuedBytes_;
  const TDropNotice onDrop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TItem> items_;
  std::size_t queuedBytes_ = 0;
  bool finishing_ = false;
  bool broken_ = false;
  std::thread writer_;
};

}  // namespace palvero
