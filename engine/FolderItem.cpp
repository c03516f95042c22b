// TFolderItem: a folder node. Lists and pairs both sides into child nodes,
// filters and classifies them, and walks them: creating the folder before
// its children, performing the files, then the subfolders, and removing the
// folder or setting its times after them.
#include <fmt/printf.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/LogWriter.h"
#include "engine/Pairing.h"
#include "engine/RunControl.h"
#include "engine/SyncItem.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Filters.h"
#include "model/JobOption.h"
#include "model/Policy.h"
#include "platform/DirectoryListing.h"

namespace palvero {
namespace {

bool IsAdd(SyncAction action) {
  return action == SyncAction::AddToSource || action == SyncAction::AddToTarget;
}
bool IsDelete(SyncAction action) {
  return action == SyncAction::DeleteSource || action == SyncAction::DeleteTarget;
}
// The actions that leave the folder with the times (and security) of the
// other side.
bool TakesOtherSide(SyncAction action) {
  return IsAdd(action) || action == SyncAction::UpdateTarget;
}

// How many children ahead of the one performed the added files are copied.
constexpr size_t kCopyAheadFiles = 8;
// Files of up to one copy chunk: their copy on the helper misses no
// progress step the run thread's would have shown.
constexpr uint64_t kCopyAheadSize = 1 << 20;

// A folder's added files, asked to be copied ahead of the one being
// performed (TSyncImpl::BeginCopiesAhead), from the first one on.
class TCopiesAhead {
 public:
  explicit TCopiesAhead(TFolderItem& folder) : folder_(folder) {}
  ~TCopiesAhead() {
    if (begun_) folder_.Engine().EndCopiesAhead();
  }
  TCopiesAhead(const TCopiesAhead&) = delete;
  TCopiesAhead& operator=(const TCopiesAhead&) = delete;

  // Before the child at `index` is performed. That child itself is not
  // asked for: the run thread would only wait for the helper to copy it.
  void Before(size_t index) {
    const auto& items = folder_.Children.Items();
    const size_t end = std::min(items.size(), index + 1 + kCopyAheadFiles);
    for (next_ = std::max(next_, index + 1); next_ < end && !off_; ++next_) {
      const TSyncItem& item = *items[next_];
      const bool toTarget = item.Action == SyncAction::AddToTarget;
      const TFileInfo* from = item.Entry(toTarget ? TSide::Source : TSide::Target);
      if (!IsAdd(item.Action) || dynamic_cast<const TFileItem*>(&item) == nullptr || from == nullptr ||
          (from->Flags & (faDirectory | faSymlink | faSpecialFile)) != 0 || from->Size > kCopyAheadSize)
        continue;
      if (!begun_ && !Begin()) return;
      // Once the engine stops taking files (see TCopyAheadGauge), the rest
      // of the folder is copied on the run thread.
      off_ = !folder_.Engine().CopyAhead(from->Name.View(), from->Size, toTarget);
    }
  }

 private:
  bool Begin() {
    begun_ = folder_.Engine().BeginCopiesAhead(folder_.GetSourcePath(), folder_.GetTargetPath());
    off_ = !begun_;
    return begun_;
  }

  TFolderItem& folder_;
  size_t next_ = 0;
  bool begun_ = false;
  bool off_ = false;
};

// An entry for a FIFO, socket or device that the listing named. Only its
// metadata is read, for the log's file information.
std::unique_ptr<TFileInfo> SpecialEntry(const std::string& folder, const std::string& name, bool sourceSide) {
  DirEntry described;
  uint64_t size = 0;
  TFileTime time = 0;
  if (StatEntry(JoinFsPath(folder, name), described).Ok()) {
    size = described.Size;
    time = FileTimeFromUnix(described.ModificationTime);
  }
  auto entry = std::make_unique<TFileInfo>(name, faSpecialFile, size, time);
  entry->SetFlag(fmIsSource, sourceSide);
  return entry;
}

std::unique_ptr<TSyncItem> MakeNode(const TFileInfo& entry, TSyncEnv* env) {
  if (!entry.IsDirectory()) return std::make_unique<TFileItem>();
  auto folder = std::make_unique<TFolderItem>();
  folder->FolderEnv = env;
  return folder;
}

// Runs one step of the walk; a step that throws has failed.
template <class Step>
bool Guarded(const TSyncItem& node, Step&& step) {
  try {
    return step();
  } catch (const std::exception& error) {
    node.ReportException(error.what());
  } catch (...) {
    node.ReportException("Unknown error");
  }
  return false;
}

}  // namespace

void TFolderItem::Assign(const TCloneable& source) {
  TSyncItem::Assign(source);
  const auto& other = SameClass<TFolderItem>(source);
  FolderEnv = other.FolderEnv;
  CloneList(Children, other.Children);
  for (const auto& child : Children) child->Parent = this;
  Changed = other.Changed;
}

bool TFolderItem::IsFilteredOut() const {
  return !GetIncludeSubfolders() || TSyncItem::IsFilteredOut();
}

std::string TFolderItem::GetFilterReason() const {
  return GetIncludeSubfolders() ? TSyncItem::GetFilterReason() : "-sub";
}

void TFolderItem::ResetFilterState() {
  FilterState = FolderFilterStates();
}

void TFolderItem::Decide() {
  if (PairState() != nullptr)
    DecideTwoWay();
  else
    Action = Env()->Policy.DecideFolder(Source.get(), Target.get());
}

bool TFolderItem::TransferSecurity() {
  if (!Engine().Transfer().HasFlag(tfFolderSecurityAttributes)) return true;
  return TSyncItem::TransferSecurity();
}

void TFolderItem::CountIn(int kind) {
  Stat().CountIn(kind, 1, 0, 0);
  if (kind == skAdded || kind == skDeleted) MarkParentChanged();
}

void TFolderItem::CountOut(int kind) {
  Stat().CountOut(kind, 1, 0, 0);
}

void TFolderItem::LogExcluded() {
  if (!Log().HasCategory(lcFolderExcluded)) return;
  std::string reason;
  for (char c : GetFilterReason()) reason += c == '%' ? std::string("%%") : std::string(1, c);
  LogPerSide("Exclude %s folder (" + reason + "): %s", lcFolderExcluded);
}

void TFolderItem::LogSkipped() {
  LogPerSide("Skip %s folder: %s", lcFolderSkipped);
}

bool TFolderItem::GetIncludeSubfolders() const {
  return Parent ? Parent->GetIncludeSubfolders() : true;
}

void TFolderItem::SetIncludeSubfolders(bool value) {
  if (Parent) Parent->SetIncludeSubfolders(value);
}

bool TFolderItem::Purge() {
  return Engine().PurgeDeletionFolder();
}

void TFolderItem::AppendChild(std::unique_ptr<TSyncItem> child) {
  child->Parent = this;
  Children.Add(std::move(child));
}

void TFolderItem::SetCurrentFolder() const {
  Stat().SetCurrentFolders(GetSourcePath(), GetTargetPath());
  Stat().Action.clear();
}

// ---- Listing and classification ------------------------------------------------------------

void TFolderItem::ScanChildren() {
  if (Stopped()) return;
  SetCurrentFolder();
  ScanAndClassify();
}

void TFolderItem::ScanAndClassify() {
  if (!ScanBothSides()) {
    Action = SyncAction::ScanFailed;
    return;
  }
  ClassifyChildren();
  ListSubfoldersAhead();
}

void TFolderItem::AddListingKeys(std::vector<TListingKey>& keys) const {
  // A root may be a link to a folder (the user chose it); nothing below is followed.
  for (TSide side : {TSide::Source, TSide::Target})
    if (Exists(side)) keys.push_back({GetPath(side), side == TSide::Source, Parent == nullptr});
}

// The subfolders left after classification are the ones the walk scans
// next, in this order, before this folder's later siblings; the engine's
// helpers list them while the walk goes on here.
void TFolderItem::ListSubfoldersAhead() {
  if (Stopped()) return;
  std::vector<TListingKey> keys;
  for (const auto& child : Children.Items())
    if (const auto* folder = dynamic_cast<const TFolderItem*>(child.get())) folder->AddListingKeys(keys);
  Engine().ListAhead(keys);
}

bool TFolderItem::ScanBothSides() {
  if (Stopped()) return false;
  TFileInfoList sourceList, targetList;
  // Every other folder's sides were asked for by its parent. A root's are
  // asked for here, so that a helper lists the target while this thread
  // lists the source. The log lines, errors and retries stay here, in the
  // same order.
  if (Parent == nullptr) {
    std::vector<TListingKey> keys;
    AddListingKeys(keys);
    if (keys.size() == 2) Engine().ListAhead(keys);
  }
  if (SourceExists() && !ListSide(TSide::Source, sourceList)) return false;
  if (TargetExists() && !ListSide(TSide::Target, targetList)) return false;
  TakeLeftovers(TSide::Source, sourceList);
  TakeLeftovers(TSide::Target, targetList);
  SourceListed = !sourceList.Empty();
  TargetListed = !targetList.Empty();
  std::vector<TEntryPair> pairs = PairEntries(sourceList, targetList, FoldsCase());
  Children.Items().reserve(Children.Items().size() + pairs.size());
  for (TEntryPair& pair : pairs) {
    std::unique_ptr<TSyncItem> child = MakeNode(pair.Source ? *pair.Source : *pair.Target, FolderEnv);
    child->SetSource(std::move(pair.Source));
    child->SetTarget(std::move(pair.Target));
    AppendChild(std::move(child));
  }
  return true;
}

bool TFolderItem::ListSide(TSide side, TFileInfoList& list) {
  const std::string message = FormatMessage("Scan %s folder: %s", side);
  if (side == TSide::Source)
    SetAction("Scan %s folder: %s", side);
  else
    palvero::SetAction(Run(), message);
  const std::string path = GetPath(side);
  const bool sourceSide = side == TSide::Source;
  std::vector<std::string> unsupported;
  // A root may be a link to a folder (the user chose it); nothing below is followed.
  if (!Engine().ScanDirectory(list, path, sourceSide, smFolder, message, &unsupported, Parent == nullptr))
    return false;
  Log().Write(lcFolderScanned, message);
  for (const std::string& name : unsupported) list.Add(SpecialEntry(path, name, sourceSide));
  return true;
}

void TFolderItem::TakeLeftovers(TSide side, TFileInfoList& list) {
  std::vector<std::string> names;
  for (int i = list.Count() - 1; i >= 0; --i) {
    const TFileInfo& entry = *list.At(i);
    if ((entry.Flags & faIntermediateFile) == 0) continue;
    names.push_back(entry.Name);
    list.Delete(i);
  }
  if (names.empty()) return;
  HadLeftovers = true;
  Engine().NoteLeftovers(GetPath(side), std::move(names));
}

void TFolderItem::ClassifyChildren() {
  auto& items = Children.Items();
  // Made once here rather than from the root up for every child.
  TFolderPaths paths;
  if (!Env()->Filters.Empty())
    paths = {GetSourcePath(), GetTargetPath(), GetSourceRelPath(), GetTargetRelPath()};
  for (const auto& child : items) {
    if (Stopped()) return;
    child->CountIn(skTotal);
    child->ApplyFilters(paths);
    if (child->IsFilteredOut()) {
      child->CountIn(skExcluded);
      child->LogExcluded();
    }
  }
  // Once stopped, the walk does nothing with the children, so the two
  // removals need no check of their own.
  std::erase_if(items, [](const auto& child) { return child->IsFilteredOut(); });
  TakeRecords();
  for (const auto& child : items) {
    if (Stopped()) return;
    child->Decide();
    if (child->Action == SyncAction::NoAction) {
      child->CountIn(skSkipped);
      child->LogSkipped();
    } else {
      child->CountIn(skPending);
    }
  }
  Env()->Records.clear();
  std::erase_if(items, [](const auto& child) { return child->Action == SyncAction::NoAction; });
}

// ---- The walk --------------------------------------------------------------------------------

void TFolderItem::ScanSubtree() {
  Guarded(*this, [this] {
    ScanChildren();
    return true;
  });
  for (const auto& child : Children.Items()) {
    if (Stopped()) return;
    if (auto* folder = dynamic_cast<TFolderItem*>(child.get())) folder->ScanSubtree();
  }
}

void TFolderItem::ProcessAfterFullScan() {
  Process(false);
}

void TFolderItem::ProcessEachScan() {
  Process(true);
}

void TFolderItem::Process(bool eachScan) {
  if (!Stopped()) {
    Guarded(*this, [this, eachScan] {
      if (eachScan)
        ScanChildren();
      else
        SetCurrentFolder();
      return true;
    });
    if (PrepareFolder()) {
      PerformFiles(eachScan);
      if (!Stopped()) FinishFolder();
    }
  }
  // What this folder's actions recorded; also after a stop, since each
  // record stands for an action that succeeded.
  CommitState();
  if (HadLeftovers) {
    Engine().ForgetLeftovers(GetPath(TSide::Source));
    Engine().ForgetLeftovers(GetPath(TSide::Target));
  }
  CountOut(skPending);
  Children.Clear();
}

bool TFolderItem::PrepareFolder() {
  return Guarded(*this, [this] {
    if (IsAdd(Action) && !CreateFolder()) return false;
    if (TakesOtherSide(Action)) {
      CopyFolderTime(true);
      TransferSecurity();
    }
    return true;
  });
}

void TFolderItem::PerformFiles(bool eachScan) {
  {
    TCopiesAhead ahead(*this);
    const auto& items = Children.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (Stopped()) break;
      ahead.Before(i);
      items[i]->Perform();
    }
  }
  CommitState();
  for (const auto& child : Children.Items()) {
    auto* folder = dynamic_cast<TFolderItem*>(child.get());
    if (folder == nullptr) continue;
    if (eachScan)
      folder->ProcessEachScan();
    else
      folder->ProcessAfterFullScan();
  }
}

// The folder's own time is set after its children, whose changes would
// otherwise move it again.
void TFolderItem::FinishFolder() {
  Guarded(*this, [this] {
    SetCurrentFolder();
    if (IsDelete(Action)) RemoveFolder();
    // After the children: a read-only folder would have refused them.
    if (IsAdd(Action))
      Engine().CopyFolderPermissions(GetPath(OtherSide(DestinationSide())), GetPath(DestinationSide()));
    if (TakesOtherSide(Action)) CopyFolderTime(false);
    if (Action != SyncAction::ScanFailed && !IsAdd(Action) && !IsDelete(Action))
      CountIn(Changed ? skUpdated : skSkipped);
    return true;
  });
}

// ---- Folder operations -------------------------------------------------------------------

bool TFolderItem::CreateFolder() {
  const TSide side = DestinationSide();
  SetAction("Create %s folder: %s", side);
  const std::string message = FormatMessage("Create %s folder: %s", side);
  // Private to the run's user until it is filled; FinishFolder gives it
  // the other side's permission bits, so it is never more open than that.
  if (!Engine().CreateDirectory(GetPath(side), message, 0700)) return false;
  RecordState();
  CountIn(skAdded);
  Log().Write(lcFolderCreated, message);
  return true;
}

bool TFolderItem::RemoveFolder() {
  const TSide side = DestinationSide();
  SetAction("Remove %s folder: %s", side);
  const std::string message = FormatMessage("Remove %s folder: %s", side);
  if (!Engine().RemoveDirectory(GetPath(side), message)) return false;
  ForgetState();
  CountIn(skDeleted);
  Log().Write(lcFolderRemoved, message);
  return true;
}

bool TFolderItem::CopyFolderTime(bool creation) {
  const int flag = creation ? tfFolderCreationTime : tfFolderModificationTime;
  if (!Engine().Transfer().HasFlag(flag)) return true;
  const TSide to = DestinationSide();
  return Engine().CopyFolderTimes(GetPath(OtherSide(to)), GetPath(to), creation);
}

}  // namespace palvero
