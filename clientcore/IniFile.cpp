/*
 * Turns the bytes of an old INI file into UTF-8 text, parses it into sections of key/value pairs,
 * and answers typed lookups. LoadFromFile reads the file and decodes it with DecodeIniBytes; Parse
 * then fills sections_ in file order. Section names and keys are folded to lower case once as they
 * are stored, so FindSection and Find compare folded strings. Every Read method goes through Find
 * and returns the caller's default when the key is missing or the parser rejects the text.
 */
#include "clientcore/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "clientcore/LogText.h"
#include "model/CommonFunc.h"
#include "platform/AtomicFile.h"

namespace palvero {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined
// map to the C1 control of the same value, so no byte is lost.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 and from 0xA0 up have the same Unicode value, so only 0x80 to 0x9F go
    // through the table, indexed from 0.
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string DecodeIniBytes(std::string_view bytes) {
  // The marks are tested before the UTF-8 check: a UTF-8 mark would otherwise stay in the text,
  // and bytes starting with FF or FE are not valid UTF-8, so UTF-16 would be read as Windows-1252.
  if (StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    return LogBytesToUtf8(bytes);
  }
  // Plain ASCII is valid UTF-8 and is returned unchanged here.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Cp1252ToUtf8(bytes);
}

std::vector<std::string> SplitIniList(std::string_view text) {
  std::vector<std::string> items;
  // Only an all-blank text has no items; ";" alone gives two empty items.
  if (TrimBlanks(text).empty()) return items;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::string item;
    if (pos < text.size() && text[pos] == '"') item = ReadQuotedItem(text, pos);
    // Unquoted text, or what follows a closing quote, runs to the ";".
    const size_t end = text.find(';', pos);
    // The trimmed text after a closing quote, up to the ";", is appended to the quoted part.
    item += TrimBlanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    items.push_back(std::move(item));
    if (end == std::string_view::npos) break;
    // A trailing ";" makes one more, empty, item on the next pass.
    pos = end + 1;
  }
  return items;
}

std::optional<int> ParseIniInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (StartsWith(text, "$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (StartsWith(text, "0x") || StartsWith(text, "0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Refuses a second sign or a sign after the hex prefix, such as "--5" or "$-1".
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Trailing text such as "12abc" or "1.5" fails, and so does a magnitude beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (base == 16) {
    // Eight hex digits are a 32-bit pattern: "$FFFFFFFF" is -1.
    if (magnitude > 0xFFFFFFFFu) return std::nullopt;
    // "$FFFFFFFF" has magnitude 4294967295 and bits -1; with a minus the pattern is negated modulo
    // 2^32, so "-$1" gives -1.
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return negative ? static_cast<int>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  // "-2147483648" has magnitude 2^31 and passes as INT32_MIN; "2147483648" exceeds INT32_MAX and
  // is refused.
  if (magnitude > (uint64_t{1} << 31) || value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<double> ParseIniFloat(std::string_view text) {
  std::string copy(TrimBlanks(text));
  // from_chars takes no leading "+", so it is dropped; "+1,5" becomes "1.5".
  if (!copy.empty() && copy.front() == '+') copy.erase(0, 1);
  for (char& c : copy) {
    if (c == ',') c = '.';
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  // from_chars reads "inf" and "nan" as values, which isfinite refuses; an overflowing value fails
  // through ec.
  if (copy.empty() || ec != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// ---- TIniFile -------------------------------------------------------------------------

TIniFile::TIniFile(std::string_view text) {
  Parse(text);
}

bool TIniFile::LoadFromFile(const std::string& path, std::string& error) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    error = std::strerror(errno);
    return false;
  }
  // Old sections are dropped only after the file was read, so a failed load keeps the content
  // loaded before.
  sections_.clear();
  Parse(DecodeIniBytes(*bytes));
  return true;
}

void TIniFile::Parse(std::string_view text) {
  Section* current = nullptr;  // null before the first section and in repeated ones
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of("\r\n", pos);
    std::string_view line =
        TrimBlanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // A CRLF pair counts as one line break; a lone CR or LF ends the line by itself.
    if (end != std::string_view::npos && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;

    // Lines starting with ";" are comments.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Without "]" the rest of the line is the name: "[Jobs" names "Jobs".
      const std::string name(
          TrimBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      if (FindSection(name)) {
        current = nullptr;  // the first section of a name wins, whole
      } else {
        sections_.push_back({name, LowerCaseText(name), {}});
        current = &sections_.back();
      }
      continue;
    }
    const size_t equals = line.find('=');
    // Lines before the first section, lines in a repeated section and lines without "=" are
    // skipped.
    if (!current || equals == std::string_view::npos) continue;
    std::string key = LowerCaseText(TrimBlanks(line.substr(0, equals)));
    if (key.empty()) continue;
    bool seen = false;
    // The first value of a key wins: "a=1" then "A=2" keeps "1".
    for (const auto& value : current->values) seen = seen || value.first == key;
    if (!seen) current->values.emplace_back(std::move(key), std::string(TrimBlanks(line.substr(equals + 1))));
  }
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  // Trimmed and folded the same way Parse stored the names.
  const std::string folded = LowerCaseText(TrimBlanks(name));
  for (const auto& section : sections_) {
    if (section.folded == folded) return &section;
  }
  return nullptr;
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& section : sections_) names.push_back(section.name);
  return names;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return std::nullopt;
  const std::string folded = LowerCaseText(TrimBlanks(key));
  for (const auto& value : found->values) {
    if (value.first == folded) return value.second;
  }
  return std::nullopt;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  return Find(section, key).value_or(std::string(def));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const auto value = Find(section, key);
  return value ? ParseIniInteger(*value).value_or(def) : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // "yes" is no integer, so it gives the default, not true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const auto value = Find(section, key);
  return value ? ParseIniFloat(*value).value_or(def) : def;
}

std::vector<std::string> TIniFile::ReadList(std::string_view section, std::string_view key) const {
  const auto value = Find(section, key);
  return value ? SplitIniList(*value) : std::vector<std::string>{};
}

}  // namespace palvero
