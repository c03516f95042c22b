// TConnectionManager: the ordered list of servers the client looks after,
// stored in the user's settings under "\SOFTWARE\Palvero\Connections" as
// "Count" and "Server", "Address", "Port", "Password", "Reconnect" with the
// 1-based position appended. It owns its entries: removing one closes and
// frees it, off the caller's thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clientcore/ConnectionEntry.h"

namespace palvero {

class TJobItem;

inline constexpr const char* kLocalConnectionName = "Local Jobs";
inline constexpr const char* kLocalAddress = "127.0.0.1";

class TConnectionManager {
 public:
  TConnectionManager() = default;
  // Clear: every entry says "Quit" before any is freed.
  ~TConnectionManager();
  TConnectionManager(const TConnectionManager&) = delete;
  TConnectionManager& operator=(const TConnectionManager&) = delete;

  // Called for every entry as it joins the list (dispatcher, listeners).
  std::function<void(TConnectionEntry&)> OnAdd;
  // Called for an entry Remove takes out, before it closes: whatever OnAdd
  // attached comes off here, since the close ends on another thread.
  std::function<void(TConnectionEntry&)> OnRemove;

  int Count() const { return static_cast<int>(entries_.size()); }
  TConnectionEntry& At(int i) const { return *entries_[static_cast<std::size_t>(i)]; }
  // Position of the entry; -1 when it is not in the list.
  int IndexOf(const TConnectionEntry* entry) const;
  TConnectionEntry& Add(std::unique_ptr<TConnectionEntry> entry);
  // Takes the entry at position i out of the list and returns at once: its
  // "Quit" goes out, and the wait for the close (bounded) and the freeing
  // happen on a thread of their own, so a server that does not answer holds
  // up no caller.
  void Remove(int i);
  // Whether entries taken out by Remove are still closing.
  bool Closing() const;
  // Closes every entry, waits (bounded) until each has let its "Quit" out,
  // then frees them all; also waits for the entries Remove is closing.
  void Clear();

  // Replaces the stored list in one write; false (the stored list as it
  // was) when the settings could not be written.
  bool Save() const;
  // Replaces the list by the stored one; with none stored, the local
  // default connection, saved at once.
  void Load();
  // "Local Jobs" at 127.0.0.1 on the local server's port, reconnecting at
  // start unless the local server is started by hand.
  static std::unique_ptr<TConnectionEntry> MakeLocalDefault();

  TConnectionEntry* FindByClient(const TServerConnection* client) const;
  // The entry whose mirror holds `item` (the entry's own root included).
  TConnectionEntry* FindByRoot(const TJobItem* item) const;
  TConnectionEntry* FindByName(std::string_view name) const;
  TConnectionEntry* FindLocal() const;
  TConnectionEntry* FindConnected() const;
  // Sums over every mirror.
  int CountByStatus(int status) const;
  int ErrorCount() const;

 private:
  struct TClosing {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  // Joins the closing threads that have ended, or all of them.
  void JoinClosing(bool all);

  std::vector<std::unique_ptr<TConnectionEntry>> entries_;
  std::vector<TClosing> closing_;
};

}  // namespace palvero
