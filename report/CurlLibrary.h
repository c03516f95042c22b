// libcurl, loaded the first time a mail is sent rather than when the
// program starts: with the libraries it needs in turn it took about 5 ms of
// every run's start, and most runs send no mail.
#pragma once

#include <curl/curl.h>

#include <string>

namespace palvero {

// The libcurl functions the mail report calls. A call through EasySetopt
// has none of curl.h's compile-time checks of the value's type: pass a
// long, a pointer or a curl_off_t exactly as the option asks.
struct TCurlApi {
  decltype(&::curl_global_init) GlobalInit = nullptr;
  decltype(&::curl_easy_init) EasyInit = nullptr;
  decltype(&::curl_easy_setopt) EasySetopt = nullptr;
  decltype(&::curl_easy_perform) EasyPerform = nullptr;
  decltype(&::curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&::curl_easy_strerror) EasyStrerror = nullptr;
  decltype(&::curl_slist_append) SlistAppend = nullptr;
  decltype(&::curl_slist_free_all) SlistFreeAll = nullptr;
  decltype(&::curl_mime_init) MimeInit = nullptr;
  decltype(&::curl_mime_free) MimeFree = nullptr;
  decltype(&::curl_mime_addpart) MimeAddpart = nullptr;
  decltype(&::curl_mime_data) MimeData = nullptr;
  decltype(&::curl_mime_type) MimeType = nullptr;
  decltype(&::curl_mime_encoder) MimeEncoder = nullptr;
  decltype(&::curl_mime_headers) MimeHeaders = nullptr;
};

// Loads libcurl and sets it up, once for the process (thread-safe); null,
// with `error`, when it cannot be loaded (then every later call says the same).
const TCurlApi* LoadCurl(std::string& error);

// The functions once LoadCurl succeeded; whoever holds a libcurl handle or
// list got it through them.
const TCurlApi& LoadedCurl();

}  // namespace palvero
