// TSyncImpl: the run's engine object. Every file-system operation of a run
// goes through it, so that errors are reported in one format and counted,
// failed operations are retried as the job's error handling says, and a
// simulation changes nothing on disk while listings, existence checks and
// content comparisons still run for real. It also derives the deletion-folder
// paths, keeps the revisions of updated files and purges the deletion folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/ListingAhead.h"
#include "engine/RunContext.h"
#include "model/FileInfo.h"
#include "model/Iterators.h"
#include "platform/FileSystem.h"
#include "platform/FsResult.h"
#include "platform/WrittenFileSystems.h"

namespace palvero {

class TJobOptions;
class TTransferOption;
class TDeletionOption;

// The listing a scan produces; the entries are handed on to the scan tree.
using TFileInfoList = TEnhObjectList<TFileInfo>;

// What ScanDirectory keeps and which time it reads.
enum TScanMode : int {
  smFolder = 0,     // folders and files that are not revisions; modification time
  smRevisions = 1,  // the revisions of one file (path is the file); modification time
  smPurge = 2       // everything; last access time
};

struct TContentCompare {
  bool Ok = false;     // both files were read to the end (or to the first difference)
  bool Equal = false;  // meaningful only when Ok
};

class TSyncImpl {
 public:
  // `run` and `options` (the job's option groups) must outlive the object.
  TSyncImpl(TRunContext& run, const TJobOptions& options);
  ~TSyncImpl();
  TSyncImpl(const TSyncImpl&) = delete;
  TSyncImpl& operator=(const TSyncImpl&) = delete;

  TRunContext& Run() const { return run_; }
  const TJobOptions& Options() const { return options_; }
  const TTransferOption& Transfer() const;
  const TDeletionOption& Deletion() const;
  bool Simulation() const { return run_.Simulation(); }
  // Whether folder scans read the stored system and archive bits (one more
  // call per entry). Only attribute filters and the log's file information
  // look at them; the pair runner switches the reading off when neither is
  // in use. On by default.
  void SetReadDosAttributes(bool read) {
    readDosAttributes_ = read;
    ahead_.reset();
  }
  bool ReadsDosAttributes() const { return readDosAttributes_; }
  // Whether folders may be listed ahead of the walk on helper threads
  // (ListAhead). On by default; off, every listing is made on the run
  // thread.
  void SetConcurrentListing(bool on) {
    concurrentListing_ = on;
    ahead_.reset();
  }
  bool ConcurrentListing() const { return concurrentListing_; }
  // Whether a folder's files to add may be copied ahead on a helper thread
  // (BeginCopiesAhead). On by default.
  void SetCopiesAhead(bool on) { copiesAheadOn_ = on; }
  // The run's check point: true when the run is being stopped.
  bool Stopped() const;

  // ---- Error reporting ----------------------------------------------------
  // True when `succeeded`; otherwise reports errno (nothing when it is 0)
  // as "(Code: %d, Message: %s) %s" and answers false.
  bool ReportLastError(bool succeeded, const std::string& message);
  // The same for a platform result.
  bool ReportResult(const FsResult& result, const std::string& message);
  // 0 answers true; otherwise "(Code: %d) %s" and false.
  bool ReportErrorCode(int code, const std::string& message);
  // "(%s) %s" with the exception's text; always false.
  bool ReportException(const std::string& what, const std::string& message);
  // Writes an error line and message of the run and counts it.
  void WriteError(const std::string& text);

  // ---- Listing and reading (real in simulation) ---------------------------
  // Appends the kept entries of the folder `path` (for smRevisions: the
  // revisions of the file `path`) to `list`, each marked existing and, when
  // sourceSide, as a source entry. "." and ".." never appear. Symbolic links
  // are entries of their own (faSymlink, size = length of the link text,
  // the link's own times) and are never followed. FIFOs, sockets and
  // devices are not synchronized: their names go to `unsupported` when
  // given. followLink lets `path` itself be a link to a folder (a folder
  // pair's root or the deletion folder, which the user chose); below them
  // nothing is followed. Retried; a failure is reported with `message`.
  bool ScanDirectory(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                     const std::string& message, std::vector<std::string>* unsupported = nullptr,
                     bool followLink = false);
  // The walk will scan these folder sides next, in this order, before any
  // it announced earlier. When concurrent listing is on, helper threads
  // list them ahead (a few at a time); the folder scan of such a side takes
  // the helper's listing as its first attempt if it succeeded, and if it
  // failed, that first attempt lists again on the run thread, so errors are
  // reported, counted and retried as always. The helpers touch neither the
  // statistics nor the log; a stop of the run makes them give up.
  void ListAhead(const std::vector<TListingKey>& keys);
  // Drops the listings announced and not taken (the end of a pair).
  void DropListingsAhead();
  // A folder, or a link to one.
  bool DirectoryExists(const std::string& path) const;
  // Any entry that is not a folder (a link counts as a file of its own).
  bool FileExists(const std::string& path) const;
  // A regular file opened for sequential reading; retried, "Open file: %s".
  TFd OpenForRead(const std::string& path);
  // Compares both files block by block (the comparison methods that name a
  // CRC-32 get the same answer from the blocks themselves, which they read
  // anyway); sets the action text to `message`, reports read errors with it.
  // Files of different length (one changed while it was read) or a stop of
  // the run fail the comparison. Two symbolic links are equal when their
  // texts are; a link never equals a file.
  TContentCompare CompareContents(const std::string& a, const std::string& b, const std::string& message);

  // ---- Changing operations (do nothing and succeed in simulation) ---------
  // Copies `from` over `to` through an intermediate file beside it,
  // validated when the transfer options say so, with progress in the
  // statistics, throttling and cancel on stop. The file gets the source's
  // permission bits, "user." extended attributes and times, and with
  // "FileSecurityAttributes" its ACL (and owner, for root) before it is
  // renamed over `to`; an existing target's data is flushed first. A failed
  // copy leaves the old target and no partial file. A link is copied as a
  // link. `beforeReplace`, when given, runs once the copy is complete and
  // before the rename; false from it fails the attempt.
  bool CopyFile(const std::string& from, const std::string& to, bool adding, const std::string& message,
                const std::function<bool()>& beforeReplace = {});
  // Copies ahead (see TCopyAhead): the files a folder adds are copied into
  // intermediate files on a helper thread while the run thread puts the
  // earlier ones in place. CopyFile takes such a copy as its first attempt
  // when it succeeded; otherwise that attempt copies on the run thread, so
  // errors are reported, counted and retried as always.
  // BeginCopiesAhead opens the folder pair's folders `sourceFolder` and
  // `targetFolder` for the helper; false when the run copies nothing ahead
  // (a simulation, a throttled run, a machine where the helper gains
  // nothing: see TCopyAheadGauge) or a folder cannot be opened.
  // CopyAhead asks for the file `name` of those folders to be copied from
  // the source folder to the target folder when `toTarget`, the other way
  // otherwise; false once this run takes no more files ahead for now (the
  // folder asks for none of its other files). EndCopiesAhead drops what was
  // not taken, leaving none of its intermediate files, and closes the
  // folders.
  bool BeginCopiesAhead(const std::string& sourceFolder, const std::string& targetFolder);
  bool CopyAhead(std::string_view name, uint64_t size, bool toTarget);
  void EndCopiesAhead();
  // Moves a file, replacing a file at `to`; "Move file: %s => %s".
  bool MoveFile(const std::string& from, const std::string& to);
  // Renames `path` to `newName` within its folder.
  bool RenameItem(const std::string& path, const std::string& newName, const std::string& message);
  bool DeleteFile(const std::string& path, const std::string& message);
  // Moves the file to the user's desktop trash.
  bool MoveToRecycleBin(const std::string& path, const std::string& message);
  // Creates the folder and its missing parents, each level with
  // CreateDirectory and messageFormat filled with that level's path.
  bool ForceFolders(const std::string& path, const std::string& messageFormat);
  bool CreateDirectory(const std::string& path, const std::string& message, mode_t mode = 0777);
  // Gives the folder `to` the permission bits of the folder `from` (set-id
  // bits dropped); "%s security attributes: %s".
  bool CopyFolderPermissions(const std::string& from, const std::string& to);
  bool RemoveDirectory(const std::string& path, const std::string& message);
  // Add or remove attribute bits (read-only, system, archive);
  // "Set file attributes: %s" / "Remove file attributes: %s".
  bool SetAttributes(const std::string& path, uint32_t bits);
  bool ClearAttributes(const std::string& path, uint32_t bits);
  bool SetModificationTime(const std::string& path, const std::string& message, TFileTime time);
  // Sets the time only when the file is later than `time` by more than 2 s.
  // `message` is made only when a call fails: just after a copy the time
  // is known to be right and nothing is asked nor shown.
  bool CopyModificationTime(const std::string& path, TFileTime time,
                            const std::function<std::string()>& message);
  // Sets the last access time to now.
  bool TouchAccessTime(const std::string& path, const std::string& message);
  // Copies a folder's creation time (not settable on Linux: succeeds without
  // doing anything) or modification time; "%s %s time: %s".
  bool CopyFolderTimes(const std::string& from, const std::string& to, bool creation);
  // Copies the access-control list (or the permission bits where there is
  // none), and the owner and group when the run is root; "%s security
  // attributes: %s".
  bool CopySecurity(const std::string& from, const std::string& to);

  // ---- Leftovers and durability --------------------------------------------
  // Intermediate files a scan found in `folder`. With the next successful
  // copy into that folder those older than this engine object (a crashed
  // run's) are removed; younger ones may belong to a run going on now and
  // stay. Nothing is reported: they are ours. ForgetLeftovers drops the
  // note once the folder is done.
  void NoteLeftovers(const std::string& folder, std::vector<std::string> names);
  void ForgetLeftovers(const std::string& folder);
  // Flushes (syncfs) every file system a copy or move has written to since
  // the last call, so that a finished pair is on disk; a failure is an
  // error of the run ("Flush file system: %s").
  bool FlushWrittenFileSystems();

  // ---- Deletion folder and revisions ---------------------------------------
  // Where a deleted or replaced file goes in the deletion folder, by the
  // deletion structure; relativePath is the path below the folder pair's
  // root ("/Docs/a.txt"). Empty when no deletion folder is set.
  std::string DeletionPath(const std::string& fullPath, const std::string& relativePath) const;
  // Keeps the file `destination` as revision 1 before an update overwrites
  // it, shifting older revisions up and trimming them to MaxNumber. Succeeds
  // at once unless revisioning is on. `logMessage` is logged under
  // FileUpdated when the revision was taken.
  bool MakeRevision(const std::string& destination, const std::string& relativePath,
                    const std::string& logMessage);
  // Deletes the files of the deletion folder whose last access is
  // DaysBeforePurge or more whole days ago and removes the folders emptied
  // that way. Runs only when the deletion options make the purge active;
  // answers whether everything due was purged. Not counted in statistics.
  bool PurgeDeletionFolder();
  // Calls the purge off for this run: the deletion folder overlaps a
  // pair's folders (already reported), so its files may be the user's.
  void RefusePurge() { purgeRefused_ = true; }

  // ---- Helpers for revision names ------------------------------------------
  // The number of a revision name ("a.doc.pvbak12" -> 12), 0 when the name
  // is not one.
  static int RevisionNumber(const std::string& name);
  static std::string RevisionName(const std::string& base, int number);

 private:
  bool Retried(bool changesDisk, const std::function<bool()>& attempt);
  // One listing attempt that reports nothing: on failure `error` holds the
  // cause (none when `stopped` answered true). Touches nothing of the run,
  // so the helper threads can run it.
  static bool ListFolder(TFolderListing& listing, const std::string& path, int mode, bool followLink,
                         bool readDosAttributes, const std::function<bool()>& stopped, FsResult& error);
  // Appends the listing's entries, marked as the side's.
  static void AddListed(TFileInfoList& list, const TFolderListing& listing, bool sourceSide,
                        std::vector<std::string>* unsupported);
  bool ScanOnce(TFileInfoList& list, const std::string& path, bool sourceSide, int mode,
                const std::string& message, std::vector<std::string>* unsupported, bool followLink);
  bool CopyOnce(const std::string& from, const std::string& to, bool adding, const std::string& message,
                const std::function<bool()>& beforeReplace);
  // Writes the copy of `from` under an intermediate name beside `to`
  // (returned in `written`, also when a later check fails) and checks it.
  bool WriteIntermediate(const std::string& from, const std::string& to, bool adding, std::string& written,
                         const std::string& message);
  // Security of `from` onto `onto`, reported under the name `shownAs`.
  bool CopySecurityOnce(const std::string& from, const std::string& onto, const std::string& shownAs);
  // Removes the old leftovers noted for `folder`, after a write there.
  void RemoveLeftovers(const std::string& folder);
  // Remembers the file system of a written path for FlushWrittenFileSystems.
  void NoteWritten(const std::string& path);
  // Open descriptors of the folders of a copy's target and source, or -1
  // where one cannot be opened (the copy then goes by paths and reports
  // what fails).
  int CopyFolderOf(const std::string& to) { return copyFolder_.Of(to); }
  int CopySourceFolderOf(const std::string& from) { return copySourceFolder_.Of(from); }
  void ForgetCopyFolder();
  bool ChangeAttributes(const std::string& path, uint32_t bits, bool set, const std::string& message);
  bool PurgeFolder(const std::string& path, bool isRoot, bool& purged);

  TRunContext& run_;
  const TJobOptions& options_;
  // When this object was made, by the real clock that stamps files.
  std::timespec createdAt_{};
  std::map<std::string, std::vector<std::string>> leftovers_;
  // The file systems written and not flushed yet.
  TWrittenFileSystems written_;
  // The folder of the last path noted there, and its file system.
  std::optional<std::string> lastWrittenFolder_;
  dev_t lastWrittenDevice_ = 0;
  // A folder held open for the calls made relative to it.
  struct THeldFolder {
    TFd Handle;
    std::string Path;
    // The descriptor of the folder of `path`, opened unless it is held.
    int Of(const std::string& path);
    void Forget();
  };
  // The folders the last copy wrote into and read from, held open so that
  // the next copy between them does not walk their paths again. Dropped by
  // every operation that may remove or move a folder, by a failed copy and
  // at the end of a pair, so that a copy never goes into or reads from a
  // folder that left its place.
  THeldFolder copyFolder_;
  THeldFolder copySourceFolder_;
  // The file the last copy wrote and the modification time it gave it.
  std::string copiedPath_;
  std::optional<TFileTime> copiedTime_;
  bool purgeRefused_ = false;
  bool readDosAttributes_ = true;
  bool concurrentListing_ = true;
  bool copiesAheadOn_ = true;
  // The folders of the copies ahead, open while a folder's files are
  // performed, and their paths.
  TFd aheadSource_;
  TFd aheadTarget_;
  std::string aheadSourcePath_;
  std::string aheadTargetPath_;
  TCopyAheadGauge gauge_{
      TCopyAheadGauge::SteadyNs, [this] {
        return TCopyAheadGauge::ThreadTimes(copyAhead_ ? copyAhead_->HelperThreads() : std::vector<int>());
      }};
  // Last, so that their helpers end before anything they read.
  std::unique_ptr<TCopyAhead> copyAhead_;
  std::unique_ptr<TListingAhead> ahead_;
};

}  // namespace palvero
