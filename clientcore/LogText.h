// The text of a run log as the server hands it out ("GetLog"): the log file
// is UTF-16 with a byte order mark, clients show UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace palvero {

// UTF-8 text of log file bytes. The byte order mark decides the encoding
// (UTF-16LE, UTF-16BE or UTF-8) and is dropped; bytes without one are read
// as UTF-16LE, the log's own format. Unpaired surrogates and a trailing odd
// byte become U+FFFD, so any input gives valid UTF-8.
std::string LogBytesToUtf8(std::string_view bytes);

}  // namespace palvero
