#include "report/ZipLog.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>

namespace palvero {
namespace {

std::string ErrorText(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The bytes of a finished in-memory archive.
bool ReadBuffer(zip_source_t* buffer, std::string& out) {
  if (zip_source_open(buffer) != 0) return false;
  bool ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
  const zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
  ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    ok = zip_source_read(buffer, out.data(), out.size()) == size;
  }
  zip_source_close(buffer);
  return ok;
}

}  // namespace

bool ZipLogFile(const std::string& log, std::string& archive, std::string& error) {
  zip_error_t zipError;
  zip_error_init(&zipError);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
  if (!buffer) {
    error = ErrorText(zipError);
    return false;
  }
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
  if (!zip) {
    zip_source_free(buffer);
    error = ErrorText(zipError);
    return false;
  }
  zip_error_fini(&zipError);
  // The archive is written into `buffer` when it is closed; keep the buffer
  // alive past the close to read it.
  zip_source_keep(buffer);

  const std::string name = std::filesystem::path(log).filename().string();
  bool ok = false;
  zip_source_t* file = zip_source_file(zip, log.c_str(), 0, 0);
  if (file) {
    const zip_int64_t index = zip_file_add(zip, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    if (index < 0)
      zip_source_free(file);
    else
      ok = zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) == 0;
  }
  if (ok) ok = zip_close(zip) == 0;
  if (!ok) {
    error = zip_strerror(zip);
    zip_discard(zip);
    zip_source_free(buffer);
    return false;
  }
  ok = ReadBuffer(buffer, archive);
  if (!ok) error = zip_error_strerror(zip_source_error(buffer));
  zip_source_free(buffer);
  return ok;
}

}  // namespace palvero
