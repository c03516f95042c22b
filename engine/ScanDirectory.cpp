// TSyncImpl's directory listing: folder scans, the revisions of one file and
// the deletion-folder listing, with the revision-name rule that keeps
// revisions out of ordinary scans; and the listings the helpers made ahead
// of the walk (TListingAhead), taken as the first attempt of a folder's scan.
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

// The entry as the scan tree keeps it; smPurge reads the last access time.
TListedEntry Listed(const DirEntry& entry, int mode) {
  TListedEntry listed;
  // The text of a link is what a link copy transfers.
  if (entry.Kind == EntryKind::Symlink)
    listed.Size = entry.LinkTarget.size();
  else if (entry.Kind != EntryKind::Directory)
    listed.Size = entry.Size;
  listed.Time = FileTimeFromUnix(mode == smPurge ? entry.AccessTime : entry.ModificationTime);
  listed.Attributes = entry.Attributes & faAttributeMask;
  if (mode == smFolder && entry.Kind == EntryKind::File && IsIntermediateFileName(entry.Name))
    listed.Attributes |= faIntermediateFile;
  return listed;
}

// How many helpers list ahead of the walk, for how many folder sides, and
// how many entries (about 50 bytes each) the listings waiting for the walk
// may hold before no more are begun.
constexpr int kListingHelpers = 2;
constexpr size_t kListingWindow = 8;
constexpr size_t kListingHeldEntries = 65536;

constexpr size_t kListingReserve = 32;
constexpr size_t kTypicalNameBytes = 24;
constexpr size_t kStopCheckEntries = 16;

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
  // A listing a helper made ahead stands in for the first attempt when it
  // succeeded; the retry controller's check point still comes first, and a
  // failed one is simply made again here, where errors are reported,
  // counted and retried.
  bool first = mode == smFolder && ahead_ != nullptr;
  return Retried(false, [&] {
    if (std::exchange(first, false)) {
      TFolderListing listing;
      const TListingAhead::TTaken taken = ahead_->Take({path, sourceSide, followLink}, listing);
      // Like a listing made here, one that ends while the run is being
      // stopped has failed.
      if (taken != TListingAhead::TTaken::NotAsked && run_.StopRequested()) return false;
      if (taken == TListingAhead::TTaken::Listed) {
        AddListed(list, listing, sourceSide, unsupported);
        return true;
      }
    }
    return ScanOnce(list, path, sourceSide, mode, message, unsupported, followLink);
  });
}

bool TSyncImpl::ListFolder(TFolderListing& listing, const std::string& path, int mode, bool followLink,
                           bool readDosAttributes, const std::function<bool()>& stopped, FsResult& error) {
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
    return false;
  }
  if (revisions) reader.SetNameFilter([&base](std::string_view name) { return IsRevisionOf(name, base); });
  // System and archive are only looked at in folder scans, and there only
  // when a filter or the log asks for them.
  reader.SetReadDosAttributes(mode == smFolder && readDosAttributes);

  // Room for a few dozen entries from the start spares the buffers most of
  // their regrowth and copies; no more, because up to a few dozen listings
  // made ahead are held at once, most of them of small folders.
  if (mode == smFolder) {
    listing.Entries.reserve(kListingReserve);
    listing.Names.reserve(kListingReserve * kTypicalNameBytes);
  }
  DirEntry entry;
  for (size_t listed = 0; reader.Next(entry); ++listed) {
    // A stop is noticed within a few entries (and once more at the end):
    // asking for every entry cost more than reading it.
    if (listed % kStopCheckEntries == 0 && stopped()) return false;
    if (entry.Kind == EntryKind::Other) {
      if (!revisions) listing.Unsupported.push_back(entry.Name);
      continue;
    }
    if (!KeepsEntry(mode, RevisionNumber(entry.Name) > 0, entry.Kind)) continue;
    if (mode == smFolder && entry.Kind == EntryKind::Directory && IsTrashName(entry.Name) &&
        IsFileSystemTop(folder.empty() ? "." : folder))
      continue;
    listing.Add(Listed(entry, mode), entry.Name);
  }
  if (!reader.Error().Ok()) {
    error = reader.Error();
    return false;
  }
  return !stopped();
}

void TSyncImpl::AddListed(TFileInfoList& list, const TFolderListing& listing, bool sourceSide,
                          std::vector<std::string>* unsupported) {
  list.Items().reserve(list.Items().size() + listing.Entries.size());
  for (const TListedEntry& listed : listing.Entries) {
    auto info =
        std::make_unique<TFileInfo>(listing.NameOf(listed), listed.Attributes, listed.Size, listed.Time);
    if (sourceSide) info->SetFlag(fmIsSource, true);
    list.Add(std::move(info));
  }
  if (unsupported != nullptr)
    unsupported->insert(unsupported->end(), listing.Unsupported.begin(), listing.Unsupported.end());
}

bool TSyncImpl::ScanOnce(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                         const std::string& message, std::vector<std::string>* unsupported, bool followLink) {
  FsResult error;
  TFolderListing listing;
  if (ListFolder(
          listing, path, mode, followLink, readDosAttributes_, [this] { return run_.StopRequested(); },
          error)) {
    AddListed(list, listing, sourceSide, unsupported);
    return true;
  }
  // A stop is no error of its own.
  if (!error.Ok()) ReportResult(error, message);
  return false;
}

// ---- Listing ahead of the walk ------------------------------------------------------------------

TSyncImpl::~TSyncImpl() = default;

void TSyncImpl::ListAhead(const std::vector<TListingKey>& keys) {
  if (!concurrentListing_ || keys.empty()) return;
  if (!ahead_) {
    // The helpers touch neither the statistics nor the log; the only thing
    // of the run they read is the stop flag, which is atomic.
    TRunContext& run = run_;
    const bool readDos = readDosAttributes_;
    auto lister = [&run, readDos](const TListingKey& key, TFolderListing& listing,
                                  const std::function<bool()>& cancelled) {
      FsResult error;
      return ListFolder(
          listing, key.Path, smFolder, key.FollowLink, readDos,
          [&] { return cancelled() || run.StopRequested(); }, error);
    };
    ahead_ = std::make_unique<TListingAhead>(lister, kListingHelpers, kListingWindow, kListingHeldEntries);
  }
  ahead_->Ask(keys);
}

void TSyncImpl::DropListingsAhead() {
  if (ahead_) ahead_->Clear();
}

}  // namespace palvero
