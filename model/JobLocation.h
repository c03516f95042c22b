// TJobLocation: a folder of jobs. On the server the tree mirrors the jobs
// folder on disk: the root location is the jobs folder, every location below
// it a subdirectory, every job a "<name>.pvj" file in its location's
// directory. Locations answer the tree's questions for their whole subtree
// (counts, "any"/"all" predicates) and apply commands to every child.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/FileInfo.h"
#include "model/Iterators.h"
#include "model/JobItem.h"

namespace palvero {

inline constexpr const char* kJobFileExtension = ".pvj";
// The jobs folder and its subfolders are the server's own: job files name
// folders, programs to run and mail settings.
inline constexpr unsigned kJobFolderMode = 0700;

// An entry of a location's directory that the last load left out of the
// tree, and why: a job file that cannot be read or holds no job, a name
// taken twice, a folder nested too deeply.
struct TSkippedEntry {
  std::string Name;  // the item name it would have had
  std::string Path;
  std::string Reason;
};

// Which entries ListDirectory keeps.
enum TListMode : int {
  lmJobTree = 0,   // subdirectories and job files
  lmLogFiles = 1,  // log files and their zipped copies
  lmAll = 2
};

class TJobLocation : public TJobItem {
 public:
  // Children in insertion order (listing order on disk, document order from
  // XML). Names are unique among them without regard to letter case.
  TEnhObjectList<TJobItem> Items;
  // What LoadFromDisk left out of this location (not copied, not sent).
  // Their names stay taken: a new or renamed item must never be saved over
  // a file the server could not read.
  std::vector<TSkippedEntry> Skipped;

  TJobLocation() = default;
  explicit TJobLocation(std::string name) { Name = std::move(name); }

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TJobLocation>(); }
  // Also clones the children; the clones belong to this location.
  void Assign(const TCloneable& source) override;
  // Appends "Location" with the whole subtree.
  void SaveToXml(pugi::xml_node parent) const override;
  // Replaces the children by the "Job" and "Location" elements, in document
  // order; duplicates get a numbered name, invalid names are left out.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Creates the directory (kJobFolderMode) when needed, then saves every
  // child; false (errno telling why) when anything failed.
  bool SaveToDisk() const override;
  // Rebuilds the children from the directory (see the .cpp for the rules).
  bool LoadFromDisk() override;
  // Every child, then the log files of the directory, then the directory
  // itself (which stays when anything else is left in it).
  bool DeleteFromDisk() const override;
  // Moves the directory; the root cannot be renamed.
  bool Rename(const std::string& newName) override;
  // "Folders" and "Jobs", with the jobs counted by schedule and status.
  void Describe(TInfo& info) const override;

  bool CanDelete() const override;
  bool CanEnable() const override;
  bool CanDisable() const override;
  bool CanBringForward() const override;
  bool CanPostpone() const override;
  bool CanPause() const override;
  bool CanStop() const override;

  void Enable(TDateTime now = Now()) override;
  void Disable() override;
  void BringForward(TDateTime now = Now()) override;
  void Postpone(TDateTime now = Now()) override;
  void Reschedule(TDateTime now = Now()) override;

  TJobLocation* GetRoot() override;
  using TJobItem::GetRoot;
  void FindNextLaunch(TJob*& job) override;
  int ChildCount() const override { return Items.Count(); }
  int GetImageIndex(int column) const override;

  int JobCount() const override;
  int LocationCount() const override;
  int CountByStatus(int status) const override;
  int ScheduledCount() const override;
  int ErrorCount() const override;
  int WarningCount() const override;

  // "2 Errors, 1 Warning"; empty when both are zero.
  std::string GetResultText() const override;
  // "1 Running, 2 Paused, 3 Waiting", leaving out zeros.
  std::string GetStatusText() const override;

  // First child whose name equals `name` without regard to letter case.
  TJobItem* FindChild(std::string_view name) const;
  TJobLocation* FindChildLocation(std::string_view name) const;
  TJob* FindChildJob(std::string_view name) const;
  // Whether a child or a skipped entry has the name (letter case aside).
  bool IsNameTaken(std::string_view name) const;
  // The name itself when it is not taken, else "%s (%d)" with the first
  // number from 2 on that is not taken.
  std::string MakeUniqueName(std::string_view name) const;
  // Number of folders above this one (0 for the root).
  int Depth() const;
  // Number of folder levels of the subtree, this one included.
  int SubtreeDepth() const;
  // The skipped entries of the whole subtree.
  void ListSkipped(std::vector<TSkippedEntry>& out) const;
  // Gives the item a unique name, makes this location its parent and
  // appends it. An item whose (unique) name fails IsValidItemName is
  // refused: it is freed and null is returned.
  TJobItem* AddChild(std::unique_ptr<TJobItem> item);
  // Takes a child out of the tree without freeing it; null when `item` is
  // not a child of this location.
  std::unique_ptr<TJobItem> ExtractChild(const TJobItem* item);
  // MakeUniqueName of "New Job" and "New Folder".
  std::string NewJobName() const { return MakeUniqueName("New Job"); }
  std::string NewFolderName() const { return MakeUniqueName("New Folder"); }

  // Lists `directory` into `list` (TFileInfo per entry, "." and ".." left
  // out) keeping what `mode` asks for. False when the listing could not
  // start or stopped on an error.
  static bool ListDirectory(TEnhObjectList<TFileInfo>& list, const std::string& directory, int mode);
  // Deletes the log files of this location's own directory; false when
  // any of them stays.
  bool DeleteLogFiles() const;
};

// The server's job tree: a root location named by the jobs folder, loaded
// from disk. The folder (and missing parents) is created when it is absent;
// `loaded` (when given) tells whether that and the listing of the folder
// itself worked.
std::unique_ptr<TJobLocation> LoadJobTree(const std::string& jobsFolder, bool* loaded = nullptr);
// The same for the jobs folder of the server's settings (GetJobFolder).
std::unique_ptr<TJobLocation> LoadJobTree();

// Moves `from` to `to` unless something already exists at `to`: a rename
// must never replace another job file, log file or folder.
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace palvero
