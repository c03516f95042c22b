// Shared helpers: conversions, formats, comparison without case, quoted lists,
// path helpers and the password scrambler.
#include "model/CommonFunc.h"

#include <fmt/printf.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <stdexcept>

#include "platform/FileMeta.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

// ---- UTF-8 ----------------------------------------------------------------

// One decoded unit of a UTF-8 text: a code point, or a single byte that
// does not start a valid sequence.
struct Unit {
  char32_t value = 0;
  // Always at least 1, so every loop that adds it moves forward, even over a malformed byte.
  size_t length = 1;
  bool valid = true;
};

bool IsContinuation(unsigned char c) {
  // Continuation bytes have the bit pattern 10xxxxxx.
  return (c & 0xC0) == 0x80;
}

// Strict decoding rejects overlong forms, surrogates and values beyond
// U+10FFFF. The scrambler decodes permissively: it accepts surrogates and
// values up to 0x1FFFFF in the same byte pattern, because its own results
// may hold them.
Unit DecodeAt(std::string_view text, size_t pos, bool permissive) {
  // The index is relative to pos; callers pass a pos that is inside the text.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  // An invalid unit carries its lead byte as the value and a length of 1, so the caller steps over
  // just that byte and starts again at the next one.
  Unit invalid{lead, 1, false};
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t value = 0, minimum = 0;
  // Leads 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= (permissive ? 0xF7 : 0xF4)) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  // A sequence cut off by the end of the text is invalid as a whole, so only its lead byte is
  // consumed.
  if (pos + length > text.size()) return invalid;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return invalid;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms are rejected here; for example E0 80 80 decodes to 0, which is below the
  // three-byte minimum of 0x800.
  if (value < minimum) return invalid;
  if (!permissive && (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) return invalid;
  return {value, length, true};
}

// ---- Case mapping ------------------------------------------------------------

// Case mapping must not depend on the process locale (a server started
// under the C locale would otherwise treat "Ä" and "ä" as different names),
// so a UTF-8 ctype locale of our own is used; glibc's wide-character tables
// are Unicode in every UTF-8 locale.
locale_t CaseLocale() {
  // A function-local static, so it is created once and without a race across threads; the locale
  // is kept for the life of the process.
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    // When none of the listed locales exists, the result is null and ToLower and ToUpper fall back
    // to the process-locale functions.
    return static_cast<locale_t>(nullptr);
  }();
  return locale;
}

char32_t ToLower(char32_t cp) {
  locale_t l = CaseLocale();
  return static_cast<char32_t>(l ? towlower_l(static_cast<wint_t>(cp), l)
                                 : towlower(static_cast<wint_t>(cp)));
}

char32_t ToUpper(char32_t cp) {
  locale_t l = CaseLocale();
  return static_cast<char32_t>(l ? towupper_l(static_cast<wint_t>(cp), l)
                                 : towupper(static_cast<wint_t>(cp)));
}

// The key two characters share when they differ only in letter case. The
// lower-case form, except that characters without one of their own but with
// an upper-case partner (final sigma "ς") go through that partner, so "ς",
// "σ" and "Σ" meet. A non-ASCII character whose upper case is ASCII (dotless
// "ı", long "ſ") keeps itself: folding it onto "i" or "s" would merge names
// that most users see as different.
char32_t FoldCase(char32_t cp) {
  char32_t lower = ToLower(cp);
  if (lower != cp) return lower;
  char32_t upper = ToUpper(cp);
  // Final sigma has no lower form of its own, but its upper case "Σ" is not ASCII, so the key
  // becomes ToLower("Σ"), which is "σ". Dotless "ı" has upper case "I", which is ASCII, so it
  // keeps itself.
  if (upper != cp && !(upper < 0x80 && cp >= 0x80)) return ToLower(upper);
  return cp;
}

// Malformed bytes sort after every code point and equal only themselves.
char32_t ComparisonKey(const Unit& unit) {
  // For example the stray byte 0xFF gets the key 0x1100FF, which is above every folded code point.
  return unit.valid ? FoldCase(unit.value) : 0x110000 + unit.value;
}

template <class Map>
std::string MapText(std::string_view text, Map map, size_t maxUnits = std::string_view::npos) {
  // Invalid bytes are copied unchanged. `units` counts invalid units too, so with maxUnits 1 only
  // the first unit can be mapped, and only if it is valid.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0, units = 0;
  while (pos < text.size()) {
    Unit unit = DecodeAt(text, pos, false);
    if (unit.valid && units < maxUnits) {
      AppendUtf8(out, map(unit.value));
    } else {
      out.append(text.substr(pos, unit.length));
    }
    pos += unit.length;
    ++units;
  }
  return out;
}

// ---- Numbers -------------------------------------------------------------------

template <class Int>
bool ParseDecimal(std::string_view text, Int& value) {
  // One leading plus sign is removed here because from_chars does not accept it. "++5" is then
  // rejected, a minus sign is left to from_chars, and "12a" or a value out of range fails because
  // the whole text must be consumed without error.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// ---- Paths -------------------------------------------------------------------------

std::string_view TrimTrailing(std::string_view path, char delimiter) {
  while (!path.empty() && path.back() == delimiter) path.remove_suffix(1);
  return path;
}

std::string_view TrimLeading(std::string_view path, char delimiter) {
  while (!path.empty() && path.front() == delimiter) path.remove_prefix(1);
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // A path that cannot be stat'ed counts as not a directory.
  return StatPath(path, st, true).Ok() && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- Conversions -----------------------------------------------------------------

int TextToInt(std::string_view text, int def) {
  int value = 0;
  // Empty text, stray characters and overflow all give `def`.
  return ParseDecimal(text, value) ? value : def;
}

long long TextToInt64(std::string_view text, long long def) {
  long long value = 0;
  return ParseDecimal(text, value) ? value : def;
}

bool TextToBool(std::string_view text, bool def) {
  long long number = 0;
  // Numbers are tried first, so "2" and "-1" are true and "0" is false; then "true" and "false" in
  // any case; anything else gives `def`.
  if (ParseDecimal(text, number)) return number != 0;
  if (SameTextNoCase(text, "true")) return true;
  if (SameTextNoCase(text, "false")) return false;
  return def;
}

std::string BoolToText(bool value) {
  return value ? "1" : "0";
}

std::string YesNoText(bool value) {
  return value ? "Yes" : "No";
}

// ---- Formats -------------------------------------------------------------------------

std::string FormatDuration(int minutes) {
  // Whole hours are shown as hours: 120 gives "2 hour(s)" and 90 gives "90 minute(s)".
  if (minutes % 60 == 0) return fmt::sprintf("%d hour(s)", minutes / 60);
  return fmt::sprintf("%d minute(s)", minutes);
}

std::string FormatOrdinal(int n) {
  const char* suffix = "th";
  switch (n % 10) {
    case 1:
      suffix = "st";
      break;
    case 2:
      suffix = "nd";
      break;
    case 3:
      suffix = "rd";
      break;
    default:
      break;
  }
  return fmt::sprintf("%d%s", n, suffix);
}

std::string FormatSize(std::uint64_t bytes) {
  static const char* const units[] = {"", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The value is divided by 1024 while it is above 999.99, so 1000 bytes become "0.98 KB". TB is
  // the last unit, so larger values stay in TB with more digits.
  while (value > 999.99 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  // Below the first threshold the exact integer is printed, for example "999 Bytes".
  if (unit == 0) return fmt::sprintf("%d %s", bytes, bytes > 1 ? "Bytes" : "Byte");
  return fmt::sprintf("%.2f %s", value, units[unit]);
}

std::string CountText(long long n, std::string_view word) {
  // The plural just adds "s": CountText(3, "file") gives "3 files"; counts of 1 or less keep the
  // word as given.
  if (n <= 1) return fmt::sprintf("%d %s", n, word);
  return fmt::sprintf("%d %ss", n, word);
}

std::string AppendComma(std::string_view text) {
  // Empty text stays empty, so a list built piece by piece never starts with a separator.
  return text.empty() ? std::string() : std::string(text) + ", ";
}

std::string AppendOr(std::string_view text) {
  return text.empty() ? std::string() : std::string(text) + ", or ";
}

std::string Capitalize(std::string_view text) {
  // Only the first unit is mapped, so "élan" becomes "Élan" and the rest keeps its case.
  return MapText(text, ToUpper, 1);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; line breaks stay.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string FormatVersion(int major, int minor, int release, int build, bool beta) {
  // For example (2, 1, 0, 17, true) gives "Version 2.1.0 beta (build 17)".
  return fmt::sprintf("Version %d.%d.%d%s (build %d)", major, minor, release, beta ? " beta" : "", build);
}

std::string FormatVersion() {
  return FormatVersion(kVersionMajor, kVersionMinor, kVersionRelease, kVersionBuild, kVersionBeta);
}

// ---- Text comparison -------------------------------------------------------------------

int CompareTextNoCase(std::string_view a, std::string_view b) {
  size_t pa = 0, pb = 0;
  while (pa < a.size() && pb < b.size()) {
    // Each text moves forward by its own unit lengths, so texts of different byte lengths can
    // compare equal; "Ä" and "ä" are one example.
    Unit ua = DecodeAt(a, pa, false), ub = DecodeAt(b, pb, false);
    char32_t ka = ComparisonKey(ua), kb = ComparisonKey(ub);
    if (ka != kb) return ka < kb ? -1 : 1;
    pa += ua.length;
    pb += ub.length;
  }
  // Equal so far: the text with characters left is the greater one.
  if (pa < a.size()) return 1;
  if (pb < b.size()) return -1;
  return 0;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  return CompareTextNoCase(a, b) == 0;
}

std::string CaseFoldedText(std::string_view text) {
  // Invalid bytes keep their own value, as in the comparison; a folded code
  // point is written whole, so it can never merge with a stray byte.
  return MapText(text, FoldCase);
}

std::string UpperCaseText(std::string_view text) {
  return MapText(text, ToUpper);
}

std::string LowerCaseText(std::string_view text) {
  return MapText(text, ToLower);
}

// ---- Quoted lists ---------------------------------------------------------------------------

std::string QuoteList(const std::vector<std::string>& items) {
  // Every item is quoted and inner quotes are doubled, with single spaces between items: a and b"c
  // give "a" "b""c".
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string ReadQuotedItem(std::string_view text, size_t& pos) {
  std::string item;
  // pos must point at the opening quote, which is skipped here. On return pos is just past the
  // closing quote; an item with no closing quote runs to the end of the text.
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        item += '"';
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    item += text[pos++];
  }
  return item;
}

std::vector<std::string> SplitQuotedList(std::string_view text, char delimiter) {
  // Text without any quote stays a single item and is not split, even when it holds delimiters;
  // empty text gives one empty item.
  if (text.find('"') == std::string_view::npos) return {std::string(text)};
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> items;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    // Only blanks are left, so the loop stops without adding an item.
    if (pos >= text.size()) break;
    std::string item;
    // Text after a closing quote, up to the delimiter, is appended to the quoted part: "a b"c, d
    // gives "a bc" and "d".
    if (text[pos] == '"') item = ReadQuotedItem(text, pos);
    // Unquoted text, or what follows a closing quote, runs to the delimiter.
    size_t end = text.find(delimiter, pos);
    std::string_view rest =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
    item += rest;
    items.push_back(std::move(item));
    if (end == std::string_view::npos) break;
    pos = end + 1;
    // "a," ends with an empty item; with a blank delimiter, trailing blanks
    // are just separators.
    if (pos >= text.size() && !isBlank(delimiter)) items.emplace_back();
  }
  return items;
}

// ---- Job-tree paths ---------------------------------------------------------------------------

std::string JoinPath(std::string_view a, std::string_view b) {
  // Job-tree paths use backslashes, with exactly one between the parts: ("a\", "\b") gives "a\b",
  // and an empty `a` gives a rooted "\b".
  const bool bStarts = !b.empty() && b.front() == '\\';
  if (a.empty()) return bStarts ? std::string(b) : "\\" + std::string(b);
  const bool aEnds = a.back() == '\\';
  std::string out(a);
  if (aEnds && bStarts) {
    out.append(b.substr(1));
  } else if (!aEnds && !bStarts) {
    out += '\\';
    out.append(b);
  } else {
    out.append(b);
  }
  return out;
}

std::string RemoveTrailingDelimiter(std::string_view path) {
  // At most one trailing backslash or colon is removed: "C:\" becomes "C:", not "C".
  if (!path.empty() && (path.back() == '\\' || path.back() == ':')) path.remove_suffix(1);
  return std::string(path);
}

bool IsUncRoot(std::string_view path) {
  // Only "\\server" or "\\server\share" qualify: "\\srv\share" has no backslash after the share
  // and counts as a root, while "\\srv\share\dir" does not.
  if (path.size() < 3 || path.substr(0, 2) != "\\\\") return false;
  size_t afterServer = path.find('\\', 2);
  if (afterServer == std::string_view::npos) return true;
  return path.find('\\', afterServer + 1) == std::string_view::npos;
}

// ---- File-system paths -----------------------------------------------------------------------------

std::string JoinFsPath(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a);
  AppendFsPath(out, b);
  return out;
}

void AppendFsPath(std::string& path, std::string_view name) {
  // An empty path takes the name as given, leading slashes included, so "/x" stays absolute.
  if (path.empty()) {
    path.assign(name);
    return;
  }
  // Slashes on both sides of the join are trimmed to a single one: ("/a//", "//b") gives "/a/b",
  // and ("/", "b") gives "/b".
  path.resize(TrimTrailing(path, '/').size());
  path += '/';
  path.append(TrimLeading(name, '/'));
}

bool ForceDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string dir(TrimTrailing(path, '/'));
  // A path of slashes only is the root.
  if (dir.empty()) dir = "/";
  if (IsDirectory(dir)) return true;
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos) {
    // Parents are created first, by recursion; a slash at index 0 makes the parent "/", and a
    // relative name with no slash is created directly.
    std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
    if (parent != dir && !ForceDirectories(parent, mode)) return false;
  }
  const FsResult made = CreateDirectory(dir, static_cast<mode_t>(mode));
  if (made.Ok()) return true;
  // Another process may have created it in the meantime.
  errno = made.Code;
  if (made.Code != EEXIST) return false;
  if (IsDirectory(dir)) return true;
  // The name exists but is not a directory.
  errno = ENOTDIR;
  return false;
}

std::string MakeValidFileName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // strchr also finds the set's terminating NUL, so without the explicit check a NUL byte would
    // be replaced too.
    if (std::strchr("\\/:*?\"<>|", c) && c != '\0') c = '_';
  }
  return out;
}

std::string PathAsFolderName(std::string_view path) {
  // Resolved by name, so that a path such as "/../etc" can never lead out of
  // the folder it is placed under.
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Using <= lets the last part be visited even when it is empty; pos then passes the end and the
  // loop stops.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part == "..") {
      // A ".." with no part before it is dropped: "/../etc" gives "etc", and "a/./b/../c" gives
      // "a/c".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out.append(part);
  }
  return out;
}

std::string DeletionSubPath(std::string_view base, std::string_view fullPath, std::string_view relativeName,
                            bool preserve) {
  // With `preserve`, the whole original path is rebuilt under `base`; otherwise only the relative
  // name is used.
  return JoinFsPath(base, preserve ? std::string_view(PathAsFolderName(fullPath)) : relativeName);
}

std::string GetRelativePath(std::string_view base, std::string_view path) {
  // File names on Linux are case-sensitive, so the base must match exactly.
  base = TrimTrailing(base, '/');
  path = TrimTrailing(path, '/');
  // The path must continue the base with a slash, and the slash is kept in the result: base "/a"
  // with "/a/b" gives "/b", while "/ab" and "/a" itself give empty text.
  if (path.size() > base.size() && path[base.size()] == '/' && path.substr(0, base.size()) == base) {
    return std::string(path.substr(base.size()));
  }
  return {};
}

std::string NormalizeFolderPath(std::string_view path) {
  if (path.empty()) return {};
  std::string_view trimmed = TrimTrailing(path, '/');
  // "/" trims to nothing and is kept as "/"; "/a/" becomes "/a".
  return trimmed.empty() ? std::string("/") : std::string(trimmed);
}

// ---- Password scrambling ---------------------------------------------------------------------------------

std::string ScrambleText(std::string_view key, std::string_view text) {
  if (key.empty()) throw std::invalid_argument("ScrambleText: empty key");
  if (key.find('\0') != std::string_view::npos) throw std::invalid_argument("ScrambleText: NUL in key");
  if (text.find('\0') != std::string_view::npos) throw std::invalid_argument("ScrambleText: NUL in text");
  std::vector<char32_t> keyChars;
  for (size_t pos = 0; pos < key.size();) {
    // Invalid key bytes still give a key character, namely their own byte value.
    Unit unit = DecodeAt(key, pos, true);
    keyChars.push_back(unit.value);
    pos += unit.length;
  }
  std::string out;
  out.reserve(text.size());
  size_t index = 0;
  // The key index moves forward for every unit, invalid ones included, and wraps around the key.
  for (size_t pos = 0; pos < text.size(); ++index) {
    Unit unit = DecodeAt(text, pos, true);
    if (unit.valid) {
      char32_t k = keyChars[index % keyChars.size()];
      // When a character equals its key character, it is written as the key character instead of
      // the zero an XOR would give. Since NUL is rejected in the text, applying the function twice
      // with the same key gives back the original text.
      AppendUtf8(out, k == unit.value ? k : (k ^ unit.value));
    } else {
      out.append(text.substr(pos, unit.length));
    }
    pos += unit.length;
  }
  return out;
}

size_t Utf8SequenceAt(std::string_view text, char32_t& cp) {
  // Reads text[0], so the text must not be empty. Returns 0 for anything invalid.
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Leads that the masks accept but that cannot start valid UTF-8 fail here: C0 80 decodes below
  // 0x80, and F5 and above decode beyond 0x10FFFF.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // No range check is made, so values up to 0x1FFFFF are written as four bytes. For example U+20AC
  // becomes E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, cp);
    if (length == 0) {
      // Each bad byte becomes one U+FFFD, and decoding restarts at the next byte.
      AppendUtf8(out, kReplacementCharacter);
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  // A log line is written through here: its ASCII, nearly all of it, is
  // widened without decoding.
  size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
  // The ASCII prefix is widened directly: each character is followed by a zero byte, which is
  // little-endian order.
  std::string out(ascii * 2, '\0');
  for (size_t i = 0; i < ascii; ++i) out[2 * i] = utf8[i];
  utf8.remove_prefix(ascii);
  if (utf8.empty()) return out;
  out.reserve(out.size() + utf8.size() * 2);
  const auto appendUnit = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  };
  while (!utf8.empty()) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(utf8, cp);
    utf8.remove_prefix(length > 0 ? length : 1);
    if (length == 0) cp = kReplacementCharacter;
    if (cp < 0x10000) {
      appendUnit(cp);
    } else {
      // Characters above the BMP become a surrogate pair: U+1F600 gives 0xF600 after the
      // subtraction, then D83D and DE00.
      cp -= 0x10000;
      appendUnit(0xD800 + (cp >> 10));
      appendUnit(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return littleEndian ? (a | (b << 8)) : ((a << 8) | b);
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(2 * k);
    // A high surrogate joins only with a following low surrogate. A lone surrogate of either kind,
    // or an odd trailing byte, becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t low = unit(2 * (k + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacementCharacter : u);
  }
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacementCharacter);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, cp);
    // Empty text counts as valid.
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string EscapeControlText(std::string_view text) {
  // Nearly every text is printable ASCII: nothing to escape, nothing to decode.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  char code[16];
  while (!text.empty()) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, cp);
    if (length == 0) {
      // A byte that starts no valid sequence is shown as \xHH and is passed over alone.
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[0]));
      out += code;
      text.remove_prefix(1);
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(cp));
      out += code;
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(cp));
      out += code;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace palvero
