// The client's clipboard of jobs and folders, and the moves a cut and paste
// starts. The clipboard holds marks, never items: a paste after the tree
// was reloaded still finds them, and one whose item has gone finds nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clientcore/JobItemMark.h"
#include "clientcore/ServerConnection.h"

namespace palvero {

class TConnectionEntry;
class TConnectionManager;
class TJobItem;

class TCopyManager {
 public:
  bool IsCut = false;
  bool HasContent = false;
  std::vector<TJobItemMark> Marks;

  void Clear() {
    IsCut = false;
    HasContent = false;
    Marks.clear();
  }
  // Whether the item waits in the clipboard to be moved: the tree draws it
  // ghosted.
  bool IsCutItem(const TConnectionManager& connections, const TJobItem* item) const;
};

// A moved item leaves its server only once the target holds the copy. After
// the "AddJob" or "AddFolder" a barrier goes to the target; when the target
// reported the new item (under its name or "%s (%d)") before the barrier
// came back, the source's "Delete" is sent; when it did not, or the target's
// connection ended first, the source stays and OnFailed names it.
class TMoveTracker : public TServerListener {
 public:
  explicit TMoveTracker(TConnectionManager& connections) : connections_(connections) {}

  // Called with the source item's name when a move did not happen.
  std::function<void(const std::string& name)> OnFailed;

  // Follows the move of `source` to `newPath` (the target folder's tree
  // path, a backslash and the source's name) on `target`, whose "AddJob" or
  // "AddFolder" has just been sent. False when the barrier could not be
  // sent (the source stays; nothing is reported).
  bool Start(TConnectionEntry& target, const std::string& newPath, const TJobItemMark& source);
  // Gives up the moves to a connection that leaves the list: each is
  // reported, none deletes its source.
  void Forget(const TServerConnection& target);
  bool Pending() const { return !moves_.empty(); }

  void OnTreeChange(TServerConnection& connection, const TTreeChange& change) override;
  void OnUnknownCommand(TServerConnection& connection) override;
  void OnClosed(TServerConnection& connection, TCloseReason reason, const std::string& error) override;

 private:
  struct TMove {
    const TServerConnection* Target;
    std::string Folder;  // the target folder's tree path
    std::string Name;    // the source's name
    std::uint64_t Ticket;
    TJobItemMark Source;
    bool Arrived = false;
  };
  void Fail(const TMove& move) const;

  TConnectionManager& connections_;
  std::vector<TMove> moves_;
};

}  // namespace palvero
