// A client's own send queue and writer; see SendQueue.h.
#include "server/SendQueue.h"

#include <string>
#include <utility>

#include "net/Connection.h"

namespace palvero {

TSendQueue::TSendQueue(TConnection& connection, std::size_t maxQueuedBytes, TDropNotice onDrop)
    : connection_(connection),
      maxQueuedBytes_(maxQueuedBytes),
      onDrop_(std::move(onDrop)),
      writer_(&TSendQueue::WriterLoop, this) {}

TSendQueue::~TSendQueue() {
  Finish();
}

TNetStatus TSendQueue::Post(std::string_view word, std::string_view param,
                            std::optional<std::string_view> payload) {
  if (payload && payload->size() > connection_.Limits().MaxPayload) return TNetStatus::PayloadTooLarge;
  std::unique_lock lock(mutex_);
  if (broken_ || finishing_) return TNetStatus::LocalShutdown;
  if (queuedBytes_ > maxQueuedBytes_) {
    // The client has not read for a long while: waiting for it would only
    // pile up more.
    broken_ = true;
    items_.clear();
    const std::size_t dropped = std::exchange(queuedBytes_, 0);
    lock.unlock();
    wake_.notify_all();
    connection_.Shutdown();
    if (onDrop_) onDrop_(std::to_string(dropped) + " bytes were waiting to be sent to it");
    return TNetStatus::LocalShutdown;
  }
  TItem item{std::string(word), std::string(param), std::nullopt};
  if (payload) item.Payload.emplace(*payload);
  queuedBytes_ += item.Word.size() + item.Param.size() + (item.Payload ? item.Payload->size() : 0);
  items_.push_back(std::move(item));
  lock.unlock();
  wake_.notify_all();
  return TNetStatus::Ok;
}

void TSendQueue::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

void TSendQueue::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return broken_ || finishing_ || !items_.empty(); });
    if (broken_ || items_.empty()) return;
    TItem item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    const TNetStatus status = item.Payload ? connection_.WriteMessage(item.Word, item.Param, *item.Payload)
                                           : connection_.WriteLine(item.Word, item.Param);
    lock.lock();
    if (broken_) return;
    queuedBytes_ -= item.Word.size() + item.Param.size() + (item.Payload ? item.Payload->size() : 0);
    // A line the connection refuses unsent leaves it usable; any other
    // failure broke it for good.
    if (status != TNetStatus::Ok && status != TNetStatus::InvalidText && status != TNetStatus::LineTooLong &&
        status != TNetStatus::PayloadTooLarge) {
      broken_ = true;
      items_.clear();
      queuedBytes_ = 0;
      lock.unlock();
      // A peer that went away is no news; one that stopped reading is.
      if (status == TNetStatus::TimedOut && onDrop_) onDrop_("a send to it stayed blocked too long");
      return;
    }
  }
}

}  // namespace palvero
