/*
 * The manager owns the list of connection entries and tells the OnAdd and OnRemove listeners about
 * changes. An entry's destructor can wait up to kCloseWaitMs, so Remove destroys the entry on a
 * thread of its own. closing_ keeps each such thread with a shared done flag until JoinClosing
 * joins it. Clear closes everything and waits. Save writes Count and one set of values per 1-based
 * position under kRegKeyConnections, and Load reads them back. The Find methods search in list
 * order and return the first match or null.
 */
#include "clientcore/ConnectionManager.h"

#include <algorithm>

#include "model/CommonFunc.h"
#include "model/JobLocation.h"
#include "model/Option.h"

namespace palvero {

TConnectionManager::~TConnectionManager() {
  // Clear also joins every closer thread; destroying a std::thread that is still joinable would
  // call std::terminate.
  Clear();
}

int TConnectionManager::IndexOf(const TConnectionEntry* entry) const {
  for (int i = 0; i < Count(); ++i)
    if (entries_[static_cast<std::size_t>(i)].get() == entry) return i;
  return -1;
}

TConnectionEntry& TConnectionManager::Add(std::unique_ptr<TConnectionEntry> entry) {
  TConnectionEntry& added = *entries_.emplace_back(std::move(entry));
  if (OnAdd) OnAdd(added);
  return added;
}

void TConnectionManager::Remove(int i) {
  if (i < 0 || i >= Count()) return;
  // Finished closer threads are joined here, so closing_ doesn't keep growing.
  JoinClosing(false);
  // Out of the list before it goes, so that nothing called while it closes
  // finds it, and no listener of the caller's hears of it any more.
  std::unique_ptr<TConnectionEntry> entry = std::move(entries_[static_cast<std::size_t>(i)]);
  entries_.erase(entries_.begin() + i);
  if (OnRemove) OnRemove(*entry);
  entry->Close();
  // The flag is shared so that the thread can set it and Closing can read it after the entry has
  // moved into the thread.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The entry's destructor waits for the server to end the link.
  std::thread closer([entry = std::move(entry), done]() mutable {
    entry.reset();
    done->store(true);
  });
  closing_.push_back({std::move(closer), std::move(done)});
}

bool TConnectionManager::Closing() const {
  return std::any_of(closing_.begin(), closing_.end(),
                     [](const TClosing& closing) { return !closing.Done->load(); });
}

void TConnectionManager::JoinClosing(bool all) {
  std::erase_if(closing_, [all](TClosing& closing) {
    // With all false, only finished threads are joined; with all true, each join blocks until its
    // thread ends.
    if (!all && !closing.Done->load()) return false;
    closing.Thread.join();
    return true;
  });
}

void TConnectionManager::Clear() {
  // All "Quit"s go out together; then each close is awaited in turn, so the
  // bound applies once, not once per server.
  for (const auto& entry : entries_) entry->Close();
  std::vector<std::unique_ptr<TConnectionEntry>> doomed = std::move(entries_);
  entries_.clear();
  // The entries are destroyed on this thread, so Clear blocks while their closes complete.
  doomed.clear();
  JoinClosing(true);
}

bool TConnectionManager::Save() const {
  std::vector<TRegValue> values;
  values.push_back({"Count", Count()});
  for (int i = 0; i < Count(); ++i) At(i).SaveValues(i + 1, values);
  return RegReplaceKey(TRegRoot::User, kRegKeyConnections, values);
}

void TConnectionManager::Load() {
  Clear();
  // A missing or zero Count gives one local entry, and saving it writes Count 1.
  const int count = RegReadInt(TRegRoot::User, kRegKeyConnections, "Count", 0);
  for (int i = 1; i <= count; ++i) {
    auto entry = std::make_unique<TConnectionEntry>();
    entry->LoadFromRegistry(i);
    Add(std::move(entry));
  }
  if (count <= 0) {
    Add(MakeLocalDefault());
    Save();
  }
}

std::unique_ptr<TConnectionEntry> TConnectionManager::MakeLocalDefault() {
  auto entry = std::make_unique<TConnectionEntry>();
  entry->DisplayName = kLocalConnectionName;
  entry->Address = kLocalAddress;
  TStartOption start;
  start.LoadFromRegistry();
  // The default reconnects unless the local server is set not to run.
  entry->Reconnect = start.ServerMode != smDontRun;
  return entry;
}

TConnectionEntry* TConnectionManager::FindByClient(const TServerConnection* client) const {
  for (const auto& entry : entries_)
    if (&entry->Client() == client) return entry.get();
  return nullptr;
}

TConnectionEntry* TConnectionManager::FindByRoot(const TJobItem* item) const {
  if (item == nullptr) return nullptr;
  // An item belongs to the entry whose mirror root is the very object its GetRoot returns.
  const TJobLocation* root = item->GetRoot();
  for (const auto& entry : entries_)
    if (&entry->Root() == root) return entry.get();
  return nullptr;
}

TConnectionEntry* TConnectionManager::FindByName(std::string_view name) const {
  for (const auto& entry : entries_)
    if (SameTextNoCase(entry->DisplayName, name)) return entry.get();
  return nullptr;
}

TConnectionEntry* TConnectionManager::FindLocal() const {
  for (const auto& entry : entries_)
    if (entry->IsLocal()) return entry.get();
  return nullptr;
}

TConnectionEntry* TConnectionManager::FindConnected() const {
  for (const auto& entry : entries_)
    if (entry->State() == TConnectionState::Connected) return entry.get();
  return nullptr;
}

// The result adds up the counts of the mirrored trees of all entries.
int TConnectionManager::CountByStatus(int status) const {
  int count = 0;
  for (const auto& entry : entries_) count += entry->Root().CountByStatus(status);
  return count;
}

int TConnectionManager::ErrorCount() const {
  int count = 0;
  for (const auto& entry : entries_) count += entry->Root().ErrorCount();
  return count;
}

}  // namespace palvero
