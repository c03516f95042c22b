// The settings store: machine-wide and per-user settings kept as named,
// typed values (text or 32-bit integer, a boolean stored as 1 or 0) under
// backslash-separated key paths such as "\SOFTWARE\Palvero\Server". Key paths
// and value names are compared without regard to letter case.
//
// Each root is one XML file, settings.xml, in its own directory:
//   machine-wide: /etc/palvero            per user: $XDG_CONFIG_HOME/palvero
//                                                    (default ~/.config/palvero)
// With PALVERO_HOME set, the roots are $PALVERO_HOME/machine and
// $PALVERO_HOME/user. The variable is read at every call.
//
// Reads never fail loudly: a missing directory, file, key or value, a value
// of the other type and an unreadable or corrupt file all read as the given
// default. Writes replace the file atomically with mode 0600 (it holds
// scrambled passwords) and report failure by returning false; a corrupt file
// is replaced by a fresh one on the next write.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace palvero {

enum class TRegRoot { Machine, User };

// Key paths the system uses.
inline constexpr std::string_view kRegKeyPalvero = "\\SOFTWARE\\Palvero";
inline constexpr std::string_view kRegKeyServer = "\\SOFTWARE\\Palvero\\Server";
inline constexpr std::string_view kRegKeyPerformance = "\\SOFTWARE\\Palvero\\Server\\Performance";
inline constexpr std::string_view kRegKeyMailReporting = "\\SOFTWARE\\Palvero\\Server\\EMailReporting";
inline constexpr std::string_view kRegKeyConnections = "\\SOFTWARE\\Palvero\\Connections";
inline constexpr std::string_view kRegKeyToolbar = "\\SOFTWARE\\Palvero\\Toolbar";

// Directory and file of a root, resolved from the environment now.
std::string SettingsDirectory(TRegRoot root);
std::string SettingsFilePath(TRegRoot root);

// Why the last write of this thread failed: the file or folder and the
// system's reason. Empty after a write that succeeded.
std::string LastSettingsWriteError();
// Whether the root's settings can be read: its file is missing (all
// defaults) or a file this process may open. A file that is there but
// cannot be read means the defaults would be shown in place of the settings.
bool CanReadSettings(TRegRoot root);

std::string RegReadText(TRegRoot root, std::string_view key, std::string_view name,
                        std::string_view defaultValue);
int RegReadInt(TRegRoot root, std::string_view key, std::string_view name, int defaultValue);
// Any integer other than 0 reads as true.
bool RegReadBool(TRegRoot root, std::string_view key, std::string_view name, bool defaultValue);
bool RegValueExists(TRegRoot root, std::string_view key, std::string_view name);
// True when the key or a key below it exists (writing a value creates it).
bool RegKeyExists(TRegRoot root, std::string_view key);

// Create the key when missing; a value of the same name (and any type) is
// replaced. False when the file could not be written.
bool RegWriteText(TRegRoot root, std::string_view key, std::string_view name, std::string_view value);
bool RegWriteInt(TRegRoot root, std::string_view key, std::string_view name, int value);
bool RegWriteBool(TRegRoot root, std::string_view key, std::string_view name, bool value);

// Removes the key with all its values and subkeys; false when there was
// nothing to remove or the file could not be written. The root itself
// (an empty key path) cannot be deleted.
bool RegDeleteKey(TRegRoot root, std::string_view key);
bool RegDeleteValue(TRegRoot root, std::string_view key, std::string_view name);

// One value of a key: text or integer.
struct TRegValue {
  std::string Name;
  std::variant<std::string, int> Data;
};

// Replaces the key (with all its values and subkeys) by exactly `values`, in
// one write of the file: a reader sees the old key or the new one, never a
// mix, and a failed write (false) leaves the old key as it was.
bool RegReplaceKey(TRegRoot root, std::string_view key, const std::vector<TRegValue>& values);
// Writes every value of `values` under the key (others stay), in one write.
bool RegWriteValues(TRegRoot root, std::string_view key, const std::vector<TRegValue>& values);

}  // namespace palvero
