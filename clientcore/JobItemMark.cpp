/*
 * A mark keeps only a connection display name and a tree path. SetItem finds these through the
 * connection whose mirror holds the item, and GetItem resolves them again through that
 * connection's mirror. The mark counts as empty whenever the connection name is empty.
 */
#include "clientcore/JobItemMark.h"

#include "clientcore/ConnectionManager.h"
#include "model/JobLocation.h"

namespace palvero {

void TJobItemMark::SetItem(const TConnectionManager& manager, const TJobItem* item) {
  const TConnectionEntry* entry = manager.FindByRoot(item);
  if (entry == nullptr) {
    Clear();
    return;
  }
  connection_ = entry->DisplayName;
  path_ = item->GetTreePath();
}

TJobItem* TJobItemMark::GetItem(const TConnectionManager& manager) const {
  TConnectionEntry* entry = GetConnection(manager);
  if (entry == nullptr) return nullptr;
  // The mirror's Find ignores letter case, whereas Matches compares the path exactly.
  return entry->Client().Mirror().Find(path_);
}

bool TJobItemMark::Matches(const TConnectionManager& manager, const TJobItem* item) const {
  if (Empty()) return false;
  const TConnectionEntry* entry = manager.FindByRoot(item);
  return entry != nullptr && entry->DisplayName == connection_ && item->GetTreePath() == path_;
}

void TJobItemMark::Clear() {
  connection_.clear();
  path_.clear();
}

TConnectionEntry* TJobItemMark::GetConnection(const TConnectionManager& manager) const {
  // The connection is looked up by display name, so renaming the connection makes the mark resolve
  // to nothing.
  return Empty() ? nullptr : manager.FindByName(connection_);
}

}  // namespace palvero
