// TJobItemMark: names an item of the client's tree by its connection's
// display name and its tree path ("\" for the connection itself), so that
// whatever outlives the current event - a queued request, an open dialog -
// finds the item again, or learns that it is gone, instead of holding a
// pointer that a notification may have freed meanwhile.
#pragma once

#include <string>
#include <utility>

namespace palvero {

class TConnectionEntry;
class TConnectionManager;
class TJobItem;

class TJobItemMark {
 public:
  TJobItemMark() = default;
  TJobItemMark(const TConnectionManager& manager, const TJobItem* item) { SetItem(manager, item); }

  // Remembers the item; an item that belongs to no connection clears the mark.
  void SetItem(const TConnectionManager& manager, const TJobItem* item);
  // The item as the tree holds it now; null when its connection or the
  // item is gone (or the mark is empty).
  TJobItem* GetItem(const TConnectionManager& manager) const;
  // Exactly this item (case-sensitive, as the server spells it).
  bool Matches(const TConnectionManager& manager, const TJobItem* item) const;
  // Names an item by its connection's display name and tree path.
  void Set(std::string connection, std::string path) {
    connection_ = std::move(connection);
    path_ = std::move(path);
  }
  void Clear();
  bool Empty() const { return connection_.empty(); }
  TConnectionEntry* GetConnection(const TConnectionManager& manager) const;

  const std::string& ConnectionName() const { return connection_; }
  const std::string& TreePath() const { return path_; }

 private:
  std::string connection_;
  std::string path_;
};

}  // namespace palvero
