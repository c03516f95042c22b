// The scan tree of one folder pair: a node per name that exists in the
// source folder, the target folder or both. TFileItem and TFolderItem hold
// the directory entry of each side, are filtered, decided by the job's sync
// mode and performed; TRootFolderItem stands for the pair's two root folders
// and drives the listing, classification and walk of the whole tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/PairState.h"
#include "engine/SyncImpl.h"
#include "model/BlockPool.h"
#include "model/Cloneable.h"
#include "model/FileInfo.h"
#include "model/Filter.h"
#include "model/Iterators.h"
#include "model/SyncAction.h"

namespace palvero {

class TExecStat;
class TPreparedFilters;
class TFolderItem;
class TLogWriter;
class TPolicy;
class TRunContext;
class TSyncItem;

// Marks an entry that the listing reported by name only: a FIFO, socket or
// device. Such entries are never opened; their nodes are skipped. The bit is
// the classic "device" attribute, which no regular listing sets.
inline constexpr uint32_t faSpecialFile = 0x0040;
// Marks a file named like the engine's own intermediate files
// ("palvo" + three digits + ".tmp"): a copy that never completed, or one
// going on now. It is no user data and gets no node. The bit is the
// classic "temporary" attribute, which no listing here sets.
inline constexpr uint32_t faIntermediateFile = 0x0100;

enum class TSide { Source, Target };
inline TSide OtherSide(TSide side) {
  return side == TSide::Source ? TSide::Target : TSide::Source;
}
// "source" or "target", as filled into messages.
const char* SideWord(TSide side);

// What every node of one pair's tree works with; outlives the tree.
struct TSyncEnv {
  TSyncImpl& Engine;
  const TPolicy& Policy;
  const TPreparedFilters& Filters;
  // Whether names pair without regard to letter case; unset, each pair
  // decides by the file systems of its roots. Set, it stands for such a
  // file system where none is at hand.
  std::optional<bool> FoldCase{};
  // The two-way kind's record of its pairs' last runs: the job's database
  // (empty: nothing is recorded, every run is a first run), and the share of
  // a side's recorded files a run may delete (100: any).
  std::string StateFile{};
  int MaxDeletePercent = 50;
  // The current pair's conflicts, and the conflict copies made for them.
  int Conflicts = 0;
  int ConflictCopies = 0;
  // The two-way kind's records of the children of the folder being
  // classified, by node, for their decisions; dropped once they are made.
  // Kept here rather than in the nodes, since only that kind has records
  // and every node of a large tree would otherwise carry the room for one.
  std::unordered_map<const TSyncItem*, TStateEntry> Records{};
};

// A folder's paths on both sides, full and from the pair's folders, from
// which its children's paths are made while the children are filtered.
struct TFolderPaths {
  std::string Source, Target, SourceRel, TargetRel;
};

class TSyncItem : public TCloneable {
 public:
  std::unique_ptr<TFileInfo> Source;  // null: the name exists only in the target
  std::unique_ptr<TFileInfo> Target;  // null: the name exists only in the source
  TFolderItem* Parent = nullptr;      // not owned; null for a root
  TFilterStates FilterState{};
  SyncAction Action = SyncAction::None;

  // Copies clones of both entries, the filter state and the action.
  void Assign(const TCloneable& source) override;
  // Nodes live for one run only and are never written or read.
  void SaveToXml(pugi::xml_node) const override {}
  void LoadFromXml(pugi::xml_node, const std::string&) override {}

  virtual std::string GetSourceName() const;
  virtual std::string GetTargetName() const;
  virtual bool IsFilteredOut() const;
  virtual std::string GetFilterReason() const;
  virtual void ResetFilterState() = 0;
  // `folder`: the paths of the node's folder.
  virtual void ApplyFilters(const TFolderPaths& folder);
  virtual void Decide() = 0;
  virtual void Perform() = 0;
  virtual bool TransferSecurity();
  virtual void CountIn(int kind) = 0;
  virtual void CountOut(int kind) = 0;
  // format filled with the side word and `path`, the node's full path on
  // that side (built once by callers that need it for the operation too).
  virtual std::string FormatMessage(const std::string& format, TSide side, const std::string& path) const;
  std::string FormatMessage(const std::string& format, TSide side) const {
    return FormatMessage(format, side, GetPath(side));
  }
  virtual void LogExcluded() = 0;
  virtual void LogSkipped() = 0;

  // Frees the entry held before.
  void SetSource(std::unique_ptr<TFileInfo> entry) { Source = std::move(entry); }
  void SetTarget(std::unique_ptr<TFileInfo> entry) { Target = std::move(entry); }

  std::string GetSourcePath() const;
  std::string GetTargetPath() const;
  // "/" for the root, then "/Docs", "/Docs/a.txt" below it.
  std::string GetSourceRelPath() const;
  std::string GetTargetRelPath() const;
  std::string GetName(TSide side) const { return side == TSide::Source ? GetSourceName() : GetTargetName(); }
  std::string GetPath(TSide side) const { return side == TSide::Source ? GetSourcePath() : GetTargetPath(); }
  std::string GetRelPath(TSide side) const {
    return side == TSide::Source ? GetSourceRelPath() : GetTargetRelPath();
  }
  TFileInfo* Entry(TSide side) const { return side == TSide::Source ? Source.get() : Target.get(); }
  // Present and marked Exists.
  bool Exists(TSide side) const;
  bool SourceExists() const { return Exists(TSide::Source); }
  bool TargetExists() const { return Exists(TSide::Target); }
  // The side an action changes: the source for the *Source actions.
  TSide DestinationSide() const;

  // The statistics' current action: format filled with the side word and
  // the node's name on that side.
  void SetAction(const std::string& format, TSide side) const;
  void MarkParentChanged() const;
  // The size of the entry the action moves (see the counters of the run).
  int64_t GetActionSize() const;

  // What the pair's nodes work with: held by the folders, as every other
  // node has one above it (a file node is never a root).
  TSyncEnv* Env() const;
  TSyncImpl& Engine() const { return Env()->Engine; }
  TRunContext& Run() const;
  TLogWriter& Log() const;
  TExecStat& Stat() const;
  // The run's check point: true once the run is being stopped.
  bool Stopped() const;
  // Reports an exception that escaped a step of this node as a run error.
  void ReportException(const char* what) const;

  // The pair's two-way record; null unless the job is of the two-way kind.
  virtual TPairState* PairState() const;
  // The record of the entry while its folder is classified; null when the
  // entry was not recorded.
  const TStateEntry* Recorded() const;
  // Records the entry as both sides hold it now, or forgets it (a folder
  // with everything below); written with the folder's next commit. Nothing
  // is recorded in a simulation.
  void RecordState() const;
  void ForgetState() const;

 protected:
  TSyncItem() = default;
  // Writes FormatMessage(format) for each existing side, source first.
  void LogPerSide(std::string_view format, int category) const;
};

// Allocated from a pool: a tree holds one per file.
class TFileItem : public TSyncItem, public TPooled<TFileItem> {
 public:
  TFileItem() { ResetFilterState(); }

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFileItem>(); }
  void ResetFilterState() override;
  // Compares the entries, then asks the policy's file decision.
  void Decide() override;
  // Performs the action (errors swallowed), then counts it out of Pending.
  void Perform() override;
  bool TransferSecurity() override;
  void CountIn(int kind) override;
  void CountOut(int kind) override;
  // Adds the file information of the named side's entry, then the other's.
  using TSyncItem::FormatMessage;
  std::string FormatMessage(const std::string& format, TSide side, const std::string& path) const override;
  void LogExcluded() override;
  void LogSkipped() override;

  // The node's actions; each answers whether it succeeded.
  bool AddFile();
  bool UpdateFile();
  // `path`: the destination side's.
  bool CopyFileTime(const std::string& path);
  bool TouchFile();
  bool RenameFile();
  bool FixNameCase();
  bool SetReadOnly();
  void ReportConflict();
  bool DeleteNodeFile();
  // Keeps both versions of a file changed on both sides: the newer takes
  // the name on both sides, the other a conflict name on both.
  bool KeepBoth();

 private:
  void PerformAction();
  void DecideTwoWay();
  // Whether the two files hold the same contents; empty when they could
  // not be read. `byMethod`: as the job's comparison method judges them.
  std::optional<bool> SameContents(bool byMethod);
  bool DeleteToDeletionFolder(const std::string& path);
};

class TFolderItem : public TSyncItem {
 public:
  TEnhObjectList<TSyncItem> Children;
  // Not owned; the root's is handed on to every folder of its tree.
  TSyncEnv* FolderEnv = nullptr;
  bool Changed = false;  // a child was added, updated or deleted
  // Whether the last listing of each side found any entry at all (before
  // filters; intermediate files do not count).
  bool SourceListed = false;
  bool TargetListed = false;
  // The listing found intermediate files (handed to the engine).
  bool HadLeftovers = false;

  TFolderItem() { ResetFilterState(); }

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFolderItem>(); }
  // Plus a deep copy of the children.
  void Assign(const TCloneable& source) override;
  bool IsFilteredOut() const override;
  std::string GetFilterReason() const override;
  void ResetFilterState() override;
  void Decide() override;
  // Folders do their work in the walk (PrepareFolder, FinishFolder).
  void Perform() override {}
  bool TransferSecurity() override;
  void CountIn(int kind) override;
  void CountOut(int kind) override;
  void LogExcluded() override;
  void LogSkipped() override;

  virtual bool GetIncludeSubfolders() const;
  virtual void SetIncludeSubfolders(bool value);
  // Whether names pair without regard to letter case: decided once per
  // pair, by the file systems of its roots.
  virtual bool FoldsCase() const { return Parent != nullptr && Parent->FoldsCase(); }
  // Lists both sides, pairs, filters and classifies the children.
  virtual void ScanChildren();
  // Purges the deletion folder. The engine walks that folder on its own
  // (its entries are not part of any pair's tree), so every node starts
  // the same purge; the run driver calls it once per run on a spare root.
  virtual bool Purge();

  void AppendChild(std::unique_ptr<TSyncItem> child);
  void SetCurrentFolder() const;
  bool ScanBothSides();
  bool PrepareFolder();
  void PerformFiles(bool eachScan);
  void FinishFolder();
  // The two walks: the whole tree classified first, or each folder listed
  // just before it is processed.
  void ScanSubtree();
  void ProcessAfterFullScan();
  void ProcessEachScan();
  bool CreateFolder();
  bool RemoveFolder();
  bool CopyFolderTime(bool creation);
  // Writes what the folder's entries recorded since the last commit, in one
  // transaction; a failure is an error of the run.
  void CommitState();

 protected:
  // ScanBothSides and the four classification passes, then the
  // subfolders' listings asked for ahead.
  void ScanAndClassify();
  // The sides of this folder that a scan lists.
  void AddListingKeys(std::vector<TListingKey>& keys) const;
  void ListSubfoldersAhead();
  bool ListSide(TSide side, TFileInfoList& list);
  // Moves the intermediate files out of a side's listing and tells the
  // engine, which removes the old ones with the next write there.
  void TakeLeftovers(TSide side, TFileInfoList& list);
  void ClassifyChildren();
  // Hands each child its record; the records of entries gone from both
  // sides are forgotten.
  void TakeRecords();
  void DecideTwoWay();
  // Whether everything below this folder on `side` is as recorded.
  bool SubtreeUnchanged(TSide side);

 private:
  void Process(bool eachScan);
};

class TRootFolderItem : public TFolderItem {
 public:
  bool IncludeSubfolders = true;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TRootFolderItem>(); }
  void Assign(const TCloneable& source) override;
  // The root paths are held as the names of the root's entries.
  std::string GetSourceName() const override;
  std::string GetTargetName() const override;
  bool IsFilteredOut() const override { return false; }
  void ApplyFilters(const TFolderPaths&) override {}
  bool GetIncludeSubfolders() const override { return IncludeSubfolders; }
  void SetIncludeSubfolders(bool value) override { IncludeSubfolders = value; }
  bool FoldsCase() const override { return FoldCase; }
  // Refuses folders that overlap and makes sure the root folders exist
  // first; drops the deletions an empty root would cause.
  void ScanChildren() override;
  TPairState* PairState() const override { return State.get(); }
  // The two-way kind only: a run that would delete more than the allowed
  // share of the files recorded for a side deletes nothing there.
  void GuardMassDeletion();

  bool FoldCase = false;
  std::unique_ptr<TPairState> State;

 private:
  void OpenState();
  bool FoldersApart();
  bool EnsureRoot(TSide side);
  void GuardEmptyRoot();
};

inline TSyncEnv* TSyncItem::Env() const {
  return Parent != nullptr ? Parent->FolderEnv : static_cast<const TFolderItem*>(this)->FolderEnv;
}

}  // namespace palvero
