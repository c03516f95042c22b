#include "platform/Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace palvero {
namespace {

using Node = pugi::xml_node;

constexpr const char* kFileName = "settings.xml";
constexpr const char* kLockName = "settings.lock";
constexpr const char* kDocumentElement = "Settings";
constexpr const char* kKeyElement = "Key";
constexpr const char* kTextElement = "String";
constexpr const char* kIntElement = "Integer";
// Stored text may hold any character but NUL (scrambled passwords contain
// control characters); the writer escapes them in attributes, and the reader
// must not turn literal tabs or line breaks of a hand-edited file into blanks.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_wconv_attribute;

// "\SOFTWARE\\Palvero\" and "SOFTWARE\Palvero" name the same key: empty
// components are dropped, the stored form has no leading backslash.
std::string CanonicalKey(std::string_view key) {
  std::string result;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (!result.empty()) result += '\\';
      result.append(key.substr(start, end - start));
    }
    start = end + 1;
  }
  return result;
}

// The key itself, or (with `withSubkeys`) also any key below it.
bool KeyMatches(Node key, std::string_view canonical, bool withSubkeys) {
  const std::string path = CanonicalKey(key.attribute("Path").value());  // a hand-edited file may differ
  if (SameAsciiNoCase(path, canonical)) return true;
  if (!withSubkeys) return false;
  if (canonical.empty()) return true;
  return path.size() > canonical.size() && path[canonical.size()] == '\\' &&
         SameAsciiNoCase(std::string_view(path).substr(0, canonical.size()), canonical);
}

Node FindKey(Node settings, std::string_view canonical) {
  for (Node key : settings.children(kKeyElement))
    if (KeyMatches(key, canonical, false)) return key;
  return {};
}

Node FindValue(Node key, std::string_view name) {
  for (Node value : key.children())
    if (value.type() == pugi::node_element && SameAsciiNoCase(value.attribute("Name").value(), name))
      return value;
  return {};
}

// Parses the file of a root into `document`; false (and an empty document)
// when the file is missing, unreadable or not a settings document.
bool LoadSettings(const std::string& path, pugi::xml_document& document) {
  document.reset();
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  if (!document.load_buffer(text->data(), text->size(), kParseOptions, pugi::encoding_utf8) ||
      std::string_view(document.document_element().name()) != kDocumentElement) {
    document.reset();
    return false;
  }
  return true;
}

// The settings element of a loaded (or empty) document. The parser drops
// declarations, so a fresh one stating the encoding goes in front.
Node PrepareForWriting(pugi::xml_document& document) {
  Node declaration = document.prepend_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  Node settings = document.document_element();
  if (settings) return settings;
  settings = document.append_child(kDocumentElement);
  settings.append_attribute("Version") = "1";
  return settings;
}

struct StoredValue {
  std::string type;
  std::string data;
};

std::optional<StoredValue> ReadValue(TRegRoot root, std::string_view key, std::string_view name) {
  pugi::xml_document document;
  if (!LoadSettings(SettingsFilePath(root), document)) return std::nullopt;
  Node keyNode = FindKey(document.document_element(), CanonicalKey(key));
  if (!keyNode) return std::nullopt;
  Node value = FindValue(keyNode, name);
  if (!value) return std::nullopt;
  return StoredValue{value.name(), value.attribute("Value").value()};
}

// Integers are 32-bit; a hand-edited unsigned value above 2^31 - 1 keeps its
// bit pattern, as a 32-bit registry value would.
std::optional<int> ParseInt32(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (value < -2147483648LL || value > 4294967295LL) return std::nullopt;
  return static_cast<int>(static_cast<uint32_t>(value));
}

// Creates the directory and any missing parents, owner-only.
bool EnsureDirectory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !EnsureDirectory(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds an exclusive lock on the root's lock file, so that the
// read-modify-write of another process cannot interleave with ours.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    if (!OpenFile(path, O_RDWR | O_CREAT, fd_, 0600).Ok()) return;
    int rc;
    do rc = ::flock(fd_.Get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) fd_.Reset();
  }
  bool Held() const { return fd_.Valid(); }

 private:
  TFd fd_;  // closing it releases the lock
};

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// Why this thread's last write failed, for the message that reports it.
std::string& LastWriteError() {
  thread_local std::string error;
  return error;
}

bool WriteFailed(const std::string& path) {
  const int code = errno != 0 ? errno : EIO;
  LastWriteError() = path + ": " + std::strerror(code);
  return false;
}

// Runs `change` on the current document of the root under both locks and
// writes the result when `change` reports a modification. `create` makes the
// root directory when it is missing (writes); deletions do not create it.
template <class Change>
bool Modify(TRegRoot root, bool create, Change&& change) {
  std::lock_guard<std::mutex> guard(StoreMutex());
  LastWriteError().clear();
  const std::string directory = SettingsDirectory(root);
  errno = 0;
  if (create ? !EnsureDirectory(directory) : ::access(directory.c_str(), F_OK) != 0)
    return create ? WriteFailed(directory) : false;
  FileLock lock(directory + "/" + kLockName);
  if (!lock.Held()) return WriteFailed(directory + "/" + kLockName);
  pugi::xml_document document;
  LoadSettings(directory + "/" + kFileName, document);  // a corrupt file starts afresh
  if (!change(PrepareForWriting(document))) return false;
  std::ostringstream text;
  document.save(text, "\t", pugi::format_indent, pugi::encoding_utf8);
  errno = 0;
  return WriteFileAtomically(directory + "/" + kFileName, text.str(), 0600) ||
         WriteFailed(directory + "/" + kFileName);
}

Node FindOrAddKey(Node settings, const std::string& canonical) {
  Node keyNode = FindKey(settings, canonical);
  if (!keyNode) {
    keyNode = settings.append_child(kKeyElement);
    keyNode.append_attribute("Path") = canonical.c_str();
  }
  return keyNode;
}

// Removes the key and every key below it; whether there was any.
bool RemoveKeys(Node settings, std::string_view canonical) {
  std::vector<Node> doomed;
  for (Node keyNode : settings.children(kKeyElement))
    if (KeyMatches(keyNode, canonical, true)) doomed.push_back(keyNode);
  for (Node keyNode : doomed) settings.remove_child(keyNode);
  return !doomed.empty();
}

// Sets each value on the key: an existing value of the name (and any type)
// is replaced in place; a repeated name ends with the last one.
void SetValues(Node keyNode, const std::vector<TRegValue>& values) {
  for (const TRegValue& value : values) {
    const bool isText = std::holds_alternative<std::string>(value.Data);
    Node element = FindValue(keyNode, value.Name);
    if (element) {
      element.set_name(isText ? kTextElement : kIntElement);  // keeps its place and the spelling of its name
    } else {
      element = keyNode.append_child(isText ? kTextElement : kIntElement);
      element.append_attribute("Name") = value.Name.c_str();
    }
    const std::string data =
        isText ? std::get<std::string>(value.Data) : std::to_string(std::get<int>(value.Data));
    pugi::xml_attribute attribute = element.attribute("Value");
    if (!attribute) attribute = element.append_attribute("Value");
    attribute = data.c_str();
  }
}

}  // namespace

std::string SettingsDirectory(TRegRoot root) {
  const std::string home = EnvOrEmpty("PALVERO_HOME");
  if (!home.empty()) return home + (root == TRegRoot::Machine ? "/machine" : "/user");
  if (root == TRegRoot::Machine) return "/etc/palvero";
  // Relative values of XDG_CONFIG_HOME are invalid and ignored.
  return XdgBaseDirectory("XDG_CONFIG_HOME", ".config") + "/palvero";
}

std::string SettingsFilePath(TRegRoot root) {
  return SettingsDirectory(root) + "/" + kFileName;
}

std::string LastSettingsWriteError() {
  return LastWriteError();
}

bool CanReadSettings(TRegRoot root) {
  const std::string path = SettingsFilePath(root);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(info.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string RegReadText(TRegRoot root, std::string_view key, std::string_view name,
                        std::string_view defaultValue) {
  const std::optional<StoredValue> value = ReadValue(root, key, name);
  if (!value || value->type != kTextElement) return std::string(defaultValue);
  return value->data;
}

int RegReadInt(TRegRoot root, std::string_view key, std::string_view name, int defaultValue) {
  const std::optional<StoredValue> value = ReadValue(root, key, name);
  if (!value || value->type != kIntElement) return defaultValue;
  return ParseInt32(value->data).value_or(defaultValue);
}

bool RegReadBool(TRegRoot root, std::string_view key, std::string_view name, bool defaultValue) {
  return RegReadInt(root, key, name, defaultValue ? 1 : 0) != 0;
}

bool RegValueExists(TRegRoot root, std::string_view key, std::string_view name) {
  return ReadValue(root, key, name).has_value();
}

bool RegKeyExists(TRegRoot root, std::string_view key) {
  pugi::xml_document document;
  if (!LoadSettings(SettingsFilePath(root), document)) return false;
  const std::string canonical = CanonicalKey(key);
  for (Node keyNode : document.document_element().children(kKeyElement))
    if (KeyMatches(keyNode, canonical, true)) return true;
  return false;
}

bool RegWriteText(TRegRoot root, std::string_view key, std::string_view name, std::string_view value) {
  return RegWriteValues(root, key, {{std::string(name), std::string(value)}});
}

bool RegWriteInt(TRegRoot root, std::string_view key, std::string_view name, int value) {
  return RegWriteValues(root, key, {{std::string(name), value}});
}

bool RegWriteBool(TRegRoot root, std::string_view key, std::string_view name, bool value) {
  return RegWriteInt(root, key, name, value ? 1 : 0);
}

bool RegDeleteKey(TRegRoot root, std::string_view key) {
  const std::string canonical = CanonicalKey(key);
  if (canonical.empty()) return false;
  return Modify(root, false, [&](Node settings) { return RemoveKeys(settings, canonical); });
}

bool RegDeleteValue(TRegRoot root, std::string_view key, std::string_view name) {
  return Modify(root, false, [&](Node settings) {
    Node keyNode = FindKey(settings, CanonicalKey(key));
    Node value = keyNode ? FindValue(keyNode, name) : Node();
    return value && keyNode.remove_child(value);
  });
}

bool RegReplaceKey(TRegRoot root, std::string_view key, const std::vector<TRegValue>& values) {
  const std::string canonical = CanonicalKey(key);
  if (canonical.empty()) return false;
  return Modify(root, true, [&](Node settings) {
    RemoveKeys(settings, canonical);
    SetValues(FindOrAddKey(settings, canonical), values);
    return true;
  });
}

bool RegWriteValues(TRegRoot root, std::string_view key, const std::vector<TRegValue>& values) {
  return Modify(root, true, [&](Node settings) {
    SetValues(FindOrAddKey(settings, CanonicalKey(key)), values);
    return true;
  });
}

}  // namespace palvero
