// File copy for the engine: the data goes through copy_file_range in chunks
// (read/write where the file system refuses it), with a hook before every
// chunk for bandwidth throttling and a progress callback after it that may
// cancel. By default the copy is written to an intermediate file
// "palvo%.3d.tmp" beside the target and renamed over it only when complete,
// so a failed or cancelled copy never leaves a partial file and the old
// target stays intact. Symbolic links are copied as links; FIFOs, sockets
// and devices are never waited on, read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FsResult.h"

namespace palvero {

enum class CopyStep : uint8_t { Continue, Cancel };

// Called with the bytes copied so far and the source size.
using CopyCallback = std::function<CopyStep(uint64_t done, uint64_t total)>;

struct CopyOptions {
  // Write "palvo%.3d.tmp" in the target's folder and rename it over the
  // target on success. Without it the target is written directly and
  // removed again if the copy fails after it was opened.
  bool UseIntermediateFile = true;
  // With UseIntermediateFile: leave the complete copy under its
  // intermediate name (CopyResult::Intermediate) for the caller, who checks
  // it and renames it over the target itself.
  bool KeepIntermediate = false;
  // Read both files back and compare their CRC-32 before the target is
  // replaced; a difference fails the copy with ValidationFailed.
  bool Validate = false;
  size_t ChunkSize = 1 << 20;
  CopyCallback BeforeChunk;  // throttling; may cancel
  CopyCallback Progress;     // after each chunk; may cancel
  // Asked between the blocks of the validation read; true cancels.
  std::function<bool()> ShouldStop;
  // Flush the written data with fdatasync before the file is closed. Worth
  // its cost when the copy is about to replace an existing file: without
  // it a power loss after the rename can leave an empty file where the old
  // contents were.
  bool FlushData = false;
  // An open descriptor of the target's folder (the folder of `to`), or -1.
  // With it the intermediate file is made relative to the descriptor, so
  // that copying many files into one folder does not walk the folder's
  // path for each of them.
  int TargetFolder = -1;
  // The same for the source: an open descriptor of the folder of `from`, or
  // -1. With it the source is opened relative to the descriptor.
  int SourceFolder = -1;
};

// SourceChanged: the source's size, modification or change time moved while
// it was being copied, so the copy may mix old and new contents.
enum class CopyOutcome : uint8_t { Copied, Failed, Cancelled, ValidationFailed, SourceChanged };

struct CopyResult {
  CopyOutcome Outcome = CopyOutcome::Copied;
  // Why it did not succeed: the errno of the failing call, ECANCELED for a
  // cancel, or Code 0 when the validation found different contents (no
  // system error to report).
  FsResult Error;
  // The failure concerns the source (it could not be opened or it changed),
  // not the file written.
  bool SourceFailed = false;
  // The intermediate file left for the caller (KeepIntermediate), on
  // success only.
  std::string Intermediate;
  // The modification time the copy was given (the source's), on success
  // when it could be set: what a caller would otherwise read back with one
  // more call per file.
  std::optional<std::timespec> Modification;

  bool Ok() const { return Outcome == CopyOutcome::Copied; }
};

// Copies the entry at `from` to `to`, replacing an existing file or link at
// `to` (a folder there makes it fail). A regular file gets the source's
// permission bits (without set-id bits), its "user." extended attributes and
// its modification and access times, nanoseconds kept; holes of a sparse
// source stay holes. A symbolic link is copied with CopySymlink (kept under
// its intermediate name too with KeepIntermediate).
CopyResult CopyFile(const std::string& from, const std::string& to, const CopyOptions& options = {});

// Renames the complete intermediate file (or link) `written` to `to`. An
// entry already there is replaced only once the written data is on disk,
// so that a power loss cannot trade the old contents for an empty file; a
// new name needs no flush. `flushed`: the data is on disk already (see
// CopyOptions::FlushData).
// `folder`: an open descriptor of the folder of both, or -1 (see
// CopyOptions::TargetFolder).
FsResult PutInPlace(const std::string& written, const std::string& to, bool flushed, int folder = -1);
// Creates at `to` a symbolic link with the same text and times as the link
// `from`. The link is made under an intermediate name and renamed over
// `to`, so an existing entry is replaced atomically.
FsResult CopySymlink(const std::string& from, const std::string& to);

// Moves a file or link. Across file systems it is copied (with times,
// permission bits and access ACL) and the original removed afterwards.
FsResult MovePath(const std::string& from, const std::string& to);

// The name of an intermediate file: "palvo%.3d.tmp" with number 0 to 999.
std::string IntermediateFileName(int number);
// Whether a name has that form: "palvo", three digits, ".tmp".
bool IsIntermediateFileName(std::string_view name);

}  // namespace palvero
