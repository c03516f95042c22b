/*
 * Loads libzip at run time and binds every function that TZipApi lists. Load does this in one
 * pass, and LoadZip keeps the result in a function-local static. The library is therefore opened
 * at most once per process, and a failure is remembered and repeated with the same text.
 */
#include "report/ZipLibrary.h"

#include "platform/SharedLibrary.h"

namespace palvero {
namespace {

struct TLoaded {
  TZipApi Api;
  bool Ok = false;
  std::string Error;
};

TLoaded Load() {
  TLoaded loaded;
  TZipApi& api = loaded.Api;
  std::string& error = loaded.Error;
  void* library = LoadSharedLibrary(PALVERO_ZIP_SONAME, error);
  // The && chain stops at the first missing function, so `error` names that one. Pointers bound
  // before it stay set, but Ok is false and callers never receive the table.
  loaded.Ok = library != nullptr && BindFunction(library, "zip_error_init", api.ErrorInit, error) &&
              BindFunction(library, "zip_error_fini", api.ErrorFini, error) &&
              BindFunction(library, "zip_error_strerror", api.ErrorStrerror, error) &&
              BindFunction(library, "zip_source_buffer_create", api.SourceBufferCreate, error) &&
              BindFunction(library, "zip_source_file", api.SourceFile, error) &&
              BindFunction(library, "zip_source_keep", api.SourceKeep, error) &&
              BindFunction(library, "zip_source_free", api.SourceFree, error) &&
              BindFunction(library, "zip_source_open", api.SourceOpen, error) &&
              BindFunction(library, "zip_source_seek", api.SourceSeek, error) &&
              BindFunction(library, "zip_source_tell", api.SourceTell, error) &&
              BindFunction(library, "zip_source_read", api.SourceRead, error) &&
              BindFunction(library, "zip_source_close", api.SourceClose, error) &&
              BindFunction(library, "zip_source_error", api.SourceError, error) &&
              BindFunction(library, "zip_open_from_source", api.OpenFromSource, error) &&
              BindFunction(library, "zip_file_add", api.FileAdd, error) &&
              BindFunction(library, "zip_set_file_compression", api.SetFileCompression, error) &&
              BindFunction(library, "zip_close", api.Close, error) &&
              BindFunction(library, "zip_discard", api.Discard, error) &&
              BindFunction(library, "zip_strerror", api.StrError, error);
  // The prefix is added once here, so every later LoadZip call hands back the same full text.
  if (!loaded.Ok) error = "Could not load the archive library: " + error;
  return loaded;
}

}  // namespace

const TZipApi* LoadZip(std::string& error) {
  // Initialization of a function-local static runs exactly once even when threads reach it
  // together.
  static const TLoaded loaded = Load();
  if (loaded.Ok) return &loaded.Api;
  error = loaded.Error;
  return nullptr;
}

}  // namespace palvero
