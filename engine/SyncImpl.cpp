// TSyncImpl core: error reporting, the retry and simulation switch, and the
// single-entry operations (delete, rename, folders, attributes, times,
// access control, trash). Listing, copying, revisions and the purge live in
// their own files.
#include "engine/SyncImpl.h"

#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/SyncPaths.h"
#include "model/CommonFunc.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "platform/AccessControl.h"
#include "platform/FileAttributes.h"
#include "platform/FileMeta.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

namespace palvero {
namespace {

// The bits an attribute operation works on; Linux keeps read-only in the
// permissions and system and archive in an extended attribute. Hidden lives
// in the name and cannot be changed here.
constexpr uint32_t kWritableAttributes = faReadOnly | faSystem | faArchive;
constexpr uint32_t kKeptAttributes = faReadOnly | faHidden | faSystem | faArchive | faNormal;

// More than this many 100 ns units later counts as a different time.
constexpr TFileTime kTimeTolerance = 2 * kFileTimeUnitsPerSecond;

}  // namespace

// ---- Construction ------------------------------------------------------------------------

TSyncImpl::TSyncImpl(TRunContext& run, const TJobOptions& options) : run_(run), options_(options) {
  ::clock_gettime(CLOCK_REALTIME, &createdAt_);
}

const TTransferOption& TSyncImpl::Transfer() const {
  return options_.GetGroup<TTransferOption>();
}

const TDeletionOption& TSyncImpl::Deletion() const {
  return options_.GetGroup<TDeletionOption>();
}

bool TSyncImpl::Stopped() const {
  return CheckPoint(run_);
}

bool TSyncImpl::Retried(bool changesDisk, const std::function<bool()>& attempt) {
  // Operations that change the disk start as if they had already succeeded
  // in a simulation, so they run no attempt at all.
  return RunWithRetries(run_, changesDisk && Simulation(), attempt);
}

// ---- Error reporting -----------------------------------------------------------------------

void TSyncImpl::WriteError(const std::string& text) {
  run_.Log.WriteError(text);
}

bool TSyncImpl::ReportLastError(bool succeeded, const std::string& message) {
  if (succeeded) return true;
  const int code = errno;
  if (code == 0) return false;
  return ReportResult(FsResult::FromCode(code), message);
}

bool TSyncImpl::ReportResult(const FsResult& result, const std::string& message) {
  if (result.Ok()) return true;
  WriteError(fmt::sprintf("(Code: %d, Message: %s) %s", result.Code, TrimErrorText(result.Message), message));
  return false;
}

bool TSyncImpl::ReportErrorCode(int code, const std::string& message) {
  if (code == 0) return true;
  WriteError(fmt::sprintf("(Code: %d) %s", code, message));
  return false;
}

bool TSyncImpl::ReportException(const std::string& what, const std::string& message) {
  WriteError(fmt::sprintf("(%s) %s", what, message));
  return false;
}

// ---- Existence checks ----------------------------------------------------------------------

bool TSyncImpl::DirectoryExists(const std::string& path) const {
  struct stat info;
  return !path.empty() && StatPath(path, info, true).Ok() && S_ISDIR(info.st_mode);
}

bool TSyncImpl::FileExists(const std::string& path) const {
  struct stat info;
  return !path.empty() && StatPath(path, info).Ok() && !S_ISDIR(info.st_mode);
}

// ---- Single entries ---------------------------------------------------------------------------

bool TSyncImpl::RenameItem(const std::string& path, const std::string& newName, const std::string& message) {
  const std::string newPath = JoinFsPath(ParentPath(path), newName);
  ForgetCopyFolder();
  return Retried(true, [&] { return ReportResult(RenameNoReplace(path, newPath), message); });
}

bool TSyncImpl::DeleteFile(const std::string& path, const std::string& message) {
  return Retried(true, [&] { return ReportResult(RemoveFile(path), message); });
}

bool TSyncImpl::MoveToRecycleBin(const std::string& path, const std::string& message) {
  ForgetCopyFolder();
  return Retried(true, [&] {
    try {
      return ReportErrorCode(MoveToTrash(path).Code, message);
    } catch (const std::exception& error) {
      return ReportException(error.what(), message);
    }
  });
}

bool TSyncImpl::ForceFolders(const std::string& path, const std::string& messageFormat) {
  // An empty path (no deletion folder set, say) is reported, so that the
  // operation that needed the folder does not fail unseen.
  if (path.empty()) {
    WriteError(fmt::sprintf("Drive or path not exists: %s", path));
    return false;
  }
  const std::string folder = NormalizeFolderPath(path);
  if (DirectoryExists(folder)) return true;
  const std::string parent = ParentPath(folder);
  // The top of the tree ("/", or a relative name without a parent) cannot
  // be created; it is missing because the medium or share is.
  if (folder == "/" || parent.empty() || parent == folder) {
    WriteError(fmt::sprintf("Drive or path not exists: %s", folder));
    return false;
  }
  if (!ForceFolders(parent, messageFormat)) return false;
  return CreateDirectory(folder, fmt::sprintf(messageFormat, folder));
}

bool TSyncImpl::CreateDirectory(const std::string& path, const std::string& message, mode_t mode) {
  return Retried(true, [&] { return ReportResult(palvero::CreateDirectory(path, mode), message); });
}

bool TSyncImpl::CopyFolderPermissions(const std::string& from, const std::string& to) {
  return Retried(true, [&] {
    mode_t permissions = 0;
    if (!ReportResult(GetPermissions(from, permissions),
                      fmt::sprintf("%s security attributes: %s", "Get", from)))
      return false;
    return ReportResult(SetPermissions(to, permissions & 0777),
                        fmt::sprintf("%s security attributes: %s", "Set", to));
  });
}

bool TSyncImpl::RemoveDirectory(const std::string& path, const std::string& message) {
  ForgetCopyFolder();
  return Retried(true, [&] { return ReportResult(palvero::RemoveDirectory(path), message); });
}

// ---- Attributes ----------------------------------------------------------------------------------

bool TSyncImpl::ChangeAttributes(const std::string& path, uint32_t bits, bool set,
                                 const std::string& message) {
  return Retried(true, [&] {
    uint32_t current = 0;
    if (!ReportResult(GetFileAttributes(path, current), message)) return false;
    current &= kKeptAttributes;
    const uint32_t wanted = set ? (current | bits) : (current & ~bits);
    if ((wanted & kWritableAttributes) == (current & kWritableAttributes)) return true;
    return ReportResult(ApplyAttributes(path, wanted), message);
  });
}

bool TSyncImpl::SetAttributes(const std::string& path, uint32_t bits) {
  return ChangeAttributes(path, bits, true, fmt::sprintf("Set file attributes: %s", path));
}

bool TSyncImpl::ClearAttributes(const std::string& path, uint32_t bits) {
  return ChangeAttributes(path, bits, false, fmt::sprintf("Remove file attributes: %s", path));
}

// ---- Times -------------------------------------------------------------------------------------------

bool TSyncImpl::SetModificationTime(const std::string& path, const std::string& message, TFileTime time) {
  return Retried(true, [&] {
    return ReportResult(palvero::SetModificationTime(path, UnixFromFileTime(time)), message);
  });
}

bool TSyncImpl::CopyModificationTime(const std::string& path, TFileTime time,
                                     const std::function<std::string()>& message) {
  // Just after its copy a file's time is known without asking: the copy
  // gave it.
  if (copiedTime_ && path == copiedPath_ && *copiedTime_ <= time + kTimeTolerance) return true;
  return Retried(true, [&] {
    FileTimes current;
    if (FsResult got = GetFileTimes(path, current); !got) return ReportResult(got, message());
    if (FileTimeFromUnix(current.Modification) <= time + kTimeTolerance) return true;
    return ReportResult(palvero::SetModificationTime(path, UnixFromFileTime(time)), message());
  });
}

bool TSyncImpl::TouchAccessTime(const std::string& path, const std::string& message) {
  return Retried(true, [&] { return ReportResult(palvero::TouchAccessTime(path), message); });
}

bool TSyncImpl::CopyFolderTimes(const std::string& from, const std::string& to, bool creation) {
  // Linux keeps a birth time on some file systems but offers no way to set
  // it, so there is nothing to transfer; that is not a failure.
  if (creation) return true;
  return Retried(true, [&] {
    FileTimes times;
    if (!ReportResult(GetFileTimes(from, times), fmt::sprintf("%s %s time: %s", "Get", "modification", from)))
      return false;
    return ReportResult(SetFileTimes(to, &times.Modification, nullptr),
                        fmt::sprintf("%s %s time: %s", "Set", "modification", to));
  });
}

bool TSyncImpl::CopySecurity(const std::string& from, const std::string& to) {
  return Retried(true, [&] { return CopySecurityOnce(from, to, to); });
}

bool TSyncImpl::CopySecurityOnce(const std::string& from, const std::string& onto,
                                 const std::string& shownAs) {
  struct stat info;
  if (FsResult found = StatPath(from, info); !found)
    return ReportErrorCode(found.Code, fmt::sprintf("%s security attributes: %s", "Get", from));
  FsResult copied = CopyAccessControl(from, onto);
  if (copied) copied = CopyOwner(from, onto);
  return ReportErrorCode(copied.Code, fmt::sprintf("%s security attributes: %s", "Set", shownAs));
}

// ---- Leftovers and durability ---------------------------------------------------------------

void TSyncImpl::NoteLeftovers(const std::string& folder, std::vector<std::string> names) {
  if (!Simulation()) leftovers_[NormalizeFolderPath(folder)] = std::move(names);
}

void TSyncImpl::ForgetLeftovers(const std::string& folder) {
  leftovers_.erase(NormalizeFolderPath(folder));
}

void TSyncImpl::RemoveLeftovers(const std::string& folder) {
  const auto found = leftovers_.find(NormalizeFolderPath(folder));
  if (found == leftovers_.end()) return;
  for (const std::string& name : found->second) {
    const std::string path = JoinFsPath(found->first, name);
    struct stat info;
    if (!StatPath(path, info).Ok() || !S_ISREG(info.st_mode)) continue;
    const bool older = info.st_mtim.tv_sec < createdAt_.tv_sec || (info.st_mtim.tv_sec == createdAt_.tv_sec &&
                                                                   info.st_mtim.tv_nsec < createdAt_.tv_nsec);
    if (older) RemoveFile(path);
  }
  leftovers_.erase(found);
}

void TSyncImpl::NoteWritten(const std::string& path) {
  // A file written into a folder is on the folder's file system (it was
  // made there and renamed within it; nothing is renamed over a mount
  // point), so the next file of the same folder needs no look.
  std::string folder = ParentPath(path);
  if (!lastWrittenFolder_ || folder != *lastWrittenFolder_) {
    struct stat info;
    if (!StatPath(path, info).Ok()) return;
    lastWrittenFolder_ = std::move(folder);
    lastWrittenDevice_ = info.st_dev;
  }
  written_.Written(lastWrittenDevice_, *lastWrittenFolder_);
}

bool TSyncImpl::FlushWrittenFileSystems() {
  bool flushed = true;
  for (const TWrittenFileSystems::TFailure& failure : written_.Flush())
    flushed = ReportResult(failure.Error, fmt::sprintf("Flush file system: %s", failure.Folder)) && flushed;
  lastWrittenFolder_.reset();
  ForgetCopyFolder();
  return flushed;
}

}  // namespace palvero
