/*
 * Builds, reads back and removes the client's autostart desktop entry. Writing goes through two
 * layers: each argument is quoted for the Exec command syntax (QuotedArgument), then the whole
 * line is escaped as a desktop-entry string (EscapedString). Reading undoes them in reverse order,
 * first UnescapedString, then the quote-aware split of ParseDesktopExecValue. IsAutostartEnabled
 * finds the keys with EntryValue.
 */
#include "platform/Autostart.h"

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/FsResult.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// An argument in double quotes: ", `, $ and \ take a backslash, and "%"
// (which starts a field code) is doubled.
std::string QuotedArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Example: a"b%c becomes "a\"b%%c" here. EscapedString then doubles the backslash, so the file
    // holds "a\\"b%%c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// Every value of a desktop entry is a string first: a backslash is written
// doubled and a line break as \n.
std::string EscapedString(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\t')
      escaped += "\\t";
    else
      escaped += c;
  }
  return escaped;
}

std::string UnescapedString(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end is kept as it is. "\s" reads as a blank, and any other
    // escaped character stands for itself, so "\\" gives one backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char next = text[++i];
    plain += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  return plain;
}

// The value of `key` in the "[Desktop Entry]" group as written; empty when
// missing.
std::string EntryValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Any group header switches the state, so keys in other groups, such as desktop actions, are
    // ignored.
    if (line.starts_with("[")) inEntry = line == "[Desktop Entry]";
    if (!inEntry || !line.starts_with(key)) continue;
    const size_t at = line.find_first_not_of(' ', key.size());
    // Requiring '=' after optional blanks stops a longer key with the same prefix, such as
    // "HiddenX" or "Name[de]", from matching "Hidden" or "Name".
    if (at == std::string::npos || line[at] != '=') continue;
    const size_t from = line.find_first_not_of(' ', at + 1);
    return from == std::string::npos ? std::string() : line.substr(from);
  }
  return {};
}

}  // namespace

std::string AutostartFilePath() {
  // The tests' sandbox holds the entry too.
  const std::string home = EnvOrEmpty("PALVERO_HOME");
  const std::string config = home.empty() ? XdgBaseDirectory("XDG_CONFIG_HOME", ".config") : home;
  return config + "/autostart/palvero.desktop";
}

std::string DesktopExecValue(const std::vector<std::string>& arguments) {
  std::string value;
  for (const std::string& argument : arguments) {
    if (!value.empty()) value += ' ';
    value += QuotedArgument(argument);
  }
  return EscapedString(value);
}

std::vector<std::string> ParseDesktopExecValue(const std::string& value) {
  const std::string text = UnescapedString(value);
  std::vector<std::string> arguments;
  std::string current;
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes, a backslash takes the next character literally, which undoes QuotedArgument.
    // A "%%" gives one "%" whether or not it is quoted.
    if (inQuotes && c == '\\' && i + 1 < text.size()) {
      current += text[++i];
    } else if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      current += text[++i];
      any = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      // any records that something was seen, even an empty pair of quotes. So "" yields an empty
      // argument, while repeated blanks yield none.
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

bool IsAutostartEnabled(const std::string& program) {
  const std::optional<std::string> text = ReadWholeFile(AutostartFilePath());
  if (!text || EntryValue(*text, "Hidden") == "true") return false;
  const std::vector<std::string> command = ParseDesktopExecValue(EntryValue(*text, "Exec"));
  // Only the first Exec argument is compared; the switch after it is not checked.
  return !command.empty() && command.front() == program;
}

bool WriteAutostartEntry(const std::string& program, std::string& error) {
  const std::string path = AutostartFilePath();
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Palvero Directory Synchronizer\n"
      "Comment=Administer synchronization jobs on local and remote Palvero servers\n"
      "Exec=" +
      DesktopExecValue({program, kAutostartSwitch}) +
      "\n"
      "Icon=palvero\n"
      "Terminal=false\n";
  // If the folder could not be created, the write is not tried and ec's message is reported. A
  // failed write that left errno at 0 is reported as EIO.
  if (!ec && WriteFileAtomically(path, text, 0644)) return true;
  error =
      "Could not write \"" + path + "\": " + (ec ? ec.message() : SystemErrorText(errno != 0 ? errno : EIO));
  return false;
}

bool RemoveAutostartEntry(std::string& error) {
  const std::string path = AutostartFilePath();
  std::error_code ec;
  // fs::remove returns false without setting ec when the file does not exist, and that counts as
  // success.
  if (fs::remove(path, ec) || !ec) return true;
  error = "Could not remove \"" + path + "\": " + ec.message();
  return false;
}

}  // namespace palvero
