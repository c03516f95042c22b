// Settings store: typed round trips in both roots, defaults, the root
// directories, file safety (mode, atomic replacement, corrupt files) and
// concurrent writers in threads and processes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/SecretKeys.h"
#include "platform/Settings.h"
#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace palvero {
namespace {

// Most tests use this key path, with backslash separators and a leading backslash; the case and
// backslash tests show that other spellings reach the same key.
constexpr std::string_view kKey = "\\SOFTWARE\\Palvero\\Server";

// Each root keeps one settings.xml in its own subfolder of the home folder, "machine" or "user",
// which the path and file tests compare against.
class SettingsTest : public test::Sandbox {
 protected:
  fs::path Home() const { return Path("home"); }
  fs::path FileOf(TRegRoot root) const {
    return Home() / (root == TRegRoot::Machine ? "machine" : "user") / "settings.xml";
  }
};

// Parameterized over both roots, so every round trip runs once against each settings file.
class SettingsRootTest : public SettingsTest, public ::testing::WithParamInterface<TRegRoot> {};

TEST_P(SettingsRootTest, ValuesOfEveryTypeRoundTrip) {
  const TRegRoot root = GetParam();
  // Scrambled passwords hold control characters; every one of them, and
  // leading, trailing and only blanks, must survive the file.
  std::string controls;
  // controls holds every byte from 1 through 31, tab and newline included, as one text.
  for (char c = 1; c < 32; ++c) controls += c;
  // The texts cover empty, blanks only, leading and trailing blanks, a path, all five characters
  // XML must escape, non-ASCII bytes and the control bytes.
  const std::vector<std::string> texts = {
      "",      "   ", " lead and trail ", "/srv/jobs", "quote\" amp& lt< gt> apos'", "\xC3\xA4\xE2\x82\xAC",
      controls};
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each text gets its own value name, so a failure names its index and one broken text does not
    // hide another.
    const std::string name = "Text" + std::to_string(i);
    ASSERT_TRUE(RegWriteText(root, kKey, name, texts[i]));
    // The default "default" differs from every text written, so a lost value cannot pass as equal.
    EXPECT_EQ(RegReadText(root, kKey, name, "default"), texts[i]) << "text #" << i;
  }
  // The minimum int is written as -2147483647 - 1 because 2147483648 alone does not fit in an int;
  // both ends of the range must round trip.
  for (int value : {0, 1, -1, 9736, 2147483647, -2147483647 - 1}) {
    ASSERT_TRUE(RegWriteInt(root, kKey, "Number", value));
    EXPECT_EQ(RegReadInt(root, kKey, "Number", 42), value);
  }
  for (bool value : {true, false}) {
    ASSERT_TRUE(RegWriteBool(root, kKey, "Flag", value));
    // The default is always the opposite of the written value, so a missing value fails the check.
    EXPECT_EQ(RegReadBool(root, kKey, "Flag", !value), value);
    // A boolean is stored as the integer 1 or 0.
    EXPECT_EQ(RegReadInt(root, kKey, "Flag", 7), value ? 1 : 0);
  }
}

// The lambda names the two instances Machine and User in the test output.
INSTANTIATE_TEST_SUITE_P(BothRoots, SettingsRootTest, ::testing::Values(TRegRoot::Machine, TRegRoot::User),
                         [](const auto& info) {
                           return info.param == TRegRoot::Machine ? "Machine" : "User";
                         });

// With nothing written, every read returns the default passed in and both existence checks report
// false.
TEST_F(SettingsTest, MissingFileKeyOrValueReadsAsDefault) {
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "JobFolder", "dflt"), "dflt");
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 9736), 9736);
  EXPECT_TRUE(RegReadBool(TRegRoot::User, kKey, "MinimizeToTray", true));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "ServerPort"));
  EXPECT_FALSE(RegKeyExists(TRegRoot::User, kKey));
  // Reading must not create anything.
  EXPECT_FALSE(fs::exists(Home() / "user"));

  // Once a file exists, a different key, a different value name and the other root all still read
  // as their defaults.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 1234));
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\Other", "ServerPort", 5), 5);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "OtherValue", 5), 5);
  EXPECT_EQ(RegReadInt(TRegRoot::Machine, kKey, "ServerPort", 5), 5) << "roots are separate";
}

// The text "12" is not read as an integer even though it would parse as one; the value still
// counts as existing.
TEST_F(SettingsTest, ValueOfTheOtherTypeReadsAsDefault) {
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Mixed", "12"));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Mixed", 5), 5);
  EXPECT_TRUE(RegValueExists(TRegRoot::User, kKey, "Mixed"));
  // Writing the other type replaces the value.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "Mixed", 77));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Mixed", 5), 77);
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Mixed", "d"), "d");
}

// Letter case is ignored, and so are leading, trailing and doubled backslashes. After a write
// under a new spelling the file keeps the first spelling: "serverPORT" must not appear, and there
// must be only one Key element.
TEST_F(SettingsTest, KeyPathsAndValueNamesIgnoreLetterCaseAndStrayBackslashes) {
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 1));
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\software\\PALVERO\\server", "serverport", 0), 1);
  EXPECT_EQ(RegReadInt(TRegRoot::User, "SOFTWARE\\Palvero\\Server\\", "SERVERPORT", 0), 1);
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\\\SOFTWARE\\\\Palvero\\Server", "ServerPort", 0), 1);
  // Writing under another spelling updates the same value, not a second one.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, "\\Software\\palvero\\SERVER", "serverPORT", 2));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 0), 2);
  const std::string file = ReadFile(FileOf(TRegRoot::User));
  EXPECT_EQ(file.find("serverPORT"), std::string::npos) << file;
  // The second find starts just past the first "<Key", so npos there means no second key element
  // follows.
  EXPECT_EQ(file.find("<Key", file.find("<Key") + 1), std::string::npos) << "one key element: " << file;
  // A key whose name merely starts like another is a different key.
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\Serv", "ServerPort", 9), 9);
}

// The root folder comes from PALVERO_HOME at each call and is not kept between calls. Switching
// the variable moves reads and writes to another folder, and switching back finds "first" again.
TEST_F(SettingsTest, PalveroHomeIsReadAtEveryCall) {
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Where", "first"));
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kKey, "Where", "machine"));
  EXPECT_EQ(SettingsFilePath(TRegRoot::User), FileOf(TRegRoot::User).string());
  EXPECT_EQ(SettingsFilePath(TRegRoot::Machine), FileOf(TRegRoot::Machine).string());
  EXPECT_TRUE(fs::exists(FileOf(TRegRoot::User)));
  EXPECT_TRUE(fs::exists(FileOf(TRegRoot::Machine)));

  const fs::path other = Path("other");
  setenv("PALVERO_HOME", other.c_str(), 1);  // the fixture restores it
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Where", "none"), "none");
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "Where", "second"));
  EXPECT_TRUE(fs::exists(other / "user" / "settings.xml"));

  setenv("PALVERO_HOME", Home().c_str(), 1);
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Where", "none"), "first");
}

// Without PALVERO_HOME, the user root is $XDG_CONFIG_HOME/palvero and the machine root is always
// /etc/palvero. XDG_CONFIG_HOME is saved here and put back at the end.
TEST_F(SettingsTest, DefaultRootsFollowXdgConfigHome) {
  unsetenv("PALVERO_HOME");
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", Path("xdg").c_str(), 1);
  EXPECT_EQ(SettingsDirectory(TRegRoot::User), Path("xdg").string() + "/palvero");
  EXPECT_EQ(SettingsDirectory(TRegRoot::Machine), "/etc/palvero");
  // A relative XDG_CONFIG_HOME is invalid and falls back to ~/.config.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  // The ~/.config fallback is only checked when HOME is set and not empty.
  if (home && *home) {
    EXPECT_EQ(SettingsDirectory(TRegRoot::User), std::string(home) + "/.config/palvero");
  }
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// After a password is written, the file must be mode 0600 and its folder 0700. Masking with 07777
// keeps the setuid, setgid and sticky bits, so any of those set would also fail.
TEST_F(SettingsTest, FileIsOwnerOnlyAndReplacedAtomically) {
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "RemoteAccessPassword", "secret"));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 1));
  struct stat info {};
  ASSERT_EQ(stat(FileOf(TRegRoot::User).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(FileOf(TRegRoot::User).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Only the settings file and its lock file are left: no temporary files.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FileOf(TRegRoot::User).parent_path()))
    names.push_back(entry.path().filename().string());
  // Sorted because directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.lock", "settings.xml"}));

  // A file made readable by hand is narrowed again by the next write.
  fs::permissions(FileOf(TRegRoot::User), fs::perms::others_read, fs::perm_options::add);
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 2));
  ASSERT_EQ(stat(FileOf(TRegRoot::User).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The written file starts with the XML declaration, stores the key path without its leading
// backslash and writes each value as a self-closing String or Integer element.
TEST_F(SettingsTest, WrittenFileIsReadableXml) {
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kKey, "JobFolder", "/srv/jobs"));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 9736));
  const std::string file = ReadFile(FileOf(TRegRoot::User));
  // rfind with start position 0 can match only at the beginning, so this checks a prefix.
  EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << file;
  EXPECT_NE(file.find("<Key Path=\"SOFTWARE\\Palvero\\Server\">"), std::string::npos) << file;
  EXPECT_NE(file.find("<String Name=\"JobFolder\" Value=\"/srv/jobs\" />"), std::string::npos) << file;
  EXPECT_NE(file.find("<Integer Name=\"ServerPort\" Value=\"9736\" />"), std::string::npos) << file;
}

// The hand-edited file uses a key path with a leading and a trailing backslash, an XML comment,
// and a raw newline and tab inside an attribute.
TEST_F(SettingsTest, HandEditedValuesAreReadLeniently) {
  WriteFile("home/user/settings.xml",
            "<Settings>\n"
            "  <!-- edited by hand -->\n"
            "  <Key Path=\"\\SOFTWARE\\Palvero\\Server\\\">\n"
            "    <Integer Name=\"Big\" Value=\"4294967295\"/>\n"
            "    <Integer Name=\"TooBig\" Value=\"4294967296\"/>\n"
            "    <Integer Name=\"Junk\" Value=\"12a\"/>\n"
            "    <Integer Name=\"NoData\"/>\n"
            "    <String Name=\"Lines\" Value=\"a\n\tb\"/>\n"
            "  </Key>\n"
            "</Settings>\n");
  // 4294967295 fits in 32 unsigned bits and reads back as -1, while 4294967296 does not fit and
  // gives the default. "12a" has trailing junk and a missing Value gives nothing, so both read as
  // the default. Big is nonzero, so it reads as true, and the newline and tab in Lines are kept as
  // written.
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Big", 0), -1) << "a 32-bit value keeps its bit pattern";
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "TooBig", 5), 5);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "Junk", 5), 5);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "NoData", 5), 5);
  EXPECT_TRUE(RegReadBool(TRegRoot::User, kKey, "Big", false));
  EXPECT_EQ(RegReadText(TRegRoot::User, kKey, "Lines", ""), "a\n\tb");
}

// The setup adds a subkey, a neighbour ConnectionsOld whose name starts the same way, and the
// parent key, so the deletes below can be checked against each of them.
TEST_F(SettingsTest, DeleteValueAndKey) {
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections", "Count", 2));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections", "Host1", "a"));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections\\Sub", "X", "b"));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\ConnectionsOld", "Count", 3));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, "\\SOFTWARE\\Palvero", "FontSize", 8));

  // A value is deleted whatever its letter case, and the sibling Count stays. Deleting a value
  // that is already gone, or one in a key that does not exist, returns false.
  EXPECT_TRUE(RegDeleteValue(TRegRoot::User, "\\software\\palvero\\connections", "HOST1"));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections", "Host1"));
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections", "Count", 0), 2);
  EXPECT_FALSE(RegDeleteValue(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections", "Host1"));
  EXPECT_FALSE(RegDeleteValue(TRegRoot::User, "\\SOFTWARE\\Nothing", "Host1"));

  EXPECT_TRUE(RegKeyExists(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections"));
  // Deleting a key also removes its subkeys, but leaves neighbours, the parent and further
  // ancestors in place.
  EXPECT_TRUE(RegDeleteKey(TRegRoot::User, "\\SOFTWARE\\PALVERO\\Connections"));
  EXPECT_FALSE(RegKeyExists(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections"));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections\\Sub", "X"))
      << "subkeys go too";
  // Neighbours whose names only start alike, and the parent, stay.
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero\\ConnectionsOld", "Count", 0), 3);
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero", "FontSize", 0), 8);
  EXPECT_TRUE(RegKeyExists(TRegRoot::User, "\\SOFTWARE"));

  // A second delete of the same key returns false, and the root "\" is refused. In the machine
  // root, which has no folder yet, the delete returns false and creates nothing.
  EXPECT_FALSE(RegDeleteKey(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections"));
  EXPECT_FALSE(RegDeleteKey(TRegRoot::User, "\\")) << "the root itself cannot be deleted";
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero", "FontSize", 0), 8);
  // Deleting in a root that has no directory creates nothing.
  EXPECT_FALSE(RegDeleteKey(TRegRoot::Machine, kKey));
  EXPECT_FALSE(fs::exists(Home() / "machine"));
}

// RegReplaceKey swaps a key's whole content, subkeys included, for the listed name and value
// pairs, each holding an integer or a text.
TEST_F(SettingsTest, ReplaceKeyWritesExactlyTheNewValues) {
  const std::string_view connections = "\\SOFTWARE\\Palvero\\Connections";
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, connections, "Count", 3));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, connections, "Server3", "old"));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections\\Sub", "X", "b"));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, "\\SOFTWARE\\Palvero", "FontSize", 8));

  ASSERT_TRUE(RegReplaceKey(TRegRoot::User, "\\software\\palvero\\connections",
                            {{"Count", 1}, {"Server1", std::string("Local Jobs")}, {"Port1", 9736}}));
  EXPECT_EQ(RegReadInt(TRegRoot::User, connections, "Count", 0), 1);
  EXPECT_EQ(RegReadText(TRegRoot::User, connections, "Server1", ""), "Local Jobs");
  EXPECT_EQ(RegReadInt(TRegRoot::User, connections, "Port1", 0), 9736);
  EXPECT_FALSE(RegValueExists(TRegRoot::User, connections, "Server3")) << "values not given are gone";
  EXPECT_FALSE(RegValueExists(TRegRoot::User, "\\SOFTWARE\\Palvero\\Connections\\Sub", "X"));
  EXPECT_EQ(RegReadInt(TRegRoot::User, "\\SOFTWARE\\Palvero", "FontSize", 0), 8) << "the parent stays";

  // Writing several values keeps the others.
  ASSERT_TRUE(
      RegWriteValues(TRegRoot::User, connections, {{"Port1", std::string("text now")}, {"Count", 2}}));
  EXPECT_EQ(RegReadText(TRegRoot::User, connections, "Port1", ""), "text now");
  EXPECT_EQ(RegReadInt(TRegRoot::User, connections, "Count", 0), 2);
  EXPECT_EQ(RegReadText(TRegRoot::User, connections, "Server1", ""), "Local Jobs");

  // An empty list leaves the key empty, but present.
  ASSERT_TRUE(RegReplaceKey(TRegRoot::User, connections, {}));
  EXPECT_FALSE(RegValueExists(TRegRoot::User, connections, "Count"));
  EXPECT_FALSE(RegReplaceKey(TRegRoot::User, "\\", {{"Count", 1}})) << "not the root itself";
}

TEST_F(SettingsTest, FailedReplaceLeavesTheOldKey) {
  const std::string_view connections = "\\SOFTWARE\\Palvero\\Connections";
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, connections, "Count", 1));
  ASSERT_TRUE(RegWriteText(TRegRoot::User, connections, "Server1", "Local Jobs"));
  const std::string before = ReadFile(FileOf(TRegRoot::User));

  // A file-size limit below the new file's size makes the write fail for
  // real (also for root, whom permissions do not stop).
  std::vector<TRegValue> many = {{"Count", 50}};
  for (int i = 1; i <= 50; ++i) many.push_back({"Server" + std::to_string(i), std::string(100, 'x')});
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring the
  // signal makes the write return an error instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // The limit is set 64 bytes above the current file, so the new content cannot be written in
  // full.
  limited.rlim_cur = before.size() + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool replaced = RegReplaceKey(TRegRoot::User, connections, many);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(ReadFile(FileOf(TRegRoot::User)), before);
  EXPECT_EQ(RegReadText(TRegRoot::User, connections, "Server1", ""), "Local Jobs");
}

// Each corrupt file reads as defaults and is replaced by the next write. In the last case
// ServerPort sits under the wrong root element, and it is still absent after the write, since the
// write does not take values from such a file.
TEST_F(SettingsTest, CorruptFileReadsAsDefaultsAndIsReplacedOnWrite) {
  const std::vector<std::string> corrupt = {
      "",                                                    // empty
      "<Settings><Key Path=\"SOFTWARE\\Palvero\\Server\">",  // truncated
      "\x01\x02\xff\xfe garbage",                            // binary
      "<Other><Key Path=\"SOFTWARE\\Palvero\\Server\"><Integer Name=\"ServerPort\" "
      "Value=\"1\"/></Key></Other>",
  };
  for (const std::string& text : corrupt) {
    WriteFile("home/user/settings.xml", text);
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 9736), 9736) << text;
    EXPECT_FALSE(RegValueExists(TRegRoot::User, kKey, "ServerPort")) << text;
    ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "WakeComputer", 1)) << text;
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "WakeComputer", 0), 1) << text;
    EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 9736), 9736) << text;
  }
}

TEST_F(SettingsTest, UnwritableRootReportsFailureAndReadsDefaults) {
  // The folder is made read and execute only, so no file can be created in it; root passes such
  // checks, hence the skip.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  fs::create_directories(Home() / "user");
  fs::permissions(Home() / "user", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 1));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 9), 9);
}

TEST_F(SettingsTest, RootPathThatIsAFileFailsQuietly) {
  // A file stands where the user root folder should be, so the write fails and the read gives the
  // default.
  WriteFile("home/user", "not a directory");
  EXPECT_FALSE(RegWriteInt(TRegRoot::User, kKey, "ServerPort", 1));
  EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "ServerPort", 9), 9);
}

// Four threads each write 40 value names of their own. A write lost to another thread's
// replacement of the file would read back as -1.
TEST_F(SettingsTest, ConcurrentWritersInOneProcessLoseNoUpdate) {
  constexpr int kThreads = 4, kValues = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i)
        RegWriteInt(TRegRoot::User, kKey, "T" + std::to_string(t) + "V" + std::to_string(i), i);
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(RegReadInt(TRegRoot::User, kKey, "T" + std::to_string(t) + "V" + std::to_string(i), -1), i);
}

TEST_F(SettingsTest, ConcurrentWritersInTwoProcessesLoseNoUpdate) {
  constexpr int kValues = 60;
  // Returns false if any write failed. Because ok is written last in the expression, the loop
  // keeps writing even after a failure.
  auto writeAll = [](const std::string& prefix) {
    bool ok = true;
    for (int i = 0; i < kValues; ++i)
      ok = RegWriteInt(TRegRoot::User, kKey, prefix + std::to_string(i), i) && ok;
    return ok;
  };
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kKey, "Start", 1));  // creates the directory first
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit with a status that tells whether all its writes succeeded,
  // skipping exit handlers and test teardown in the forked copy.
  if (child == 0) _exit(writeAll("Child") ? 0 : 1);
  const bool parentOk = writeAll("Parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parentOk);
  int missing = 0;
  for (int i = 0; i < kValues; ++i) {
    // Each comparison adds 1 when a value is missing or wrong, so missing counts the lost updates
    // from both processes.
    missing += RegReadInt(TRegRoot::User, kKey, "Child" + std::to_string(i), -1) != i;
    missing += RegReadInt(TRegRoot::User, kKey, "Parent" + std::to_string(i), -1) != i;
  }
  EXPECT_EQ(missing, 0);
}

// Each password key is the built-in text unless the machine root holds a non-empty value for it.
// The two built-in texts must differ.
TEST_F(SettingsTest, PasswordKeysFallBackToBuiltInTexts) {
  EXPECT_EQ(RemoteAccessPasswordKey(), kBuiltInRemoteAccessPasswordKey);
  EXPECT_EQ(PasswordKey(), kBuiltInPasswordKey);
  EXPECT_NE(RemoteAccessPasswordKey(), PasswordKey());

  // Only the machine-wide root counts, and an empty value is no key.
  ASSERT_TRUE(RegWriteText(TRegRoot::User, kRegKeyServer, kPasswordKeyValue, "user-key"));
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyServer, kRemoteAccessPasswordKeyValue, ""));
  EXPECT_EQ(PasswordKey(), kBuiltInPasswordKey);
  EXPECT_EQ(RemoteAccessPasswordKey(), kBuiltInRemoteAccessPasswordKey);

  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyServer, kRemoteAccessPasswordKeyValue, "site-remote"));
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyServer, kPasswordKeyValue, "site-mail"));
  EXPECT_EQ(RemoteAccessPasswordKey(), "site-remote");
  EXPECT_EQ(PasswordKey(), "site-mail");
}

}  // namespace
}  // namespace palvero
