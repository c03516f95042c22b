#include "engine/ListingWorker.h"

#include <utility>

namespace palvero {

TListingWorker::TListingWorker() : thread_([this] { Loop(); }) {}

TListingWorker::~TListingWorker() {
  Wait();
  quit_ = true;
  // The quit counts as one more post so that the sleeping helper wakes.
  posted_.fetch_add(1);
  posted_.notify_one();
  thread_.join();
}

void TListingWorker::Post(std::function<void()> job) {
  Wait();
  job_ = std::move(job);
  posted_.fetch_add(1);
  posted_.notify_one();
}

bool TListingWorker::Withdraw() {
  const uint32_t posted = posted_.load();
  uint32_t unclaimed = posted - 1;
  if (!claimed_.compare_exchange_strong(unclaimed, posted)) return false;
  job_ = nullptr;
  finished_.store(posted);
  return true;
}

void TListingWorker::Wait() {
  const uint32_t posted = posted_.load();
  for (uint32_t finished = finished_.load(); finished != posted; finished = finished_.load())
    finished_.wait(finished);
}

void TListingWorker::Loop() {
  for (uint32_t seen = 0;;) {
    posted_.wait(seen);
    if (quit_.load()) return;
    seen = posted_.load();
    // Lost to Withdraw: the caller took the job back and counted it.
    uint32_t unclaimed = seen - 1;
    if (!claimed_.compare_exchange_strong(unclaimed, seen)) continue;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    // A job reports through what it captured; nothing it throws may end
    // the thread (and with it the process).
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    finished_.store(seen);
    finished_.notify_one();
  }
}

}  // namespace palvero
