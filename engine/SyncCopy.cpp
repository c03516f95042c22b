// TSyncImpl's content operations: opening for reading, CRC comparison,
// copying (intermediate file, validation, progress and throttling, cancel on
// stop) and moving.
#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/RunControl.h"
#include "engine/SyncImpl.h"
#include "engine/SyncPaths.h"
#include "model/CommonFunc.h"
#include "model/JobOption.h"
#include "platform/FileCopy.h"
#include "platform/FileMeta.h"

namespace palvero {
namespace {

// Smaller chunks while throttled keep the rate and the display smooth.
constexpr size_t kThrottledChunk = 65536;

// One helper: with the run thread that makes two busy threads, and the
// copies are mostly system time, which more threads on a small machine
// would only share.
constexpr int kCopyHelpers = 1;
// The copies made ahead and not put in place yet hold at most this much
// room on the target's disk.
constexpr uint64_t kCopyAheadBytes = 8 << 20;

std::string OpenFileMessage(const std::string& path) {
  return fmt::sprintf("Open file: %s", path);
}

bool IsSymlink(const std::string& path, bool& exists) {
  struct stat info;
  exists = StatPath(path, info).Ok();
  return exists && S_ISLNK(info.st_mode);
}

}  // namespace

TFd TSyncImpl::OpenForRead(const std::string& path) {
  TFd handle;
  const std::string message = OpenFileMessage(path);
  Retried(false, [&] {
    // Non-blocking and never through a link, so that a FIFO or a device
    // that took the file's place cannot hang or mislead the run.
    TFd opened;
    if (FsResult open = OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, opened); !open)
      return ReportResult(open, message);
    const int fd = opened.Get();
    struct stat info;
    if (::fstat(fd, &info) != 0) return ReportLastError(false, message);
    if (!S_ISREG(info.st_mode))
      return ReportResult(FsResult::FromCode(S_ISDIR(info.st_mode) ? EISDIR : EOPNOTSUPP), message);
    // Back to blocking reads now that the entry is known to be a file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle = std::move(opened);
    return true;
  });
  return handle;
}

TContentCompare TSyncImpl::CompareContents(const std::string& a, const std::string& b,
                                           const std::string& message) {
  SetAction(run_, message);
  // Links are compared by their text: their contents are what they point to.
  bool existsA = false, existsB = false;
  const bool linkA = IsSymlink(a, existsA), linkB = IsSymlink(b, existsB);
  if (linkA || linkB) {
    if (linkA != linkB) return {true, false};
    std::string textA, textB;
    if (!ReportResult(ReadSymlink(a, textA), message) || !ReportResult(ReadSymlink(b, textB), message))
      return {};
    return {true, textA == textB};
  }
  TFd fileA = OpenForRead(a);
  if (!fileA) return {};
  TFd fileB = OpenForRead(b);
  if (!fileB) return {};
  const TCompareResult compared = CompareOpenFiles(fileA.Get(), fileB.Get(), [this] { return Stopped(); });
  switch (compared.Outcome) {
    case TCompareOutcome::Equal:
      return {true, true};
    case TCompareOutcome::Different:
      return {true, false};
    case TCompareOutcome::Failed:
      return {ReportResult(compared.Error, message), false};
    default:
      // A stop, or a file that changed its length while it was read.
      return {};
  }
}

bool TSyncImpl::CopyFile(const std::string& from, const std::string& to, bool adding,
                         const std::string& message, const std::function<bool()>& beforeReplace) {
  // A simulation copies nothing, but what the hook would log is logged.
  if (Simulation()) return !beforeReplace || beforeReplace();
  return Retried(true, [&] { return CopyOnce(from, to, adding, message, beforeReplace); });
}

// Every copy is written beside the target under an intermediate name and
// renamed over it only once it is complete and checked, whatever the job's
// intermediate-file setting says: a kill, a full disk, a cancel or a failed
// check then leaves the old target or the new one under the name, never a
// mix, and a hard link of the target is never written through.
bool TSyncImpl::CopyOnce(const std::string& from, const std::string& to, bool adding,
                         const std::string& message, const std::function<bool()>& beforeReplace) {
  std::string written;
  copiedTime_.reset();
  BeginCopyProgress(run_, adding);
  const bool ok = WriteIntermediate(from, to, adding, written, message) &&
                  (!beforeReplace || beforeReplace()) &&
                  ReportResult(PutInPlace(written, to, !adding, CopyFolderOf(to)), message);
  if (!ok && !written.empty()) RemoveFile(written);
  EndCopyProgress(run_);
  if (!ok) {
    // A retry opens the folder again, in case it was not the folder the
    // path names now.
    ForgetCopyFolder();
    copiedTime_.reset();
    return false;
  }
  copiedPath_ = to;
  NoteWritten(to);
  if (!leftovers_.empty()) RemoveLeftovers(ParentPath(to));
  return true;
}

bool TSyncImpl::WriteIntermediate(const std::string& from, const std::string& to, bool adding,
                                  std::string& written, const std::string& message) {
  const TTransferOption& transfer = Transfer();
  CopyOptions options;
  // The platform creates the intermediate file (exclusively, under the
  // first free number) and leaves it complete for the checks below.
  options.UseIntermediateFile = true;
  options.KeepIntermediate = true;
  // An update replaces a file, so its data goes to disk before the rename.
  // An added file takes a new name, which costs no flush: until the rename
  // there is nothing to lose (PutInPlace flushes after all should a file
  // have appeared there since the scan).
  options.FlushData = !adding;
  if (run_.Settings.Throttled()) options.ChunkSize = kThrottledChunk;
  options.Progress = [this](uint64_t done, uint64_t total) {
    return CopyProgress(run_, static_cast<int64_t>(total), static_cast<int64_t>(done)) ? CopyStep::Continue
                                                                                       : CopyStep::Cancel;
  };
  CopyResult copied;
  if (std::optional<TCopiedAhead> ahead = copyAhead_ ? copyAhead_->Take(from, to) : std::nullopt) {
    copied = std::move(ahead->Result);
    // The copy was made whole on the helper: its one progress step is its
    // end, which may still cancel it.
    if (options.Progress(ahead->Size, ahead->Size) == CopyStep::Cancel) {
      RemoveFile(copied.Intermediate);
      copied = CopyResult();
      copied.Outcome = CopyOutcome::Cancelled;
      copied.Error = FsResult::FromCode(ECANCELED);
    }
  } else {
    options.TargetFolder = CopyFolderOf(to);
    options.SourceFolder = CopySourceFolderOf(from);
    copied = palvero::CopyFile(from, to, options);
    // A folder held open since an earlier copy may have been removed or
    // moved since by someone else: the paths are looked up once more.
    if (copied.Error.Code == ENOENT && (options.TargetFolder >= 0 || options.SourceFolder >= 0)) {
      ForgetCopyFolder();
      options.TargetFolder = CopyFolderOf(to);
      options.SourceFolder = CopySourceFolderOf(from);
      copied = palvero::CopyFile(from, to, options);
    }
  }
  if (copied.Outcome == CopyOutcome::SourceChanged) {
    WriteError(fmt::sprintf("Source file changed during copy: %s", from));
    return false;
  }
  // A source that vanished or cannot be read is named, not the target.
  if (!copied.Ok()) return ReportResult(copied.Error, copied.SourceFailed ? OpenFileMessage(from) : message);
  written = std::move(copied.Intermediate);
  if (copied.Modification) copiedTime_ = FileTimeFromUnix(*copied.Modification);

  if (transfer.HasFlag(tfValidateFile)) {
    const TContentCompare compared =
        CompareContents(from, written, fmt::sprintf("Validate file: %s <=> %s", written, from));
    if (!compared.Ok && Stopped()) return false;
    if (!compared.Ok || !compared.Equal) {
      WriteError(fmt::sprintf("Validation failed: %s <=> %s", to, from));
      return false;
    }
  }
  // The file's security goes on before the rename, so that the new
  // contents are never readable under the name with wider rights.
  if (transfer.HasFlag(tfFileSecurityAttributes)) return CopySecurityOnce(from, written, to);
  return true;
}

bool TSyncImpl::BeginCopiesAhead(const std::string& sourceFolder, const std::string& targetFolder) {
  if (!copiesAheadOn_ || Simulation() || run_.Settings.Throttled() || !gauge_.Begin()) return false;
  if (!OpenFile(sourceFolder, O_PATH | O_DIRECTORY, aheadSource_).Ok() ||
      !OpenFile(targetFolder, O_PATH | O_DIRECTORY, aheadTarget_).Ok()) {
    EndCopiesAhead();
    return false;
  }
  aheadSourcePath_ = sourceFolder;
  aheadTargetPath_ = targetFolder;
  if (!copyAhead_) {
    // Touches nothing of the run: only the files the job names.
    const auto copier = [](const TCopyJob& job, const std::function<bool()>& cancelled) {
      CopyOptions options;
      options.UseIntermediateFile = true;
      options.KeepIntermediate = true;
      options.TargetFolder = job.TargetFolder;
      options.SourceFolder = job.SourceFolder;
      options.Progress = [&cancelled](uint64_t, uint64_t) {
        return cancelled() ? CopyStep::Cancel : CopyStep::Continue;
      };
      return palvero::CopyFile(job.From, job.To, options);
    };
    copyAhead_ = std::make_unique<TCopyAhead>(copier, kCopyHelpers, kCopyAheadBytes);
  }
  return true;
}

bool TSyncImpl::CopyAhead(std::string_view name, uint64_t size, bool toTarget) {
  if (!gauge_.Asked()) return false;
  // Made as the run thread's own copy will name them, so that it finds it.
  std::string from = toTarget ? aheadSourcePath_ : aheadTargetPath_;
  std::string to = toTarget ? aheadTargetPath_ : aheadSourcePath_;
  AppendFsPath(from, name);
  AppendFsPath(to, name);
  const int source = aheadSource_.Get(), target = aheadTarget_.Get();
  copyAhead_->Ask(
      {std::move(from), std::move(to), size, toTarget ? source : target, toTarget ? target : source});
  return true;
}

void TSyncImpl::EndCopiesAhead() {
  if (copyAhead_) copyAhead_->Clear();
  aheadSource_.Reset();
  aheadTarget_.Reset();
}

int TSyncImpl::THeldFolder::Of(const std::string& path) {
  // Asked several times for every file copied: the held folder is found
  // without making a string.
  const std::string_view folder = ParentPathView(path);
  if (Handle && folder == Path) return Handle.Get();
  Forget();
  // O_PATH: the descriptor only names the folder for the calls made
  // relative to it; nothing is read through it.
  std::string opened(folder);
  if (OpenFile(opened, O_PATH | O_DIRECTORY, Handle).Ok()) Path = std::move(opened);
  return Handle.Get();
}

void TSyncImpl::THeldFolder::Forget() {
  Handle.Reset();
  Path.clear();
}

void TSyncImpl::ForgetCopyFolder() {
  copyFolder_.Forget();
  copySourceFolder_.Forget();
}

bool TSyncImpl::MoveFile(const std::string& from, const std::string& to) {
  // A rename replaces a file at `to` in one step, so the old file is never
  // deleted before the new one is in place; a folder there makes it fail.
  const std::string message = fmt::sprintf("Move file: %s => %s", from, to);
  ForgetCopyFolder();
  const bool moved = Retried(true, [&] { return ReportResult(MovePath(from, to), message); });
  if (moved && !Simulation()) NoteWritten(to);
  return moved;
}

}  // namespace palvero
