#include "engine/ListingWorker.h"

#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace palvero {
namespace {

// How long the helper stays awake for the next job (the run thread pairs
// and classifies one folder before it asks for the next listing), and how
// long the run thread waits on the flag for a listing still running.
constexpr int64_t kHelperSpinUs = 200;
constexpr int64_t kCallerSpinUs = 500;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

template <class Done>
bool TListingWorker::SpinFor(int64_t microseconds, Done&& done) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(microseconds);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      Relax();
    }
    if (Clock::now() >= until) return done();
  }
}

TListingWorker::TListingWorker() : thread_([this] { Loop(); }) {}

TListingWorker::~TListingWorker() {
  Wait();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TListingWorker::Post(std::function<void()> job) {
  Wait();
  job_ = std::move(job);
  posted_.fetch_add(1);
  // Pairs with the helper's setting of helperAsleep_ and checking posted_:
  // either it sees the new job or this sees it asleep.
  if (helperAsleep_.load()) {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }
}

void TListingWorker::Wait() {
  if (SpinFor(kCallerSpinUs, [this] { return !Outstanding(); })) return;
  std::unique_lock lock(mutex_);
  callerAsleep_ = true;
  changed_.wait(lock, [this] { return !Outstanding(); });
  callerAsleep_ = false;
}

void TListingWorker::Loop() {
  for (;;) {
    if (!SpinFor(kHelperSpinUs, [this] { return Outstanding() || quit_.load(); })) {
      std::unique_lock lock(mutex_);
      helperAsleep_ = true;
      changed_.wait(lock, [this] { return Outstanding() || quit_.load(); });
      helperAsleep_ = false;
    }
    if (!Outstanding()) return;  // quit, and nothing left to do
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    // A job reports through what it captured; nothing it throws may end
    // the thread (and with it the process).
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    finished_.store(posted_.load());
    if (callerAsleep_.load()) {
      { std::lock_guard lock(mutex_); }
      changed_.notify_all();
    }
  }
}

}  // namespace palvero
