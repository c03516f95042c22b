/*
 * Holds the table of tree actions and the helpers that turn a tree selection into the items an
 * action works on. GetItems picks an action's items from the selection, the connections or the
 * clipboard. CanExecute decides from its accepts test whether the action is offered, and Execute
 * calls its performer on each accepted item. Most performers find the item's connection with
 * FindByRoot and send a protocol word with the item's tree path. JobAction indexes kActions by the
 * integer value of TJobActionKind, so the table's order must follow that enum.
 */
#include "clientcore/JobActions.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "clientcore/ConnectionManager.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "net/ProtocolWords.h"

namespace palvero {

// ---- The selection lists ----------------------------------------------------------------

namespace {

bool HasSelectedAncestor(const TJobItem* item, const std::unordered_set<const TJobItem*>& selected) {
  // Starts at the parent, so an item is never its own selected ancestor.
  for (const TJobItem* above = item->Parent; above != nullptr; above = above->Parent)
    if (selected.count(above) > 0) return true;
  return false;
}

std::vector<TJobItem*> SplitByAncestor(const std::vector<TJobItem*>& selected, bool withAncestor) {
  // The set gives quick membership tests; the result keeps the order of the selection.
  const std::unordered_set<const TJobItem*> set(selected.begin(), selected.end());
  std::vector<TJobItem*> result;
  for (TJobItem* item : selected)
    if (HasSelectedAncestor(item, set) == withAncestor) result.push_back(item);
  return result;
}

}  // namespace

// With folder F and job J inside F selected, this gives [F] and ChildSelected gives [J]; acting on
// F already reaches J.
std::vector<TJobItem*> TopLevelSelected(const std::vector<TJobItem*>& selected) {
  return SplitByAncestor(selected, false);
}

std::vector<TJobItem*> ChildSelected(const std::vector<TJobItem*>& selected) {
  return SplitByAncestor(selected, true);
}

std::vector<TConnectionEntry*> DistinctConnections(const TConnectionManager& connections,
                                                   const std::vector<TJobItem*>& selected) {
  std::vector<TConnectionEntry*> result;
  // Items of one server give one entry; items without an entry are left out.
  for (TJobItem* item : TopLevelSelected(selected)) {
    TConnectionEntry* entry = connections.FindByRoot(item);
    if (entry != nullptr && std::find(result.begin(), result.end(), entry) == result.end())
      result.push_back(entry);
  }
  return result;
}

// ---- The family -----------------------------------------------------------------------------

std::vector<TJobItem*> TJobAction::GetItems(const TActionTree& tree) const {
  std::vector<TJobItem*> items;
  switch (items_) {
    case TItems::AllSelected:
      // Nested items are kept here, unlike TopLevelSelected.
      return tree.Selected;
    case TItems::TopLevelSelected:
      return TopLevelSelected(tree.Selected);
    case TItems::Connections:
      for (TConnectionEntry* entry : DistinctConnections(tree.Connections, tree.Selected))
        items.push_back(&entry->Root());
      break;
    case TItems::AllConnections:
      for (int i = 0; i < tree.Connections.Count(); ++i) items.push_back(&tree.Connections.At(i).Root());
      break;
    case TItems::Clipboard:
      // A mark whose item has gone adds a null pointer; Paste's test refuses it, so it is never
      // performed.
      for (const TJobItemMark& mark : tree.Clipboard.Marks) items.push_back(mark.GetItem(tree.Connections));
      break;
  }
  return items;
}

bool TJobAction::CanExecute(const TActionTree& tree) const {
  const std::vector<TJobItem*> items = GetItems(tree);
  const auto accepted = [&](TJobItem* item) { return Accepts(item, tree); };
  // With all_, an empty list or one refused item disables the action; otherwise one accepted item
  // is enough.
  if (all_) return !items.empty() && std::all_of(items.begin(), items.end(), accepted);
  return std::any_of(items.begin(), items.end(), accepted);
}

bool TJobAction::Execute(TActionTree& tree) const {
  for (TJobItem* item : GetItems(tree)) {
    // Stops at the first performer that fails; the items already performed stay done.
    if (Accepts(item, tree) && !perform_(*item, tree)) return false;
  }
  return true;
}

namespace {

TConnectionEntry* EntryOf(const TActionTree& tree, const TJobItem& item) {
  return tree.Connections.FindByRoot(&item);
}

bool Send(const TActionTree& tree, const TJobItem& item, std::string_view word) {
  TConnectionEntry* entry = EntryOf(tree, item);
  return entry != nullptr && entry->Client().SendCommand(word, item.GetTreePath());
}

// One instantiation per protocol word, bound through a reference to the constant.
template <const std::string_view& Word>
bool SendWord(TJobItem& item, TActionTree& tree) {
  return Send(tree, item, Word);
}

// "Pause All" and "Stop All" speak for a whole server.
template <const std::string_view& Word>
bool SendWordForRoot(TJobItem& item, TActionTree& tree) {
  TConnectionEntry* entry = EntryOf(tree, item);
  // Sends the server root's path "\\" in place of the item's path.
  return entry != nullptr && entry->Client().SendCommand(Word, "\\");
}

bool Remember(TJobItem& item, TActionTree& tree) {
  tree.Clipboard.Marks.emplace_back(tree.Connections, &item);
  return true;
}

bool ExportOne(TJobItem& item, TActionTree& tree) {
  // The cast is reached only for items whose IsJob() held in Export's test.
  return tree.ExportJob && tree.ExportJob(static_cast<const TJob&>(item));
}

bool PasteOne(TJobItem& source, TActionTree& tree) {
  // Single is the paste target; Paste's test already refused a null Single.
  TConnectionEntry* target = EntryOf(tree, *tree.Single);
  if (target == nullptr) return false;
  const std::unique_ptr<TJobItem> clone = Clone(&source);
  const std::string folder = tree.Single->GetTreePath();
  // Into the root "\\" the name "Job1" gives "\\Job1"; into "\\A" it gives "\\A\\Job1".
  const std::string path = (folder == "\\" ? "" : folder) + "\\" + source.Name;
  const std::string_view word = source.IsJob() ? words::kAddJob : words::kAddFolder;
  if (!target->Client().SendCommandObject(word, path, *clone)) return false;
  // A copy is finished once sent; only a cut goes on to the move tracker.
  if (!tree.Clipboard.IsCut) return true;
  // The source goes only once the target holds the copy.
  return tree.Moves != nullptr && tree.Moves->Start(*target, path, TJobItemMark(tree.Connections, &source));
}

bool RemoveOne(TJobItem& root, TActionTree& tree) {
  // The tree's callback does the removing; the list is not touched here.
  if (TConnectionEntry* entry = EntryOf(tree, root); entry != nullptr && tree.RemoveConnection)
    tree.RemoveConnection(*entry);
  return true;
}

bool ConnectOne(TJobItem& root, TActionTree& tree) {
  if (TConnectionEntry* entry = EntryOf(tree, root)) entry->Connect();
  return true;
}

bool CloseOne(TJobItem& root, TActionTree& tree) {
  if (TConnectionEntry* entry = EntryOf(tree, root)) entry->Close();
  return true;
}

bool IsConnected(const TActionTree& tree, const TJobItem* item) {
  const TConnectionEntry* entry = EntryOf(tree, *item);
  return entry != nullptr && entry->State() == TConnectionState::Connected;
}

// A connection's node is no folder of its server: it cannot be deleted,
// copied or cut, though it answers for its whole tree otherwise.
bool IsMirrored(const TJobItem* item) {
  // Only a connection's root node has no parent.
  return item->Parent != nullptr;
}

using TItems = TJobAction::TItems;

// One row per TJobActionKind, in its order; each row gives the items, a flag CanExecute reads as
// "every item must be accepted", the test and the performer.
const TJobAction kActions[] = {
    /* Run */ {TItems::AllSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanRun(); },
               SendWord<words::kRun>},
    /* Simulate */
    {TItems::AllSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanSimulate(); },
     SendWord<words::kSimulate>},
    /* AutoRun */
    {TItems::AllSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanAutoRun(); },
     SendWord<words::kAutoRun>},
    /* Export */
    {TItems::AllSelected, false, [](TJobItem* i, const TActionTree&) { return i->IsJob(); }, ExportOne},
    /* Pause */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanPause(); },
     SendWord<words::kPause>},
    /* Stop */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanStop(); },
     SendWord<words::kStop>},
    /* PauseAll */
    {TItems::AllConnections, false, [](TJobItem* i, const TActionTree&) { return i->CanPause(); },
     SendWordForRoot<words::kPause>},
    /* StopAll */
    {TItems::AllConnections, false, [](TJobItem* i, const TActionTree&) { return i->CanStop(); },
     SendWordForRoot<words::kStop>},
    /* Enable */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanEnable(); },
     SendWord<words::kEnable>},
    /* Disable */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanDisable(); },
     SendWord<words::kDisable>},
    /* Postpone */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanPostpone(); },
     SendWord<words::kPostpone>},
    /* BringForward */
    {TItems::TopLevelSelected, false, [](TJobItem* i, const TActionTree&) { return i->CanBringForward(); },
     SendWord<words::kBringForward>},
    /* Delete */
    {TItems::TopLevelSelected, true,
     [](TJobItem* i, const TActionTree&) { return IsMirrored(i) && i->CanDelete(); },
     SendWord<words::kDelete>},
    /* Copy */
    {TItems::TopLevelSelected, true,
     [](TJobItem* i, const TActionTree&) { return IsMirrored(i) && i->CanCopy(); }, Remember},
    /* Cut */
    {TItems::TopLevelSelected, true,
     [](TJobItem* i, const TActionTree&) { return IsMirrored(i) && i->CanCut(); }, Remember},
    /* Paste */
    {TItems::Clipboard, true,
     [](TJobItem* i, const TActionTree& t) {
       // i is the clipboard item, possibly null for a gone mark; t.Single is the folder pasted
       // into.
       return CanPasteInto(t.Connections, i, t.Single, t.Clipboard.IsCut);
     },
     PasteOne},
    /* RemoveConnection */
    {TItems::Connections, true,
     [](TJobItem* i, const TActionTree& t) { return EntryOf(t, *i) != t.Connections.FindLocal(); },
     RemoveOne},
    /* Connect */
    {TItems::Connections, false, [](TJobItem* i, const TActionTree& t) { return !IsConnected(t, i); },
     ConnectOne},
    /* Disconnect */
    {TItems::Connections, false, [](TJobItem* i, const TActionTree& t) { return IsConnected(t, i); },
     CloseOne},
};

}  // namespace

const TJobAction& JobAction(TJobActionKind kind) {
  return kActions[static_cast<int>(kind)];
}

bool CanPasteInto(const TConnectionManager& connections, const TJobItem* source, const TJobItem* target,
                  bool cut) {
  // A job cannot take items; a null source comes from a clipboard mark whose item has gone.
  if (source == nullptr || target == nullptr || target->IsJob()) return false;
  const TConnectionEntry* entry = connections.FindByRoot(target);
  // Pasting needs the target's server connected.
  if (entry == nullptr || entry->State() != TConnectionState::Connected) return false;
  return source->CanDropInto(target, cut);
}

}  // namespace palvero
