// libzip, loaded the first time a run log is packed for a mail rather than
// when the program starts: it brings the whole of a cryptography library,
// about a millisecond of every run's start, and most runs send no mail.
#pragma once

#include <zip.h>

#include <string>

namespace palvero {

// The libzip functions the log packing calls.
struct TZipApi {
  decltype(&::zip_error_init) ErrorInit = nullptr;
  decltype(&::zip_error_fini) ErrorFini = nullptr;
  decltype(&::zip_error_strerror) ErrorStrerror = nullptr;
  decltype(&::zip_source_buffer_create) SourceBufferCreate = nullptr;
  decltype(&::zip_source_file) SourceFile = nullptr;
  decltype(&::zip_source_keep) SourceKeep = nullptr;
  decltype(&::zip_source_free) SourceFree = nullptr;
  decltype(&::zip_source_open) SourceOpen = nullptr;
  decltype(&::zip_source_seek) SourceSeek = nullptr;
  decltype(&::zip_source_tell) SourceTell = nullptr;
  decltype(&::zip_source_read) SourceRead = nullptr;
  decltype(&::zip_source_close) SourceClose = nullptr;
  decltype(&::zip_source_error) SourceError = nullptr;
  decltype(&::zip_open_from_source) OpenFromSource = nullptr;
  decltype(&::zip_file_add) FileAdd = nullptr;
  decltype(&::zip_set_file_compression) SetFileCompression = nullptr;
  decltype(&::zip_close) Close = nullptr;
  decltype(&::zip_discard) Discard = nullptr;
  decltype(&::zip_strerror) StrError = nullptr;
};

// Loads libzip once for the process (thread-safe); null, with `error`, when
// it cannot be loaded (then every later call says the same).
const TZipApi* LoadZip(std::string& error);

}  // namespace palvero
