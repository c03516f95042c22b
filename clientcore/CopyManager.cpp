/*
 * Decides which items the clipboard shows as cut, and follows each cut-and-paste move until its
 * source can be deleted or the move is given up. Start records a move with the barrier ticket sent
 * to the target. OnTreeChange marks the move arrived when the target reports a new item under the
 * expected folder and name. OnUnknownCommand settles each move whose barrier has passed: it
 * deletes the source or reports the move. OnClosed and Forget report every open move to that
 * connection.
 */
#include "clientcore/CopyManager.h"

#include <algorithm>

#include "clientcore/ConnectionManager.h"
#include "model/CommonFunc.h"
#include "model/JobItem.h"
#include "net/ProtocolWords.h"

namespace palvero {

// A copied, not cut, clipboard ghosts nothing.
bool TCopyManager::IsCutItem(const TConnectionManager& connections, const TJobItem* item) const {
  if (!IsCut || item == nullptr) return false;
  return std::any_of(Marks.begin(), Marks.end(),
                     [&](const TJobItemMark& mark) { return mark.Matches(connections, item); });
}

namespace {

// The server makes a taken name unique as "%s (%d)": either form is the
// moved item.
bool IsNameOrNumbered(std::string_view candidate, std::string_view name) {
  if (candidate == name) return true;
  // A numbered form needs at least " (", one digit and ")" after the name: "Backup (2)" against
  // "Backup" leaves " (2)".
  if (candidate.size() < name.size() + 4 || candidate.substr(0, name.size()) != name) return false;
  std::string_view rest = candidate.substr(name.size());
  if (rest.substr(0, 2) != " (" || rest.back() != ')') return false;
  // Drops " (" and ")": " (12)" leaves "12", which must be all digits.
  rest = rest.substr(2, rest.size() - 3);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool TMoveTracker::Start(TConnectionEntry& target, const std::string& newPath, const TJobItemMark& source) {
  const std::uint64_t ticket = target.Client().SendBarrier();
  if (ticket == 0) return false;
  // Folder and name are split from newPath here so they compare directly with the path of a later
  // tree change.
  moves_.push_back(
      {&target.Client(), ParentOfTreePath(newPath), LastNameOfTreePath(newPath), ticket, source, false});
  return true;
}

void TMoveTracker::Forget(const TServerConnection& target) {
  std::erase_if(moves_, [&](const TMove& move) {
    if (move.Target != &target) return false;
    Fail(move);
    return true;
  });
}

void TMoveTracker::OnTreeChange(TServerConnection& connection, const TTreeChange& change) {
  if (!change.Applied || (change.Kind != TTreeEvent::AddJob && change.Kind != TTreeEvent::AddFolder)) return;
  const std::string folder = ParentOfTreePath(change.Path);
  const std::string name = LastNameOfTreePath(change.Path);
  // The first open move that matches takes the report, so two moves of one name into one folder
  // need two reports.
  for (TMove& move : moves_) {
    if (move.Target == &connection && !move.Arrived && SameTextNoCase(move.Folder, folder) &&
        IsNameOrNumbered(name, move.Name)) {
      move.Arrived = true;
      return;
    }
  }
}

void TMoveTracker::OnUnknownCommand(TServerConnection& connection) {
  std::vector<TMove> ended;
  // Settled moves are taken out first, so OnFailed and the Delete act on a list that no longer
  // holds them.
  std::erase_if(moves_, [&](TMove& move) {
    if (move.Target != &connection || !connection.BarrierPassed(move.Ticket)) return false;
    ended.push_back(std::move(move));
    return true;
  });
  for (const TMove& move : ended) {
    if (!move.Arrived) {
      Fail(move);
      continue;
    }
    // The copy is safe on the target; the source goes only if it is still
    // where it was cut.
    TConnectionEntry* home = move.Source.GetConnection(connections_);
    // A null item means the source went away meanwhile; the copy stays and nothing is reported.
    if (home != nullptr && move.Source.GetItem(connections_) != nullptr)
      home->Client().SendCommand(words::kDelete, move.Source.TreePath());
  }
}

void TMoveTracker::OnClosed(TServerConnection& connection, TCloseReason, const std::string&) {
  Forget(connection);
}

void TMoveTracker::Fail(const TMove& move) const {
  if (OnFailed) OnFailed(move.Name);
}

}  // namespace palvero
