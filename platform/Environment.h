// Where a user's files live: environment values, the home directory and the
// XDG base directories, plus the ASCII-only case folding used for protocol
// words, XML names and fixed tags (never for user-visible names).
#pragma once

#include <string>
#include <string_view>

namespace palvero {

// The variable's value, or empty when it is unset.
std::string EnvOrEmpty(const char* name);
// $HOME, else the password database's entry, else "/".
std::string HomeDirectory();
// An XDG base directory: the variable when it holds an absolute path, else
// the home directory joined with `fallback` (e.g. ".config").
std::string XdgBaseDirectory(const char* variable, std::string_view fallback);

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace palvero
