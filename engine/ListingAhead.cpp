#include "engine/ListingAhead.h"

#include <algorithm>
#include <utility>

namespace palvero {
namespace {

// However many sides the walk passes over or asks for at once, the
// listings held stay within this many windows.
constexpr size_t kHeldWindows = 4;

}  // namespace

void TFolderListing::Add(const TListedEntry& entry, std::string_view name) {
  TListedEntry& added = Entries.emplace_back(entry);
  added.NameOffset = static_cast<uint32_t>(Names.size());
  added.NameLength = static_cast<uint32_t>(name.size());
  Names.append(name);
}

void TFolderListing::Clear() {
  Entries.clear();
  Names.clear();
  Unsupported.clear();
}

TListingAhead::TListingAhead(TLister lister, int helpers, size_t window, size_t heldEntries)
    : lister_(std::move(lister)), window_(window > 0 ? window : 1), heldEntries_(heldEntries) {
  for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Loop(); });
}

TListingAhead::~TListingAhead() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    for (const auto& request : order_) request->Cancel = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

std::string TListingAhead::IndexName(const TListingKey& key) {
  std::string name;
  name.reserve(key.Path.size() + 2);
  name += key.SourceSide ? 's' : 't';
  name += key.FollowLink ? 'l' : '-';
  name += key.Path;
  return name;
}

void TListingAhead::Ask(const std::vector<TListingKey>& keys) {
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    const TOrder::iterator front = order_.begin();
    for (const TListingKey& key : keys) {
      std::string name = IndexName(key);
      if (index_.count(name) != 0) continue;
      auto request = std::make_shared<TRequest>();
      request->Key = key;
      index_.emplace(std::move(name), order_.insert(front, std::move(request)));
      added = true;
    }
  }
  if (added) work_.notify_all();
}

TListingAhead::TTaken TListingAhead::Take(const TListingKey& key, TFolderListing& listing) {
  std::unique_lock lock(mutex_);
  const auto found = index_.find(IndexName(key));
  if (found == index_.end()) return TTaken::NotAsked;
  const TOrder::iterator at = found->second;
  while (order_.begin() != at) Unlink(order_.begin());
  const std::shared_ptr<TRequest> request = *at;
  if (request->State == TState::Waiting) {
    Unlink(at);
    return TTaken::NotAsked;
  }
  WaitFor(*request, lock);
  listing = std::move(request->Listing);
  const bool ok = request->Ok;
  Unlink(at);
  // The window moved on by one side. Sleeping helpers are woken once a few
  // sides wait in it, not for each one: every wake costs a switch on both
  // sides, and a side no helper has begun is listed by the walk anyway.
  const bool wake = SidesToList() >= std::max<size_t>(1, window_ / 2);
  lock.unlock();
  if (wake) work_.notify_all();
  return ok ? TTaken::Listed : TTaken::Failed;
}

void TListingAhead::WaitFor(const TRequest& request, std::unique_lock<std::mutex>& lock) {
  // Rather than sleep while a helper lists the side it needs, the walk
  // lists the next side no helper has begun; it sleeps only when there is
  // none. Every sleep costs it a switch, and a core it has would stay idle.
  while (request.State == TState::Listing) {
    if (std::shared_ptr<TRequest> next = NextToList()) {
      List(next, lock);
      continue;
    }
    walkWaits_ = true;
    done_.wait(lock, [&] { return request.State == TState::Done; });
    walkWaits_ = false;
  }
}

void TListingAhead::Clear() {
  std::lock_guard lock(mutex_);
  while (!order_.empty()) Unlink(order_.begin());
}

size_t TListingAhead::HeldForTest() {
  std::lock_guard lock(mutex_);
  return held_;
}

void TListingAhead::Unlink(TOrder::iterator at) {
  TRequest& request = **at;
  // A helper still listing it notices and gives up; it holds its own
  // reference until then.
  request.Cancel = true;
  if (request.State != TState::Waiting) --held_;
  entriesHeld_ -= std::exchange(request.Entries, 0);
  index_.erase(IndexName(request.Key));
  order_.erase(at);
}

size_t TListingAhead::SidesToList() const {
  size_t position = 0, waiting = 0;
  for (const auto& request : order_) {
    if (position++ == window_) break;
    waiting += request->State == TState::Waiting;
  }
  return waiting;
}

std::shared_ptr<TListingAhead::TRequest> TListingAhead::NextToList() {
  if (held_ >= kHeldWindows * window_ || entriesHeld_ >= heldEntries_) return nullptr;
  size_t position = 0;
  for (const auto& request : order_) {
    if (position++ == window_) break;
    if (request->State == TState::Waiting) return request;
  }
  return nullptr;
}

void TListingAhead::List(const std::shared_ptr<TRequest>& request, std::unique_lock<std::mutex>& lock) {
  request->State = TState::Listing;
  ++held_;
  lock.unlock();
  TFolderListing listing;
  bool ok = false;
  // A listing reports through its result; nothing it throws may end the
  // thread (and with it the process).
  try {
    ok = lister_(request->Key, listing, [&cancel = request->Cancel] { return cancel.load(); });
  } catch (...) {
    ok = false;
  }
  lock.lock();
  if (!request->Cancel) {
    request->Entries = listing.Entries.size();
    entriesHeld_ += request->Entries;
    request->Listing = std::move(listing);
    request->Ok = ok;
  }
  request->State = TState::Done;
  if (walkWaits_) done_.notify_one();
}

void TListingAhead::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<TRequest> request;
    work_.wait(lock, [&] { return quit_ || (request = NextToList()) != nullptr; });
    if (quit_) return;
    List(request, lock);
  }
}

}  // namespace palvero
