// Reading the INI-style text files in which earlier generations of the
// product kept their jobs: sections of "key=value" lines. Sections and keys
// are found without regard to letter case; when a section or a key appears
// twice, the first one wins, as the platform reader those files were
// written for did it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvero {

// UTF-8 text of an INI file's bytes. A byte order mark selects UTF-8,
// UTF-16LE or UTF-16BE and is dropped; without one, bytes that form valid
// UTF-8 are taken as such and anything else as Windows-1252, the code page
// those files were usually written in.
std::string DecodeIniBytes(std::string_view bytes);

// Items of an INI list value, separated by ";". An item starting with a
// double quote runs to the closing quote (a doubled quote inside is one
// quote), so it may hold ";". Blanks around items are dropped, empty items
// are kept, and an empty text has no items.
std::vector<std::string> SplitIniList(std::string_view text);

// Number forms of INI values; nullopt when the text is not such a number.
// Integers are 32-bit: decimal with an optional sign, or hexadecimal after
// "$" or "0x" (up to eight digits, read as the bit pattern). Floating values
// take "." or "," as the decimal separator.
std::optional<int> ParseIniInteger(std::string_view text);
std::optional<double> ParseIniFloat(std::string_view text);

class TIniFile {
 public:
  TIniFile() = default;
  // Parses decoded text; lines may end with CRLF, LF or CR.
  explicit TIniFile(std::string_view text);

  // Reads and decodes a file; false with `error` (the system's reason)
  // when it cannot be read.
  bool LoadFromFile(const std::string& path, std::string& error);

  // Section names as written, in file order, each once.
  std::vector<std::string> SectionNames() const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // The value as written after "=", trimmed; quotes are kept.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // A missing key or a value that is not of the type gives the default.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // An integer, nonzero meaning true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // SplitIniList of the value; no items when the key is missing.
  std::vector<std::string> ReadList(std::string_view section, std::string_view key) const;

 private:
  struct Section {
    std::string name;
    std::string folded;                                       // name without letter case, for the lookup
    std::vector<std::pair<std::string, std::string>> values;  // folded key, value
  };

  void Parse(std::string_view text);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace palvero
