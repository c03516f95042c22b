// Whole-file reads and atomic writes. A write goes to a temporary file in the
// same directory, is flushed to disk and renamed over the target, so a crash
// leaves either the old file or the new one, never a truncated one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace palvero {

// False with errno telling why (the failed call's error) when the file
// could not be written; the old file is then untouched.
bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode);
std::optional<std::string> ReadWholeFile(const std::string& path);
// The same for a file of at most `limit` bytes: a larger one is not read
// and gives nullopt with errno EFBIG.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit);

}  // namespace palvero
