// TSyncImpl's directory listing: folder scans, the revisions of one file and
// the deletion-folder listing, with the revision-name rule that keeps
// revisions out of ordinary scans; and the listing of a folder's other side
// on a helper thread, taken as the first attempt of its scan.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include "engine/SyncImpl.h"
#include "engine/SyncItem.h"
#include "engine/SyncPaths.h"
#include "platform/DirectoryListing.h"
#include "platform/Environment.h"
#include "platform/FileCopy.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

constexpr std::string_view kRevisionTag = ".pvbak";

// The number of a revision extension (".pvbak12" -> 12); 0 when it is none:
// the tag in any letter case, then at least one more character; leading
// non-digits are skipped and the decimal number must run to the end.
int RevisionNumberOfExtension(std::string_view extension) {
  if (extension.size() < kRevisionTag.size() + 1) return 0;
  if (!SameAsciiNoCase(extension.substr(0, kRevisionTag.size()), kRevisionTag)) return 0;
  std::string_view rest = extension.substr(kRevisionTag.size());
  while (!rest.empty() && (rest.front() < '0' || rest.front() > '9')) rest.remove_prefix(1);
  if (rest.empty()) return 0;
  long long number = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
    // Too large to be one we made; treated as an ordinary name.
    if (number > INT_MAX) return 0;
  }
  return static_cast<int>(number);
}

// Whether `name` is a revision of the file named `base`: the base itself,
// then a revision extension.
bool IsRevisionOf(std::string_view name, std::string_view base) {
  return name.size() > base.size() && name.substr(0, base.size()) == base &&
         name.substr(base.size()).find('.', 1) == std::string_view::npos &&
         RevisionNumberOfExtension(name.substr(base.size())) > 0;
}

// Which entries a mode keeps, given whether the name is a revision name.
bool KeepsEntry(int mode, bool isRevision, EntryKind kind) {
  switch (mode) {
    case smRevisions:
      return isRevision && kind != EntryKind::Directory;
    case smPurge:
      return true;
    default:
      return kind == EntryKind::Directory || !isRevision;
  }
}

// ".Trash" and ".Trash-UID" at the top of a file system are the desktop's
// trash folders, holding what users deleted: never data to synchronize.
bool IsTrashName(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view kPrefix = ".Trash-";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : name.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether the folder is the top of a mounted file system.
bool IsFileSystemTop(const std::string& folder) {
  struct stat here, parent;
  if (!StatPath(folder, here, true).Ok() || !StatPath(folder + "/..", parent, true).Ok()) return false;
  return here.st_dev != parent.st_dev || here.st_ino == parent.st_ino;
}

std::unique_ptr<TFileInfo> MakeInfo(const DirEntry& entry, int mode, bool sourceSide) {
  const bool directory = entry.Kind == EntryKind::Directory;
  uint64_t size = entry.Size;
  if (directory) size = 0;
  // The text of a link is what a link copy transfers.
  if (entry.Kind == EntryKind::Symlink) size = entry.LinkTarget.size();
  const std::timespec& time = mode == smPurge ? entry.AccessTime : entry.ModificationTime;
  auto info = std::make_unique<TFileInfo>(entry.Name, entry.Attributes & faAttributeMask, size,
                                          FileTimeFromUnix(time));
  if (sourceSide) info->SetFlag(fmIsSource, true);
  return info;
}

}  // namespace

int TSyncImpl::RevisionNumber(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  return RevisionNumberOfExtension(std::string_view(name).substr(dot));
}

std::string TSyncImpl::RevisionName(const std::string& base, int number) {
  return base + std::string(kRevisionTag) + std::to_string(number);
}

bool TSyncImpl::ScanDirectory(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                              const std::string& message, std::vector<std::string>* unsupported,
                              bool followLink) {
  if (mode != smFolder || !PrefetchMatches(path, sourceSide, followLink))
    return Retried(false,
                   [&] { return ScanOnce(list, path, sourceSide, mode, message, unsupported, followLink); });
  // The listing made on the helper thread stands in for the first attempt
  // when it succeeded; the retry controller's check point still comes
  // first, and a failed one is simply made again here, where errors are
  // reported, counted and retried.
  bool first = true;
  const bool listed = Retried(false, [&] {
    if (std::exchange(first, false)) {
      const TPrefetchOutcome taken = TakePrefetch(list, unsupported);
      if (taken != TPrefetchOutcome::Failed) return taken == TPrefetchOutcome::Taken;
    }
    return ScanOnce(list, path, sourceSide, mode, message, unsupported, followLink);
  });
  // Stopped before the first attempt: the helper's listing is not wanted.
  DiscardPrefetch();
  return listed;
}

bool TSyncImpl::ListOnce(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                         std::vector<std::string>* unsupported, bool followLink, bool readDosAttributes,
                         const std::function<bool()>& stopped, FsResult& error) {
  // A failed attempt takes back what it appended, so a retry starts clean.
  const int listed = list.Count();
  const size_t skipped = unsupported != nullptr ? unsupported->size() : 0;
  auto fail = [&] {
    while (list.Count() > listed) list.Delete(list.Count() - 1);
    if (unsupported != nullptr) unsupported->resize(skipped);
    return false;
  };

  const bool revisions = mode == smRevisions;
  const std::string folder = revisions ? ParentPath(path) : path;
  const std::string base = revisions ? LastComponent(path) : std::string();
  DirectoryReader reader;
  // The revisions' folder is reached like the file itself, so a link on
  // the way is followed there as it is for every other call on that path.
  if (FsResult opened = reader.Open(folder.empty() ? "." : folder, followLink || revisions); !opened) {
    // No folder, no revisions: the update that asks will create it.
    if (revisions && opened.Code == ENOENT) return true;
    error = opened;
    return fail();
  }
  if (revisions) reader.SetNameFilter([&base](std::string_view name) { return IsRevisionOf(name, base); });
  // System and archive are only looked at in folder scans, and there only
  // when a filter or the log asks for them.
  reader.SetReadDosAttributes(mode == smFolder && readDosAttributes);

  DirEntry entry;
  while (reader.Next(entry)) {
    if (stopped()) return fail();
    if (entry.Kind == EntryKind::Other) {
      if (unsupported != nullptr && !revisions) unsupported->push_back(entry.Name);
      continue;
    }
    if (!KeepsEntry(mode, RevisionNumber(entry.Name) > 0, entry.Kind)) continue;
    if (mode == smFolder && entry.Kind == EntryKind::Directory && IsTrashName(entry.Name) &&
        IsFileSystemTop(folder.empty() ? "." : folder))
      continue;
    std::unique_ptr<TFileInfo> info = MakeInfo(entry, mode, sourceSide);
    if (mode == smFolder && entry.Kind == EntryKind::File && IsIntermediateFileName(entry.Name))
      info->SetFlag(faIntermediateFile, true);
    list.Add(std::move(info));
  }
  if (!reader.Error().Ok()) {
    error = reader.Error();
    return fail();
  }
  if (stopped()) return fail();
  return true;
}

bool TSyncImpl::ScanOnce(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                         const std::string& message, std::vector<std::string>* unsupported, bool followLink) {
  FsResult error;
  if (ListOnce(
          list, path, sourceSide, mode, unsupported, followLink, readDosAttributes_,
          [this] { return run_.StopRequested(); }, error))
    return true;
  // A stop is no error of its own.
  if (!error.Ok()) ReportResult(error, message);
  return false;
}

// ---- Listing the other side on the helper thread ----------------------------------------------

TSyncImpl::~TSyncImpl() {
  DiscardPrefetch();
}

void TSyncImpl::PrefetchFolder(const std::string& path, bool sourceSide, bool followLink) {
  if (!concurrentListing_) return;
  DiscardPrefetch();
  if (!worker_) {
    prefetch_ = std::make_unique<TPrefetch>();
    worker_ = std::make_unique<TListingWorker>();
  }
  TPrefetch& slot = *prefetch_;
  slot.Path = path;
  slot.SourceSide = sourceSide;
  slot.FollowLink = followLink;
  slot.Pending = true;
  slot.Cancel = false;
  slot.Ok = false;
  slot.List.Clear();
  slot.Unsupported.clear();
  // The job gets copies of everything it needs. It never touches the
  // statistics, the log or the progress state; the only thing of the run it
  // reads is the stop flag, which is atomic: a stop makes it give up, and
  // the run thread, stopping too, never asks for what it left.
  TRunContext& run = run_;
  worker_->Post([&slot, &run, readDos = readDosAttributes_] {
    FsResult error;
    slot.Ok = ListOnce(
        slot.List, slot.Path, slot.SourceSide, smFolder, &slot.Unsupported, slot.FollowLink, readDos,
        [&] { return slot.Cancel.load() || run.StopRequested(); }, error);
  });
}

void TSyncImpl::DiscardPrefetch() {
  if (!prefetch_ || !prefetch_->Pending) return;
  prefetch_->Cancel = true;
  if (!worker_->Withdraw()) worker_->Wait();
  prefetch_->Pending = false;
  prefetch_->List.Clear();
  prefetch_->Unsupported.clear();
}

bool TSyncImpl::PrefetchMatches(const std::string& path, bool sourceSide, bool followLink) const {
  return prefetch_ && prefetch_->Pending && prefetch_->Path == path && prefetch_->SourceSide == sourceSide &&
         prefetch_->FollowLink == followLink;
}

TSyncImpl::TPrefetchOutcome TSyncImpl::TakePrefetch(TFileInfoList& list,
                                                    std::vector<std::string>* unsupported) {
  TPrefetch& slot = *prefetch_;
  // A listing the helper has not begun is made here at once: on a busy
  // machine, waiting for the helper to get a core would cost more than the
  // listing itself.
  if (worker_->Withdraw()) {
    slot.Pending = false;
    return TPrefetchOutcome::Failed;
  }
  worker_->Wait();
  slot.Pending = false;
  // Like a listing made here, one that ends while the run is being stopped
  // has failed.
  const bool stopped = run_.StopRequested();
  if (!slot.Ok || stopped) {
    slot.List.Clear();
    slot.Unsupported.clear();
    return stopped ? TPrefetchOutcome::Stopped : TPrefetchOutcome::Failed;
  }
  if (list.Empty())
    list = std::move(slot.List);
  else
    for (auto& entry : slot.List.Items()) list.Add(std::move(entry));
  slot.List.Clear();
  if (unsupported != nullptr)
    unsupported->insert(unsupported->end(), slot.Unsupported.begin(), slot.Unsupported.end());
  slot.Unsupported.clear();
  return TPrefetchOutcome::Taken;
}

}  // namespace palvero
