/*
 * Loads libcurl on first use and keeps the result for the whole process. Load binds each TCurlApi
 * function from the shared library and runs curl_global_init; Loaded caches that single outcome in
 * a function-local static, and LoadCurl and LoadedCurl read it.
 */
#include "report/CurlLibrary.h"

#include "platform/SharedLibrary.h"

namespace palvero {
namespace {

// The cached outcome: the bound functions, whether every step worked, and the message when one did
// not.
struct TLoaded {
  TCurlApi Api;
  bool Ok = false;
  std::string Error;
};

TLoaded Load() {
  TLoaded loaded;
  TCurlApi& api = loaded.Api;
  std::string& error = loaded.Error;
  void* library = LoadSharedLibrary(PALVERO_CURL_SONAME, error);
  // The && chain stops at the first step that fails, so functions after a missing one stay null
  // and Ok is false.
  loaded.Ok = library != nullptr && BindFunction(library, "curl_global_init", api.GlobalInit, error) &&
              BindFunction(library, "curl_easy_init", api.EasyInit, error) &&
              BindFunction(library, "curl_easy_setopt", api.EasySetopt, error) &&
              BindFunction(library, "curl_easy_perform", api.EasyPerform, error) &&
              BindFunction(library, "curl_easy_cleanup", api.EasyCleanup, error) &&
              BindFunction(library, "curl_easy_strerror", api.EasyStrerror, error) &&
              BindFunction(library, "curl_slist_append", api.SlistAppend, error) &&
              BindFunction(library, "curl_slist_free_all", api.SlistFreeAll, error) &&
              BindFunction(library, "curl_mime_init", api.MimeInit, error) &&
              BindFunction(library, "curl_mime_free", api.MimeFree, error) &&
              BindFunction(library, "curl_mime_addpart", api.MimeAddpart, error) &&
              BindFunction(library, "curl_mime_data", api.MimeData, error) &&
              BindFunction(library, "curl_mime_type", api.MimeType, error) &&
              BindFunction(library, "curl_mime_encoder", api.MimeEncoder, error) &&
              BindFunction(library, "curl_mime_headers", api.MimeHeaders, error);
  // libcurl's global set-up is not safe to race with the first easy handle
  // of another thread, so it is done here, once, before any mail is sent.
  if (loaded.Ok && api.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.Ok = false;
    error = "libcurl could not be set up";
  }
  // Every failure, whether loading, binding or set-up, is reported under this one prefix.
  if (!loaded.Ok) error = "Could not load the mail library: " + error;
  return loaded;
}

const TLoaded& Loaded() {
  // A function-local static is initialised once, even when several threads arrive together; a
  // failed load is cached too and never retried.
  static const TLoaded loaded = Load();
  return loaded;
}

}  // namespace

// Returns the cached pointer or copies the cached error; it never tries again.
const TCurlApi* LoadCurl(std::string& error) {
  const TLoaded& loaded = Loaded();
  if (loaded.Ok) return &loaded.Api;
  error = loaded.Error;
  return nullptr;
}

// Returns the table whether or not loading worked, so its pointers may be null unless an earlier
// LoadCurl returned non-null.
const TCurlApi& LoadedCurl() {
  return Loaded().Api;
}

}  // namespace palvero
