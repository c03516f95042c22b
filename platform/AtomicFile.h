// Whole-file reads and atomic writes. A write goes to a temporary file in the
// same directory, is flushed to disk and renamed over the target, so a crash
// leaves either the old file or the new one, never a truncated one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace palvero {

bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode);
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace palvero
