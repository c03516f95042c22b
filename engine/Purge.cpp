// TSyncImpl's purge of the deletion folder: files whose last access (the
// moment they were moved there) lies DaysBeforePurge or more calendar days
// back are deleted, and folders left empty by that are removed. The purge
// is not part of the run's statistics.
#include <fmt/printf.h>

#include <cmath>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/SyncImpl.h"
#include "model/CommonFunc.h"
#include "model/DateTime.h"
#include "model/JobOption.h"

namespace palvero {
namespace {

// The whole-day part of a local date-time value.
long long WholeDays(TDateTime value) {
  return static_cast<long long>(std::floor(DateOf(value)));
}

}  // namespace

bool TSyncImpl::PurgeDeletionFolder() {
  const TDeletionOption& deletion = Deletion();
  if (!deletion.PurgeActive()) return true;
  if (purgeRefused_) return false;
  run_.Stat.SetCurrentFolders("", "");
  run_.ReportRequested = true;
  const std::string root = NormalizeFolderPath(deletion.Folder);
  // Nothing was ever moved there yet.
  if (!DirectoryExists(root)) return true;
  bool removed = false;
  return PurgeFolder(root, true, removed);
}

bool TSyncImpl::PurgeFolder(const std::string& path, bool isRoot, bool& purged) {
  purged = false;
  const std::string scanMessage = fmt::sprintf("Scan deletion folder: %s", path);
  SetAction(run_, scanMessage);
  TFileInfoList entries;
  std::vector<std::string> unsupported;
  if (!ScanDirectory(entries, path, false, smPurge, scanMessage, &unsupported, isRoot)) return false;
  run_.Log.Write(lcFolderScanned, scanMessage);

  const long long today = WholeDays(run_.Clock.Now());
  const int days = Deletion().DaysBeforePurge;
  bool ok = true;
  int purgedCount = 0;
  std::vector<std::string> folders;
  for (const auto& entry : entries) {
    if (Stopped()) return false;
    const std::string full = JoinFsPath(path, entry->Name);
    if (entry->IsDirectory()) {
      folders.push_back(full);
      continue;
    }
    const long long age = today - WholeDays(FileTimeToLocal(UnixFromFileTime(entry->LastWriteTime)));
    if (age < days) continue;
    const std::string message = fmt::sprintf("Purge file (%d days old): %s", age, full);
    SetAction(run_, message);
    ClearAttributes(full, faReadOnly);
    if (DeleteFile(full, message)) {
      ++purgedCount;
      run_.Log.Write(lcFileDeleted, message);
    } else {
      ok = false;
    }
  }
  for (const std::string& folder : folders) {
    if (Stopped()) return false;
    bool removed = false;
    if (!PurgeFolder(folder, false, removed)) ok = false;
    if (removed) ++purgedCount;
  }
  // Entries the listing does not return (FIFOs and the like) still hold
  // the folder.
  if (isRoot || purgedCount < entries.Count() || !unsupported.empty()) return ok;
  const std::string message = fmt::sprintf("Purge folder: %s", path);
  SetAction(run_, message);
  purged = RemoveDirectory(path, message);
  if (purged) run_.Log.Write(lcFolderRemoved, message);
  return ok && purged;
}

}  // namespace palvero
