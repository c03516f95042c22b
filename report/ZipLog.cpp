/*
 * Packs one file into a ZIP archive built in memory and returns the archive's bytes. ZipLogFile
 * opens an archive on an empty buffer source and adds the file. Closing the archive makes libzip
 * write into that buffer, and ReadBuffer then reads the buffer back as a source. SourceKeep gives
 * the buffer an extra reference so the close does not free it; every path then ends by freeing
 * that reference.
 */
#include "report/ZipLog.h"

#include <cstdio>
#include <filesystem>

#include "report/ZipLibrary.h"

namespace palvero {
namespace {

// The message is copied into a std::string before ErrorFini releases the error's storage.
std::string ErrorText(const TZipApi& zip, zip_error_t& error) {
  std::string text = zip.ErrorStrerror(&error);
  zip.ErrorFini(&error);
  return text;
}

// The bytes of a finished in-memory archive.
bool ReadBuffer(const TZipApi& zip, zip_source_t* buffer, std::string& out) {
  if (zip.SourceOpen(buffer) != 0) return false;
  // The size comes from seeking to the end and reading the position. The position then returns to
  // the start, and a single read must return exactly that many bytes; a short read counts as
  // failure.
  bool ok = zip.SourceSeek(buffer, 0, SEEK_END) == 0;
  const zip_int64_t size = ok ? zip.SourceTell(buffer) : -1;
  ok = size >= 0 && zip.SourceSeek(buffer, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    ok = zip.SourceRead(buffer, out.data(), out.size()) == size;
  }
  zip.SourceClose(buffer);
  return ok;
}

}  // namespace

bool ZipLogFile(const std::string& log, std::string& archive, std::string& error) {
  const TZipApi* api = LoadZip(error);
  if (api == nullptr) return false;
  const TZipApi& zip = *api;
  zip_error_t zipError;
  zip.ErrorInit(&zipError);
  zip_source_t* buffer = zip.SourceBufferCreate(nullptr, 0, 0, &zipError);
  if (!buffer) {
    error = ErrorText(zip, zipError);
    return false;
  }
  // ZIP_TRUNCATE starts an empty archive. On failure the source was not taken over, so it is freed
  // here.
  zip_t* archiveHandle = zip.OpenFromSource(buffer, ZIP_TRUNCATE, &zipError);
  if (!archiveHandle) {
    zip.SourceFree(buffer);
    error = ErrorText(zip, zipError);
    return false;
  }
  zip.ErrorFini(&zipError);
  // The archive is written into `buffer` when it is closed; keep the buffer
  // alive past the close to read it.
  zip.SourceKeep(buffer);

  const std::string name = std::filesystem::path(log).filename().string();
  bool ok = false;
  zip_source_t* file = zip.SourceFile(archiveHandle, log.c_str(), 0, 0);
  if (file) {
    // The archive owns `file` only when FileAdd succeeds; otherwise it is freed here. Deflate at
    // level 9 is the strongest compression.
    const zip_int64_t index = zip.FileAdd(archiveHandle, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    if (index < 0)
      zip.SourceFree(file);
    else
      ok = zip.SetFileCompression(archiveHandle, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) == 0;
  }
  // Close writes the archive into `buffer`. On any failure, Discard drops the archive, and the
  // extra reference from SourceKeep is released.
  if (ok) ok = zip.Close(archiveHandle) == 0;
  if (!ok) {
    error = zip.StrError(archiveHandle);
    zip.Discard(archiveHandle);
    zip.SourceFree(buffer);
    return false;
  }
  ok = ReadBuffer(zip, buffer, archive);
  if (!ok) error = zip.ErrorStrerror(zip.SourceError(buffer));
  zip.SourceFree(buffer);
  return ok;
}

}  // namespace palvero
