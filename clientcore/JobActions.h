// The commands that act on the items selected in the client's jobs tree:
// which items each looks at, the test an item must pass, and what it does
// with one item. They take the selection as a plain list of items in tree
// order (a connection's node gives its mirror root), so the rules hold
// without any widget.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clientcore/CopyManager.h"

namespace palvero {

class TConnectionEntry;
class TConnectionManager;
class TJob;
class TJobItem;

// ---- The selection lists ----

// Every selected item that has no selected ancestor, in order.
std::vector<TJobItem*> TopLevelSelected(const std::vector<TJobItem*>& selected);
// Every selected item that has a selected ancestor, in order.
std::vector<TJobItem*> ChildSelected(const std::vector<TJobItem*>& selected);
// The connections of the top-level selected items, each once, in order of
// first appearance.
std::vector<TConnectionEntry*> DistinctConnections(const TConnectionManager& connections,
                                                   const std::vector<TJobItem*>& selected);

// What the actions work on, and the parts of their work that belong to the
// window (a save dialog, removing a tree row).
struct TActionTree {
  TActionTree(TConnectionManager& connections, TCopyManager& clipboard)
      : Connections(connections), Clipboard(clipboard) {}

  TConnectionManager& Connections;
  TCopyManager& Clipboard;
  // Every selected node's item, in tree order.
  std::vector<TJobItem*> Selected;
  // The item of the focused node when exactly one node is selected: where
  // Paste puts the clipboard's items.
  TJobItem* Single = nullptr;
  // Exports one job; false stops the export (the dialog was cancelled).
  std::function<bool(const TJob& job)> ExportJob;
  // Takes a connection out of the list (and the tree).
  std::function<void(TConnectionEntry& entry)> RemoveConnection;
  // Cut and paste: where a move waits for the target's answer.
  TMoveTracker* Moves = nullptr;
};

enum class TJobActionKind {
  Run,
  Simulate,
  AutoRun,
  Export,
  Pause,
  Stop,
  PauseAll,
  StopAll,
  Enable,
  Disable,
  Postpone,
  BringForward,
  Delete,
  Copy,
  Cut,
  Paste,
  RemoveConnection,
  Connect,
  Disconnect
};

// One member of the family. Availability: at least one item accepted (an
// "any" action) or at least one item and every one accepted (an "all"
// action). Execute performs on each accepted item in turn and stops at the
// first perform that fails; it returns false then.
class TJobAction {
 public:
  enum class TItems { AllSelected, TopLevelSelected, Connections, AllConnections, Clipboard };
  using TAccepts = bool (*)(TJobItem* item, const TActionTree& tree);
  using TPerform = bool (*)(TJobItem& item, TActionTree& tree);

  TJobAction(TItems items, bool all, TAccepts accepts, TPerform perform)
      : items_(items), all_(all), accepts_(accepts), perform_(perform) {}

  // The items the action looks at; a connection as its mirror root, a
  // clipboard mark that no longer resolves as null.
  std::vector<TJobItem*> GetItems(const TActionTree& tree) const;
  bool Accepts(TJobItem* item, const TActionTree& tree) const {
    return item != nullptr && accepts_(item, tree);
  }
  bool CanExecute(const TActionTree& tree) const;
  bool Execute(TActionTree& tree) const;

 private:
  TItems items_;
  bool all_;
  TAccepts accepts_;
  TPerform perform_;
};

const TJobAction& JobAction(TJobActionKind kind);

// The paste test: `target` is a folder or connection of a connected server
// and `source` may be copied (or, for a cut, moved) into it.
bool CanPasteInto(const TConnectionManager& connections, const TJobItem* source, const TJobItem* target,
                  bool cut);

}  // namespace palvero
