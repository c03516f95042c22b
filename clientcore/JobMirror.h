// The client's copy of one server's job tree. It is built from the server's
// answer to "List \" and from then on changed only by what the server
// notifies: new jobs and folders, changed jobs and folders, run statistics,
// renames and deletions. Nothing here touches the disk: names change in
// memory only, and removed items are just dropped.
//
// Lookups by path go through an index per folder (case-folded name to
// child), kept current by every change: a server notifies once per job and
// progress step, and a linear case-folding scan of a folder of a thousand
// jobs for each of them costs the client more than the server's run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/JobLocation.h"

namespace palvero {

class TCloneable;
class TJob;

// The server lines that change the tree.
enum class TTreeEvent { AddJob, AddFolder, JobChange, FolderChange, JobStat, Rename, Delete };

// What one tree line did to the mirror.
struct TTreeChange {
  TTreeEvent Kind = TTreeEvent::JobChange;
  // The tree path the server named (for "Rename" its first element).
  std::string Path;
  // "Rename": the name the item has now.
  std::string NewName;
  // The item added or changed, as it is after the change; null when the
  // mirror does not hold it, and always null for "Delete".
  TJobItem* Item = nullptr;
  // False when the line named an item the mirror does not hold, or its
  // payload could not be read: the mirror is unchanged then.
  bool Applied = false;
};

class TJobMirror {
 public:
  TJobMirror();
  TJobMirror(const TJobMirror&) = delete;
  TJobMirror& operator=(const TJobMirror&) = delete;

  // The server's root folder ("\"); empty until the first tree arrives.
  // The same object for the mirror's whole life, also across Clear.
  TJobLocation& Root() { return *root_; }
  const TJobLocation& Root() const { return *root_; }
  // True once the root's "FolderChange" has been loaded.
  bool TreeReceived() const { return treeReceived_; }
  // Drops every item (the connection ended).
  void Clear();

  // The item at a tree path, without regard to letter case; the root for
  // "\"; null when the mirror does not hold it.
  TJobItem* Find(std::string_view treePath);
  const TJobItem* Find(std::string_view treePath) const;
  TJob* FindJob(std::string_view treePath);

  // The tree event of a server word; false for words that do not change
  // the tree.
  static bool TreeEventOf(std::string_view word, TTreeEvent& kind);
  // Whether a server line with this word is followed by a payload.
  static bool CarriesPayload(std::string_view word);

  // Applies one tree line: `param` is the line's parameter text, `payload`
  // the XML that came with it (empty for "Rename" and "Delete").
  TTreeChange Apply(TTreeEvent kind, const std::string& param, const std::string& payload);

  // Loads `object` from a received document when it is one: the root
  // element "Palvero" whose first element is `elementName`. Anything else
  // leaves `object` untouched and gives false.
  static bool LoadPayload(TCloneable& object, std::string_view payload, const char* elementName);

 private:
  TTreeChange AddItem(TTreeEvent kind, const std::string& path, const std::string& payload);
  TTreeChange ChangeItem(TTreeEvent kind, const std::string& path, const std::string& payload);
  TTreeChange RenameItem(const std::string& param);
  TTreeChange DeleteItem(const std::string& path);

  // The child of `folder` named `name` (without regard to case), through
  // the folder's index, which is built at its first use.
  TJobItem* IndexedChild(TJobLocation& folder, std::string_view name);
  // Keeps the parent's index entry of `item` when its name may change.
  void Unindex(const TJobItem& item);
  void Reindex(TJobItem& item);
  // Forgets the indexes of a folder and every folder below it, before they
  // are freed or replaced: a later folder at the same address must not
  // find the old entries.
  void ForgetIndexes(const TJobItem& item);

  using TNameIndex = std::unordered_map<std::string, TJobItem*>;
  std::unique_ptr<TJobLocation> root_;
  std::unordered_map<const TJobLocation*, TNameIndex> indexes_;
  bool treeReceived_ = false;
};

// Tree paths as users type them: "/" and "\" both separate names, a
// leading separator is optional and a trailing one is dropped ("a/b",
// "/a/b/", "\a\b" all give "\a\b"; "", "/" give "\"). Names cannot hold
// either character, so nothing is lost.
std::string NormalizeTreePath(std::string_view path);
// The folder part of a tree path ("\" for "\Job" and for "\").
std::string ParentOfTreePath(std::string_view treePath);
// The last name of a tree path (empty for the root).
std::string LastNameOfTreePath(std::string_view treePath);

}  // namespace palvero
