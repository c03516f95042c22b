/*
 * Reads the first bytes of raw log data for a byte order mark, drops it, and converts the rest to
 * UTF-8, treating unmarked bytes as UTF-16LE.
 */
#include "clientcore/LogText.h"

#include <cstdint>

#include "model/CommonFunc.h"

namespace palvero {

namespace {}  // namespace

std::string LogBytesToUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xEF\xBB\xBF")) return ToValidUtf8(bytes.substr(3));
  return Utf16ToUtf8(bytes, true);
}

}  // namespace palvero
