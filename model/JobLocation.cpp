#include "model/JobLocation.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "platform/DirectoryListing.h"
#include "platform/FileMeta.h"
#include "platform/FileSystem.h"

namespace palvero {

using X = TXmlHandler;

namespace {

// The extension from the last dot, "" when the name has none.
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view WithoutExtension(std::string_view name) {
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

bool IsLogFileName(std::string_view name) {
  const std::string_view ext = ExtensionOf(name);
  if (SameTextNoCase(ext, ".log")) return true;
  // A zipped log keeps the ".log" of the log it was made from.
  return SameTextNoCase(ext, ".zip") && WithoutExtension(name).ends_with(".log");
}

// Which listed entries a mode keeps. Only real directories and regular
// files make the job tree: a link could lead the load out of the jobs
// folder or round in a circle, and reading a FIFO would never end. A job
// file is "<name>.pvj" exactly, the form every save writes, so that a job
// is always saved back to the file it was read from.
bool Keeps(int mode, const DirEntry& entry) {
  switch (mode) {
    case lmJobTree:
      return entry.Kind == EntryKind::Directory ||
             (entry.Kind == EntryKind::File && ExtensionOf(entry.Name) == kJobFileExtension);
    case lmLogFiles:
      return (entry.Kind == EntryKind::File || entry.Kind == EntryKind::Symlink) && IsLogFileName(entry.Name);
    default:
      return true;
  }
}

bool IsEntryNameBefore(const std::unique_ptr<TFileInfo>& a, const std::unique_ptr<TFileInfo>& b) {
  const int byCase = CompareTextNoCase(a->Name, b->Name);
  return byCase != 0 ? byCase < 0 : a->Name.View() < b->Name.View();
}

}  // namespace

bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  const FsResult moved = RenameNoReplace(from, to);
  if (!moved) errno = moved.Code;
  return moved.Ok();
}

// ---- Copy and XML -----------------------------------------------------------------

void TJobLocation::Assign(const TCloneable& source) {
  TJobItem::Assign(source);
  CloneList(Items, SameClass<TJobLocation>(source).Items);
  // The copies belong to this location, so their paths are built from it.
  for (const auto& child : Items) child->Parent = this;
}

void TJobLocation::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = X::AddChild(parent, "Location");
  TJobItem::SaveToXml(element);
  SaveListToXml(element, Items);
}

namespace {

// The name itself when `isTaken` says it is free, else "%s (%d)" with the
// first number from 2 on that is free.
template <typename IsTaken>
std::string UniqueName(std::string_view name, const IsTaken& isTaken) {
  if (!isTaken(name)) return std::string(name);
  for (int n = 2;; ++n) {
    std::string candidate = fmt::sprintf("%s (%d)", std::string(name), n);
    if (!isTaken(candidate)) return candidate;
  }
}

// Appends a child whose name is already unique; null (the item freed) when
// the name is not a valid item name.
TJobItem* AdoptChild(TJobLocation& location, std::unique_ptr<TJobItem> item) {
  if (!IsValidItemName(item->Name)) return nullptr;
  item->Parent = &location;
  return location.Items.Add(std::move(item));
}

// The names a location's children and skipped entries hold, case-folded,
// while a load appends to it: each name is found in one lookup instead of
// a scan of every child, which made loading n children cost n² comparisons
// (seconds for a client holding many large trees). Every change of the
// location during the load goes through it.
class TTakenNames {
 public:
  explicit TTakenNames(const TJobLocation& location) {
    for (const auto& child : location.Items) names_.emplace(CaseFoldedText(child->Name), child.get());
    for (const TSkippedEntry& entry : location.Skipped) names_.emplace(CaseFoldedText(entry.Name), nullptr);
  }
  // The first child with the name; null when none has it.
  const TJobItem* Holder(std::string_view name) const {
    const auto found = names_.find(CaseFoldedText(name));
    return found == names_.end() ? nullptr : found->second;
  }
  // AddChild's rules: the unique name, then a refusal of an invalid one.
  TJobItem* Append(TJobLocation& location, std::unique_ptr<TJobItem> item) {
    item->Name = UniqueName(item->Name, [this](std::string_view candidate) {
      return names_.count(CaseFoldedText(candidate)) > 0;
    });
    TJobItem* added = AdoptChild(location, std::move(item));
    if (added) names_.emplace(CaseFoldedText(added->Name), added);
    return added;
  }
  void Skip(TJobLocation& location, TSkippedEntry entry) {
    names_.emplace(CaseFoldedText(entry.Name), nullptr);
    location.Skipped.push_back(std::move(entry));
  }

 private:
  std::unordered_map<std::string, const TJobItem*> names_;
};

}  // namespace

void TJobLocation::LoadFromXml(pugi::xml_node element, const std::string& version) {
  TJobItem::LoadFromXml(element, version);
  Items.Clear();
  TTakenNames taken(*this);
  for (pugi::xml_node node : element.children()) {
    std::unique_ptr<TJobItem> item;
    if (std::string_view(node.name()) == "Job") {
      item = std::make_unique<TJob>();
    } else if (std::string_view(node.name()) == "Location") {
      item = std::make_unique<TJobLocation>();
    } else {
      continue;
    }
    item->LoadFromXml(node, version);
    taken.Append(*this, std::move(item));
  }
}

// ---- Disk ---------------------------------------------------------------------------

bool TJobLocation::SaveToDisk() const {
  const std::string path = GetPath();
  if (path.empty() || !ForceDirectories(path, kJobFolderMode)) return false;
  bool saved = true;
  int error = 0;
  for (const auto& child : Items) {
    if (!child->SaveToDisk()) {
      error = errno;
      saved = false;
    }
  }
  if (!saved) errno = error;
  return saved;
}

// Rebuilds the children from the directory, creating it when missing:
// subdirectories become locations, "<name>.pvj" files jobs, in name order.
// What cannot become an item is left alone and noted in Skipped: an entry
// whose name is not a valid item name, or is already taken without regard
// to case (a folder "Data" beside "Data.pvj", or "backup.pvj" beside
// "Backup.pvj"), since under a numbered name it would point at nothing on
// disk and saving it would write a second, empty job; a job file that cannot
// be read or holds no job, so that no save ever replaces it with a job of
// defaults; a folder deeper than kMaxFolderDepth.
bool TJobLocation::LoadFromDisk() {
  Items.Clear();
  Skipped.clear();
  const std::string path = GetPath();
  if (path.empty() || !ForceDirectories(path, kJobFolderMode)) return false;
  TEnhObjectList<TFileInfo> entries;
  const bool listed = ListDirectory(entries, path, lmJobTree);
  const bool deepest = Depth() >= kMaxFolderDepth;
  TTakenNames taken(*this);
  for (const auto& entry : entries) {
    const bool isFolder = entry->IsDirectory();
    const std::string name(isFolder ? std::string_view(entry->Name) : WithoutExtension(entry->Name));
    const std::string entryPath = JoinFsPath(path, entry->Name);
    if (!IsValidItemName(name)) {
      taken.Skip(*this, {name, entryPath, "its name cannot be the name of a job or folder"});
    } else if (const TJobItem* holder = taken.Holder(name)) {
      taken.Skip(*this, {name, entryPath, "the name is taken by " + holder->GetPath()});
    } else if (isFolder && deepest) {
      taken.Skip(*this, {name, entryPath,
                         "folders nested deeper than " + std::to_string(kMaxFolderDepth) +
                             " levels are not loaded"});
    } else if (isFolder) {
      taken.Append(*this, std::make_unique<TJobLocation>(name));
    } else {
      taken.Append(*this, std::make_unique<TJob>(name));
    }
  }
  for (int i = 0; i < Items.Count();) {
    TJobItem* child = Items.At(i);
    const std::string name = child->Name;
    if (!child->IsJob()) {
      child->LoadFromDisk();
      child->Name = name;
      ++i;
      continue;
    }
    std::string why;
    if (static_cast<TJob*>(child)->LoadFromDisk(&why)) {
      ++i;
    } else {
      Skipped.push_back({name, static_cast<TJob*>(child)->GetFileName(), why});
      Items.Delete(i);
    }
  }
  return listed;
}

bool TJobLocation::DeleteFromDisk() const {
  const std::string path = GetPath();
  if (path.empty()) return false;
  bool deleted = true;
  for (const auto& child : Items) deleted = child->DeleteFromDisk() && deleted;
  deleted = DeleteLogFiles() && deleted;
  return RemoveDirectory(path).Ok() && deleted;
}

bool TJobLocation::Rename(const std::string& newName) {
  if (!Parent || !IsValidItemName(newName)) return false;
  if (!MoveWithoutReplacing(GetPath(), JoinFsPath(Parent->GetPath(), newName))) return false;
  Name = newName;
  return true;
}

bool TJobLocation::ListDirectory(TEnhObjectList<TFileInfo>& list, const std::string& directory, int mode) {
  DirectoryReader reader;
  reader.SetReadDosAttributes(false);
  // The jobs folder itself may be a link the administrator set up.
  if (!reader.Open(directory, true).Ok()) return false;
  std::vector<std::unique_ptr<TFileInfo>> found;
  DirEntry entry;
  while (reader.Next(entry)) {
    if (!Keeps(mode, entry)) continue;
    found.push_back(std::make_unique<TFileInfo>(entry.Name, entry.Attributes, entry.Size,
                                                FileTimeFromUnix(entry.ModificationTime)));
  }
  // The order of a directory on Linux is arbitrary; name order makes the
  // tree, and which of two clashing names wins, the same at every start.
  std::stable_sort(found.begin(), found.end(), IsEntryNameBefore);
  for (auto& info : found) list.Add(std::move(info));
  return reader.Error().Ok();
}

bool TJobLocation::DeleteLogFiles() const {
  const std::string path = GetPath();
  if (path.empty()) return false;
  TEnhObjectList<TFileInfo> logs;
  bool deleted = ListDirectory(logs, path, lmLogFiles);
  for (const auto& log : logs) deleted = RemoveFile(JoinFsPath(path, log->Name)).Ok() && deleted;
  return deleted;
}

std::unique_ptr<TJobLocation> LoadJobTree(const std::string& jobsFolder, bool* loaded) {
  auto root = std::make_unique<TJobLocation>(NormalizeFolderPath(jobsFolder));
  const bool ok = root->LoadFromDisk();
  if (loaded) *loaded = ok;
  return root;
}

std::unique_ptr<TJobLocation> LoadJobTree() {
  return LoadJobTree(GetJobFolder());
}

// ---- Children -----------------------------------------------------------------------

TJobItem* TJobLocation::FindChild(std::string_view name) const {
  for (const auto& child : Items)
    if (SameTextNoCase(child->Name, name)) return child.get();
  return nullptr;
}

TJobLocation* TJobLocation::FindChildLocation(std::string_view name) const {
  return dynamic_cast<TJobLocation*>(FindChild(name));
}

TJob* TJobLocation::FindChildJob(std::string_view name) const {
  return dynamic_cast<TJob*>(FindChild(name));
}

bool TJobLocation::IsNameTaken(std::string_view name) const {
  if (FindChild(name)) return true;
  return std::any_of(Skipped.begin(), Skipped.end(),
                     [name](const TSkippedEntry& entry) { return SameTextNoCase(entry.Name, name); });
}

std::string TJobLocation::MakeUniqueName(std::string_view name) const {
  return UniqueName(name, [this](std::string_view candidate) { return IsNameTaken(candidate); });
}

int TJobLocation::Depth() const {
  int depth = 0;
  for (const TJobLocation* above = Parent; above != nullptr; above = above->Parent) ++depth;
  return depth;
}

int TJobLocation::SubtreeDepth() const {
  int deepest = 0;
  for (const auto& child : Items) {
    if (!child->IsJob()) deepest = std::max(deepest, static_cast<const TJobLocation&>(*child).SubtreeDepth());
  }
  return deepest + 1;
}

void TJobLocation::ListSkipped(std::vector<TSkippedEntry>& out) const {
  out.insert(out.end(), Skipped.begin(), Skipped.end());
  for (const auto& child : Items) {
    if (!child->IsJob()) static_cast<const TJobLocation&>(*child).ListSkipped(out);
  }
}

TJobItem* TJobLocation::AddChild(std::unique_ptr<TJobItem> item) {
  if (!item) return nullptr;
  item->Name = MakeUniqueName(item->Name);
  return AdoptChild(*this, std::move(item));
}

std::unique_ptr<TJobItem> TJobLocation::ExtractChild(const TJobItem* item) {
  const int index = Items.IndexOf(item);
  if (index < 0) return nullptr;
  std::unique_ptr<TJobItem> child = Items.Extract(index);
  child->Parent = nullptr;
  return child;
}

}  // namespace palvero
