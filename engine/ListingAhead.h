// TListingAhead: lists folders ahead of the walk on a few helper threads.
// The walk asks for the sides of the folders it will scan next, in the order
// it will scan them; the helpers list them into plain buffers while the walk
// pairs and classifies what it already has. Nothing spins: a helper sleeps
// while there is nothing to list or the listings made are not taken yet; the
// walk, while a helper makes the listing it needs, lists the next side no
// one has begun and sleeps only when there is none. A side the helpers have
// not begun when the walk needs it is taken back, and the walk lists it
// itself: on a busy machine, waiting for a helper to get a core would cost
// more than the listing.
//
// Only the walk's thread asks, takes and clears. Listings are made and held
// only for the first `window` folder sides of the walk's order, and no new
// one is begun while those held reach a number of entries, so the memory
// they take follows the largest folders, not the tree.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/FileInfo.h"

namespace palvero {

// One side of one folder as the walk lists it.
struct TListingKey {
  std::string Path;
  bool SourceSide = false;
  // Whether the path itself may be a link to a folder (a pair's root).
  bool FollowLink = false;
};

// One kept entry of a listing, its name in the listing's buffer.
struct TListedEntry {
  uint64_t Size = 0;
  TFileTime Time = 0;
  uint32_t Attributes = 0;
  uint32_t NameOffset = 0;
  uint32_t NameLength = 0;
};

// A folder side's listing as plain data: a helper makes it without
// touching the scan tree's entry and name stores, which the walk's thread
// uses at the same time.
struct TFolderListing {
  std::vector<TListedEntry> Entries;
  std::string Names;
  // FIFOs, sockets and devices, by name only.
  std::vector<std::string> Unsupported;

  void Add(const TListedEntry& entry, std::string_view name);
  std::string_view NameOf(const TListedEntry& entry) const {
    return std::string_view(Names).substr(entry.NameOffset, entry.NameLength);
  }
  void Clear();
};

class TListingAhead {
 public:
  // Lists one folder side; false on failure. `cancelled` answers true once
  // the listing is no longer wanted. Runs on the helpers, several at once.
  using TLister = std::function<bool(const TListingKey& key, TFolderListing& listing,
                                     const std::function<bool()>& cancelled)>;

  // `helpers` threads, started at once; listings are made for the first
  // `window` folder sides still to be taken, and none is begun while the
  // listings made and not taken hold `heldEntries` entries or more.
  TListingAhead(TLister lister, int helpers, size_t window, size_t heldEntries = SIZE_MAX);
  // Gives up every listing and ends the helpers.
  ~TListingAhead();
  TListingAhead(const TListingAhead&) = delete;
  TListingAhead& operator=(const TListingAhead&) = delete;

  // The walk will list these folder sides next, in this order, before any
  // it asked for earlier (a folder's subfolders come before its own later
  // siblings). A side already asked for keeps its place.
  void Ask(const std::vector<TListingKey>& keys);

  enum class TTaken {
    NotAsked,  // not asked for, or taken back before a helper began it
    Listed,    // `listing` holds it
    Failed     // the helper's attempt failed; the caller lists it again
  };
  // Takes the listing of `key`, waiting while a helper is making it. The
  // sides asked for before it were passed over by the walk and are
  // dropped.
  TTaken Take(const TListingKey& key, TFolderListing& listing);
  // Drops every side asked for and not taken.
  void Clear();

  // For tests: listings made or being made and not yet taken.
  size_t HeldForTest();

 private:
  enum class TState { Waiting, Listing, Done };
  struct TRequest {
    TListingKey Key;
    TState State = TState::Waiting;
    bool Ok = false;
    size_t Entries = 0;  // of the listing made, while it is held
    std::atomic<bool> Cancel{false};
    TFolderListing Listing;
  };
  using TOrder = std::list<std::shared_ptr<TRequest>>;

  void Loop();
  // Lists the request (the lock is let go meanwhile) and keeps the result.
  void List(const std::shared_ptr<TRequest>& request, std::unique_lock<std::mutex>& lock);
  void WaitFor(const TRequest& request, std::unique_lock<std::mutex>& lock);
  // The first side of the window no helper has begun, and how many there are.
  std::shared_ptr<TRequest> NextToList();
  size_t SidesToList() const;
  // Takes the request out of the order; a helper listing it gives up.
  void Unlink(TOrder::iterator at);
  static std::string IndexName(const TListingKey& key);

  const TLister lister_;
  const size_t window_;
  const size_t heldEntries_;
  std::mutex mutex_;
  std::condition_variable work_;  // helpers wait for a side to list
  std::condition_variable done_;  // the walk waits for a listing being made
  // The sides not taken yet, in the walk's order, and where each one is.
  TOrder order_;
  std::unordered_map<std::string, TOrder::iterator> index_;
  // Listings made or being made of requests still in order_.
  size_t held_ = 0;
  size_t entriesHeld_ = 0;
  bool walkWaits_ = false;
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace palvero
