#include "engine/CopyAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/AtomicFile.h"

namespace palvero {
namespace {

// Files asked ahead between two measurements.
constexpr int kGaugeWindow = 256;
// Waiting for a core over a quarter of the running time: no core of its own.
constexpr int64_t kWaitDenominator = 4;

}  // namespace

TCopyAhead::TCopyAhead(TCopier copier, int helpers, uint64_t heldBytes)
    : copier_(std::move(copier)), heldBytes_(heldBytes) {
  for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Loop(); });
}

TCopyAhead::~TCopyAhead() {
  Clear();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void TCopyAhead::Ask(TCopyJob job) {
  {
    std::lock_guard lock(mutex_);
    auto request = std::make_shared<TRequest>();
    request->Job = std::move(job);
    order_.push_back(std::move(request));
  }
  work_.notify_one();
}

std::optional<TCopiedAhead> TCopyAhead::Take(const std::string& from, const std::string& to) {
  std::unique_lock lock(mutex_);
  TOrder::iterator at = order_.begin();
  while (at != order_.end() && ((*at)->Job.To != to || (*at)->Job.From != from)) ++at;
  if (at == order_.end()) return std::nullopt;
  while (order_.begin() != at) Drop(order_.begin());
  const std::shared_ptr<TRequest> request = *at;
  // Rather than sleep while a helper copies the file it needs, the run
  // thread copies the next one no helper has begun; it sleeps only when
  // there is none.
  while (request->State == TState::Copying) {
    if (std::shared_ptr<TRequest> next = NextToCopy()) {
      Copy(next, lock);
      continue;
    }
    runWaits_ = true;
    done_.wait(lock, [&] { return request->State == TState::Done; });
    runWaits_ = false;
  }
  std::optional<TCopiedAhead> taken;
  if (request->State == TState::Done && request->Result.Ok())
    taken = TCopiedAhead{std::move(request->Result), request->Job.Size};
  // Taken back (never begun), failed, or handed over: either way it is no
  // longer the helpers'. A copy handed over is the caller's to remove.
  if (taken) request->Result.Intermediate.clear();
  Drop(at);
  lock.unlock();
  // The window has room for one more.
  work_.notify_one();
  return taken;
}

void TCopyAhead::Clear() {
  std::unique_lock lock(mutex_);
  while (!order_.empty()) Drop(order_.begin());
  runWaits_ = true;
  done_.wait(lock, [&] { return copying_ == 0; });
  runWaits_ = false;
}

void TCopyAhead::Drop(TOrder::iterator at) {
  TRequest& request = **at;
  // A helper still copying it notices and gives up, and removes what it
  // wrote; it holds its own reference until then.
  request.Cancel = true;
  if (request.State != TState::Waiting) held_ -= request.Job.Size;
  if (request.State == TState::Done && !request.Result.Intermediate.empty())
    ::unlink(request.Result.Intermediate.c_str());
  order_.erase(at);
}

std::shared_ptr<TCopyAhead::TRequest> TCopyAhead::NextToCopy() {
  if (held_ >= heldBytes_) return nullptr;
  for (const auto& request : order_)
    if (request->State == TState::Waiting) return request;
  return nullptr;
}

void TCopyAhead::Copy(const std::shared_ptr<TRequest>& request, std::unique_lock<std::mutex>& lock) {
  request->State = TState::Copying;
  held_ += request->Job.Size;
  ++copying_;
  lock.unlock();
  CopyResult result;
  // A copy reports through its result; nothing it throws may end the
  // thread (and with it the process).
  try {
    result = copier_(request->Job, [&cancel = request->Cancel] { return cancel.load(); });
  } catch (...) {
    result.Outcome = CopyOutcome::Failed;
  }
  lock.lock();
  // Dropped meanwhile: nobody will take it, so nothing of it may stay.
  if (request->Cancel && !result.Intermediate.empty()) ::unlink(result.Intermediate.c_str());
  if (!request->Cancel) request->Result = std::move(result);
  request->State = TState::Done;
  --copying_;
  if (runWaits_) done_.notify_one();
}

TCopyAheadGauge::TCopyAheadGauge(TWallClock wall, TThreadSampler threads)
    : wall_(std::move(wall)), threads_(std::move(threads)) {}

int64_t TCopyAheadGauge::SteadyNs() {
  std::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TCopyAheadGauge::TThreadTimes TCopyAheadGauge::ThreadTimes(const std::vector<int>& tids) {
  TThreadTimes times;
  // "schedstat": nanoseconds on a core, nanoseconds waiting on a run queue,
  // time slices.
  const auto add = [&times](const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path, 256);
    long long run = 0, wait = 0;
    if (!text || std::sscanf(text->c_str(), "%lld %lld", &run, &wait) != 2) return;
    times.RunNs += run;
    times.WaitNs += wait;
  };
  add("/proc/thread-self/schedstat");
  for (const int tid : tids) add("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  return times;
}

bool TCopyAheadGauge::Begin() {
  if (paused_ && wall_() < pausedUntil_) return false;
  paused_ = false;
  return true;
}

bool TCopyAheadGauge::Asked() {
  if (paused_) return false;
  if (asked_++ == 0) {
    windowStart_ = wall_();
    windowTimes_ = threads_();
    return true;
  }
  if (asked_ < kGaugeWindow) return true;
  const int64_t now = wall_();
  const TThreadTimes times = threads_();
  const int64_t ran = times.RunNs - windowTimes_.RunNs, waited = times.WaitNs - windowTimes_.WaitNs;
  paused_ = waited * kWaitDenominator > ran;
  if (paused_) {
    pausedUntil_ = now + pauseWindows_ * (now - windowStart_);
    pauseWindows_ = std::min(2 * pauseWindows_, kLongestPause);
  } else {
    pauseWindows_ = kFirstPause;
  }
  asked_ = 0;
  return !paused_;
}

std::vector<int> TCopyAhead::HelperThreads() {
  std::lock_guard lock(mutex_);
  return helperThreads_;
}

void TCopyAhead::Loop() {
  std::unique_lock lock(mutex_);
  helperThreads_.push_back(static_cast<int>(::gettid()));
  for (;;) {
    std::shared_ptr<TRequest> request;
    work_.wait(lock, [&] { return quit_ || (request = NextToCopy()) != nullptr; });
    if (quit_) return;
    Copy(request, lock);
  }
}

}  // namespace palvero
