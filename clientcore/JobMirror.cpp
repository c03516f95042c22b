/*
 * Keeps a client-side copy of a server's job tree, owned by root_. Apply sends each server tree
 * line to the add, change, rename or delete handler. Every lookup by path goes through Find, which
 * walks one name at a time through the per-folder indexes in indexes_; those indexes are built
 * lazily. Each change that renames, replaces or removes items calls Unindex, Reindex or
 * ForgetIndexes around it, so no index points to a freed or renamed item. The free path helpers at
 * the end turn what users type into the "\a\b" form that Find walks.
 */
#include "clientcore/JobMirror.h"

#include <pugixml.hpp>

#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/XmlHandler.h"
#include "net/Params.h"
#include "net/ProtocolWords.h"

namespace palvero {

namespace {

struct TWordEvent {
  std::string_view Word;
  TTreeEvent Kind;
};

// TreeEventOf searches this table in order with SameWord.
constexpr TWordEvent kTreeWords[] = {
    {words::kAddJob, TTreeEvent::AddJob},       {words::kAddFolder, TTreeEvent::AddFolder},
    {words::kJobChange, TTreeEvent::JobChange}, {words::kFolderChange, TTreeEvent::FolderChange},
    {words::kJobStat, TTreeEvent::JobStat},     {words::kRename, TTreeEvent::Rename},
    {words::kDelete, TTreeEvent::Delete},
};

// Server words followed by a payload: the tree words with XML, the editor's
// job, the options and the log bytes.
constexpr std::string_view kPayloadWords[] = {words::kAddJob,       words::kAddFolder, words::kJobChange,
                                              words::kFolderChange, words::kJobStat,   words::kEdit,
                                              words::kGetOptions,   words::kGetLog};

TTreeChange MakeChange(TTreeEvent kind, std::string path = {}) {
  TTreeChange change;
  change.Kind = kind;
  change.Path = std::move(path);
  return change;
}

}  // namespace

TJobMirror::TJobMirror() : root_(std::make_unique<TJobLocation>()) {}

// The indexes go first, since they point to the children that clearing Items frees. root_ itself
// is kept.
void TJobMirror::Clear() {
  indexes_.clear();
  root_->Items.Clear();
  root_->Name.clear();
  treeReceived_ = false;
}

TJobItem* TJobMirror::Find(std::string_view treePath) {
  const std::string path = NormalizeTreePath(treePath);
  TJobItem* item = root_.get();
  // A normalized path always starts with "\": "/a/B" becomes "\a\B", and the walk reads "a" and
  // then "B". For "\" the loop never runs, so the root is returned.
  std::size_t start = 1;  // after the leading backslash
  while (start < path.size()) {
    // A job has no children, so a path that goes on past a job finds nothing.
    if (item->IsJob()) return nullptr;
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    item = IndexedChild(static_cast<TJobLocation&>(*item), std::string_view(path).substr(start, end - start));
    if (item == nullptr) return nullptr;
    start = end + 1;
  }
  return item;
}

TJobItem* TJobMirror::IndexedChild(TJobLocation& folder, std::string_view name) {
  // The first lookup in a folder creates its empty index and fills it from the folder's children;
  // later lookups reuse it.
  auto [entry, created] = indexes_.try_emplace(&folder);
  TNameIndex& index = entry->second;
  if (created) {
    index.reserve(static_cast<std::size_t>(folder.Items.Count()));
    // When two children fold to the same key, the first one keeps the entry.
    for (const auto& child : folder.Items) index.try_emplace(CaseFoldedText(child->Name), child.get());
  }
  const auto found = index.find(CaseFoldedText(name));
  return found == index.end() ? nullptr : found->second;
}

void TJobMirror::Unindex(const TJobItem& item) {
  if (item.Parent == nullptr) return;
  const auto entry = indexes_.find(item.Parent);
  if (entry == indexes_.end()) return;
  const auto found = entry->second.find(CaseFoldedText(item.Name));
  // An entry is erased only when it points to this item, so a sibling whose name folds alike keeps
  // its entry.
  if (found != entry->second.end() && found->second == &item) entry->second.erase(found);
}

void TJobMirror::Reindex(TJobItem& item) {
  if (item.Parent == nullptr) return;
  const auto entry = indexes_.find(item.Parent);
  // Only an index that already exists is updated. A folder without one builds it from its children
  // at the next lookup, and try_emplace leaves an existing entry in place.
  if (entry != indexes_.end()) entry->second.try_emplace(CaseFoldedText(item.Name), &item);
}

void TJobMirror::ForgetIndexes(const TJobItem& item) {
  if (item.IsJob()) return;
  const auto& folder = static_cast<const TJobLocation&>(item);
  indexes_.erase(&folder);
  for (const auto& child : folder.Items) ForgetIndexes(*child);
}

const TJobItem* TJobMirror::Find(std::string_view treePath) const {
  // Even the const lookup may build indexes, because indexes_ works as a cache.
  return const_cast<TJobMirror*>(this)->Find(treePath);
}

TJob* TJobMirror::FindJob(std::string_view treePath) {
  TJobItem* item = Find(treePath);
  return item != nullptr && item->IsJob() ? static_cast<TJob*>(item) : nullptr;
}

bool TJobMirror::TreeEventOf(std::string_view word, TTreeEvent& kind) {
  for (const TWordEvent& entry : kTreeWords) {
    if (SameWord(word, entry.Word)) {
      kind = entry.Kind;
      return true;
    }
  }
  return false;
}

bool TJobMirror::CarriesPayload(std::string_view word) {
  for (std::string_view candidate : kPayloadWords)
    if (SameWord(word, candidate)) return true;
  return false;
}

bool TJobMirror::LoadPayload(TCloneable& object, std::string_view payload, const char* elementName) {
  pugi::xml_document document;
  if (!document.load_buffer(payload.data(), payload.size(), pugi::parse_default, pugi::encoding_auto))
    return false;
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "Palvero") return false;
  pugi::xml_node element = root.first_child();
  while (element && element.type() != pugi::node_element) element = element.next_sibling();
  if (!element || std::string_view(element.name()) != elementName) return false;
  // The whole document is handed on, after its shape has been checked here.
  return TXmlHandler::LoadObjectFromDocument(object, document);
}

TTreeChange TJobMirror::Apply(TTreeEvent kind, const std::string& param, const std::string& payload) {
  switch (kind) {
    case TTreeEvent::AddJob:
    case TTreeEvent::AddFolder:
      return AddItem(kind, param, payload);
    case TTreeEvent::JobChange:
    case TTreeEvent::FolderChange:
    case TTreeEvent::JobStat:
      return ChangeItem(kind, param, payload);
    case TTreeEvent::Rename:
      return RenameItem(param);
    case TTreeEvent::Delete:
      return DeleteItem(param);
  }
  // Reached only for a value outside the enumeration; it gives a change that was not applied.
  return {};
}

TTreeChange TJobMirror::AddItem(TTreeEvent kind, const std::string& path, const std::string& payload) {
  TTreeChange change = MakeChange(kind, path);
  // The parent is found through the folder tree itself rather than through the indexes.
  TJobLocation* folder = root_->FindLocation(ParentOfTreePath(path));
  if (folder == nullptr) return change;
  std::unique_ptr<TJobItem> item;
  if (kind == TTreeEvent::AddJob) {
    item = std::make_unique<TJob>();
    // The payload is loaded before the item is inserted, so a broken document adds nothing.
    if (!LoadPayload(*item, payload, "Job")) return change;
  } else {
    item = std::make_unique<TJobLocation>();
    if (!LoadPayload(*item, payload, "Location")) return change;
  }
  change.Item = folder->AddChild(std::move(item));
  change.Applied = change.Item != nullptr;
  // Reindex goes by the item's Parent, so it runs after AddChild.
  if (change.Applied) Reindex(*change.Item);
  return change;
}

TTreeChange TJobMirror::ChangeItem(TTreeEvent kind, const std::string& path, const std::string& payload) {
  TTreeChange change = MakeChange(kind, path);
  TJobItem* item = Find(path);
  if (item == nullptr) return change;
  switch (kind) {
    case TTreeEvent::JobChange:
      if (!item->IsJob()) return change;
      // The document names the job too; its entry follows the name.
      Unindex(*item);
      change.Applied = LoadPayload(*item, payload, "Job");
      // Runs whether or not the load worked, so the job's entry is always put back under its
      // current name.
      Reindex(*item);
      break;
    case TTreeEvent::FolderChange:
      if (item->IsJob()) return change;
      Unindex(*item);
      // The folder's children are replaced by the load, so the indexes of this folder and every
      // folder below it are dropped. They are rebuilt at the next lookup.
      ForgetIndexes(*item);
      change.Applied = LoadPayload(*item, payload, "Location");
      Reindex(*item);
      // Only a successful load of the root marks the tree as received. For the root, Unindex and
      // Reindex do nothing because it has no Parent.
      if (change.Applied && item == root_.get()) treeReceived_ = true;
      break;
    case TTreeEvent::JobStat: {
      if (!item->IsJob()) return change;
      // Read into an object of its own: a broken document leaves the job's
      // statistics as they were.
      auto statistics = std::make_unique<TExecStat>();
      change.Applied = LoadPayload(*statistics, payload, "Statistics");
      if (change.Applied) static_cast<TJob*>(item)->ReplaceStatistics(std::move(statistics));
      break;
    }
    default:
      return change;
  }
  // Item is set whenever the path names an item of the right kind, even if the load failed.
  change.Item = item;
  return change;
}

TTreeChange TJobMirror::RenameItem(const std::string& param) {
  TTreeChange change = MakeChange(TTreeEvent::Rename);
  // The parameter holds the old path and the new name, for example "\a\Job1" and "Job2"; with
  // fewer than two parts nothing changes.
  const std::vector<std::string> parts = SplitReplyParts(param);
  if (parts.size() < 2) return change;
  change.Path = parts[0];
  change.NewName = parts[1];
  TJobItem* item = Find(parts[0]);
  // The name changes in memory only; the mirror has nothing on disk.
  if (item == nullptr || item->Parent == nullptr || !IsValidItemName(parts[1])) return change;
  Unindex(*item);
  item->Name = parts[1];
  Reindex(*item);
  change.Item = item;
  change.Applied = true;
  return change;
}

TTreeChange TJobMirror::DeleteItem(const std::string& path) {
  TTreeChange change = MakeChange(TTreeEvent::Delete, path);
  TJobItem* item = Find(path);
  if (item == nullptr || item->Parent == nullptr) return change;
  // The indexes are dropped before ExtractChild's result is discarded and the subtree is freed.
  // The root has no Parent and is never deleted.
  Unindex(*item);
  ForgetIndexes(*item);
  change.Applied = item->Parent->ExtractChild(item) != nullptr;
  return change;
}

// ---- Tree paths ------------------------------------------------------------------

std::string NormalizeTreePath(std::string_view path) {
  std::string result;
  std::string name;
  auto flush = [&] {
    // Empty names are skipped, so "a//b" gives "\a\b".
    if (name.empty()) return;
    result += '\\';
    result += name;
    name.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      name += c;
    }
  }
  flush();
  return result.empty() ? "\\" : result;
}

std::string ParentOfTreePath(std::string_view treePath) {
  const std::string normalized = NormalizeTreePath(treePath);
  const std::size_t last = normalized.rfind('\\');
  // A separator at position 0 means a single name or the root: "\a\b" gives "\a", while "\Job" and
  // "\" give "\".
  return last == 0 ? "\\" : normalized.substr(0, last);
}

std::string LastNameOfTreePath(std::string_view treePath) {
  const std::string normalized = NormalizeTreePath(treePath);
  // For "\" the last separator is at 0, so the result is empty.
  return normalized.substr(normalized.rfind('\\') + 1);
}

}  // namespace palvero
