// TSyncImpl's deletion-folder paths and file revisions: before an update
// overwrites a file, the file becomes revision 1 and the older revisions
// move up by one, filling gaps from below and trimmed to the job's maximum.
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>

#include "engine/LogWriter.h"
#include "engine/SyncImpl.h"
#include "engine/SyncPaths.h"
#include "model/CommonFunc.h"
#include "model/JobOption.h"

namespace palvero {

std::string TSyncImpl::DeletionPath(const std::string& fullPath, const std::string& relativePath) const {
  const TDeletionOption& deletion = Deletion();
  // Without a folder the path would land at the top of the file system;
  // an empty path makes the move fail with an error instead.
  if (deletion.Folder.empty()) return {};
  return DeletionSubPath(deletion.Folder, fullPath, relativePath, deletion.Structure == dsPreservePath);
}

bool TSyncImpl::MakeRevision(const std::string& destination, const std::string& relativePath,
                             const std::string& logMessage) {
  const TDeletionOption& deletion = Deletion();
  if (!deletion.Revisioning) return true;
  const std::string base =
      deletion.RevisionPlace == rpOwnFolder ? destination : DeletionPath(destination, relativePath);
  const std::string folder = ParentPath(base);
  if (!DirectoryExists(folder) && !ForceFolders(folder, "Create folder: %s")) return false;

  TFileInfoList listed;
  if (!ScanDirectory(listed, base, false, smRevisions, fmt::sprintf("Scan for revisions of file: %s", base)))
    return false;
  struct Revision {
    int Number;
    std::string Path;
  };
  std::vector<Revision> revisions;
  for (const auto& entry : listed)
    revisions.push_back({RevisionNumber(entry->Name), JoinFsPath(folder, entry->Name)});
  std::stable_sort(revisions.begin(), revisions.end(),
                   [](const Revision& a, const Revision& b) { return a.Number < b.Number; });

  // Room for the new revision 1 within the maximum: the oldest ones go.
  if (deletion.HasMaxNumber()) {
    while (!revisions.empty() && static_cast<int>(revisions.size()) >= deletion.MaxNumber) {
      const std::string path = revisions.back().Path;
      ClearAttributes(path, faReadOnly);
      DeleteFile(path, fmt::sprintf("Delete revision of file: %s", path));
      revisions.pop_back();
    }
  }
  // Revision numbers at or below their position move up one; one numbered
  // above its position stays, so a gap is filled from below.
  for (int i = static_cast<int>(revisions.size()) - 1; i >= 0; --i) {
    const Revision& revision = revisions[static_cast<size_t>(i)];
    if (i + 1 < revision.Number) continue;
    ClearAttributes(revision.Path, faReadOnly);
    // A shift that fails must stop here: the next one would replace it.
    if (!MoveFile(revision.Path, RevisionName(base, i + 2))) return false;
  }
  // The current file becomes revision 1 by a second name where the file
  // system allows, so that it stays under its own name until the new
  // contents are renamed over it; across file systems it is moved.
  const std::string first = RevisionName(base, 1);
  if (Simulation() || ::link(destination.c_str(), first.c_str()) != 0) {
    if (!MoveFile(destination, first)) return false;
  }
  // The purge of the deletion folder counts the age from now.
  TouchAccessTime(first, fmt::sprintf("Touch last access time: %s", first));
  run_.Log.Write(lcFileUpdated, logMessage);
  return true;
}

}  // namespace palvero
