// Server and client settings: defaults of an empty store, round trips, the
// choice of root by "RunAsService", stored passwords (hashes, older
// scrambled values, the e-mail password) and the server options XML that
// travels to clients.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/CommonFunc.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "platform/PasswordHash.h"
#include "platform/SecretKeys.h"
#include "platform/Settings.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

// The machine-wide root; "RunAsService" is read only here.
constexpr TRegRoot kMachine = TRegRoot::Machine;
// The user's own root, read by default and always used for client preferences.
constexpr TRegRoot kUser = TRegRoot::User;

class OptionTest : public test::Sandbox {
 protected:
  std::string Home() const { return Path("home").string(); }
  // Written to the machine-wide root because that is the only place where "RunAsService" counts.
  void SetRunAsService(bool value) {
    ASSERT_TRUE(RegWriteBool(kMachine, kRegKeyServer, "RunAsService", value));
  }
  // The unusual fallbacks tell an absent value apart from any stored one.
  std::string StoredText(TRegRoot root, std::string_view key, std::string_view name) const {
    return RegReadText(root, key, name, "<missing>");
  }
  int StoredInt(TRegRoot root, std::string_view key, std::string_view name) const {
    return RegReadInt(root, key, name, -12345);
  }
};

// Any failure to save is reported at the caller's test and gives "" so the comparison still runs.
std::string Save(const TCloneable& object) {
  auto text = TXmlHandler::SaveObjectToText(object);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// Unlike the saved form this has no line breaks; it is only ever loaded, never compared.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">" + body + "</Palvero>";
}

// ---- Defaults -----------------------------------------------------------------------

TEST_F(OptionTest, AnEmptyStoreGivesTheDefaults) {
  // With nothing stored, settings come from the user root and defaults point into Home().
  EXPECT_FALSE(IsRunAsService());
  EXPECT_EQ(GetRegistryRoot(), kUser);
  EXPECT_EQ(GetJobFolder(), Home() + "/Jobs");
  EXPECT_EQ(GetServerPort(), 9736);
  EXPECT_FALSE(GetAllowRemoteAdmin());
  // With no password stored, nothing verifies, not even the empty text.
  EXPECT_FALSE(VerifyRemoteAccessPassword(""));
  EXPECT_FALSE(VerifyRemoteAccessPassword("anything"));
  // A stored limit of 0 means no limit, which GetEffectiveServerLimit gives as INT_MAX.
  EXPECT_EQ(GetSimultaneousLimit(), 0);
  EXPECT_EQ(GetEffectiveServerLimit(), INT_MAX);
  EXPECT_EQ(GetMaxDeletePercent(), 50);
  EXPECT_EQ(GetStateFolder(), Home() + "/state");
  EXPECT_FALSE(GetWakeComputer());
  EXPECT_FALSE(GetShowServerWindow());

  // Each object read from an empty store shows the same defaults as the free functions.
  TStartOption start;
  start.LoadFromRegistry();
  EXPECT_EQ(start.JobFolder, Home() + "/Jobs");
  EXPECT_EQ(start.ServerPort, 9736);
  EXPECT_EQ(start.ServerMode, smWithAdministrator);
  EXPECT_FALSE(start.AllowRemoteAdmin);
  EXPECT_FALSE(start.HasRemoteAccessPassword());

  TServerOptions server;
  server.LoadFromRegistry();
  EXPECT_EQ(server.Performance().SimultaneousLimit, 0);
  EXPECT_FALSE(server.Performance().WakeComputer);
  EXPECT_EQ(server.MailReporting().Server, "");
  EXPECT_EQ(server.MailReporting().Port, 25);
  EXPECT_FALSE(server.MailReporting().Authenticate);

  TClientOption client;
  client.LoadFromRegistry();
  EXPECT_EQ(client.ToolbarText, 1);
  EXPECT_TRUE(client.MinimizeToTray && client.MinimizeOnClose && client.WarnForRunningOnExit &&
              client.PromptToCreateFolder);
  EXPECT_EQ(client.FontName, "Tahoma");
  EXPECT_EQ(client.FontSize, 8);
  EXPECT_EQ(client.LogViewerType, 0);
  EXPECT_EQ(client.LogViewer, "");
}

TEST_F(OptionTest, TheJobFolderDefaultsToJobsInTheDataDirectory) {
  // With the home directory set, both modes share one default.
  EXPECT_EQ(DefaultJobFolder(false), Home() + "/Jobs");
  EXPECT_EQ(DefaultJobFolder(true), Home() + "/Jobs");
  // A blank stored folder would put the job tree wherever the server runs.
  ASSERT_TRUE(RegWriteText(kUser, kRegKeyServer, "JobFolder", "  "));
  EXPECT_EQ(GetJobFolder(), Home() + "/Jobs");
  // A real stored folder is taken as written.
  ASSERT_TRUE(RegWriteText(kUser, kRegKeyServer, "JobFolder", "/srv/jobs"));
  EXPECT_EQ(GetJobFolder(), "/srv/jobs");
}

// ---- Start options and the root rule -------------------------------------------------

TEST_F(OptionTest, StartOptionsRoundTripInEveryServerMode) {
  struct Case {
    int mode;
    bool runAsService;
  } cases[] = {{smWithAdministrator, false}, {smService, true}, {smDontRun, false}};
  // Each mode is saved and read back both through an object and through the free functions. Only
  // smService turns on RunAsService.
  for (const Case& c : cases) {
    TStartOption written;
    written.JobFolder = "/data/jobs " + std::to_string(c.mode);
    written.ServerPort = 9800 + c.mode;
    written.ServerMode = c.mode;
    written.AllowRemoteAdmin = true;
    written.SaveToRegistry();

    EXPECT_EQ(IsRunAsService(), c.runAsService) << c.mode;
    TStartOption read;
    read.LoadFromRegistry();
    EXPECT_EQ(read.ServerMode, c.mode);
    EXPECT_EQ(read.JobFolder, written.JobFolder);
    EXPECT_EQ(read.ServerPort, written.ServerPort);
    EXPECT_TRUE(read.AllowRemoteAdmin);
    EXPECT_EQ(GetJobFolder(), written.JobFolder);
    EXPECT_EQ(GetServerPort(), written.ServerPort);
    EXPECT_TRUE(GetAllowRemoteAdmin());
  }
}

// Service mode writes the start options to both roots. Other modes write only the user root and
// set RunAsService to 0, leaving the machine-wide port at 9001.
TEST_F(OptionTest, ServiceModeWritesBothRootsAndOtherModesOnlyTheUsers) {
  TStartOption service;
  service.ServerMode = smService;
  service.ServerPort = 9001;
  service.SaveToRegistry();
  EXPECT_EQ(StoredInt(kMachine, kRegKeyServer, "ServerPort"), 9001);
  EXPECT_EQ(StoredInt(kUser, kRegKeyServer, "ServerPort"), 9001);
  EXPECT_EQ(StoredInt(kMachine, kRegKeyServer, "RunAsService"), 1);

  TStartOption standalone;
  standalone.ServerMode = smWithAdministrator;
  standalone.ServerPort = 9002;
  standalone.SaveToRegistry();
  EXPECT_EQ(StoredInt(kMachine, kRegKeyServer, "RunAsService"), 0);
  EXPECT_EQ(StoredInt(kUser, kRegKeyServer, "ServerPort"), 9002);
  EXPECT_EQ(StoredInt(kMachine, kRegKeyServer, "ServerPort"), 9001);  // left alone
}

TEST_F(OptionTest, FailedWritesAreReportedWithTheFileAndTheReason) {
  // A folder where the machine-wide settings file belongs: that root can
  // be neither read nor written.
  std::filesystem::create_directories(SettingsFilePath(kMachine));
  // A directory in place of the file cannot be read, while a missing file reads as the defaults.
  EXPECT_FALSE(CanReadSettings(kMachine));
  EXPECT_TRUE(CanReadSettings(kUser)) << "a missing file reads as the defaults";

  TStartOption standalone;
  standalone.ServerPort = 9100;
  EXPECT_TRUE(standalone.SaveToRegistry()) << "the machine-wide root is not touched";
  EXPECT_EQ(LastSettingsWriteError(), "");
  TStartOption service;
  service.ServerMode = smService;
  // Service mode must also write the machine-wide root, so the save fails. The error names that
  // file, followed by ": " and the reason.
  EXPECT_FALSE(service.SaveToRegistry());
  EXPECT_NE(LastSettingsWriteError().find(SettingsFilePath(kMachine) + ": "), std::string::npos)
      << LastSettingsWriteError();
  EXPECT_EQ(StoredInt(kUser, kRegKeyServer, "ServerPort"), 9100) << "nothing else was written";

  // Now the user's file is a directory too, so client and server options both fail to save, and
  // the error names the user's file.
  std::filesystem::remove(SettingsFilePath(kUser));
  std::filesystem::create_directories(SettingsFilePath(kUser));
  EXPECT_FALSE(TClientOption().SaveToRegistry());
  EXPECT_FALSE(TServerOptions().SaveToRegistry());
  EXPECT_NE(LastSettingsWriteError().find(SettingsFilePath(kUser)), std::string::npos);
}

// Service mode is stored in the user root, but it is read back only while the machine-wide
// RunAsService is set; otherwise it reads as smWithAdministrator.
TEST_F(OptionTest, ServiceModeHoldsOnlyWhileRunAsServiceIsSet) {
  TStartOption written;
  written.ServerMode = smService;
  written.SaveToRegistry();
  SetRunAsService(false);
  TStartOption read;
  read.LoadFromRegistry();
  // The user's stored 1 alone does not make a service.
  EXPECT_EQ(StoredInt(kUser, kRegKeyServer, "ServerMode"), smService);
  EXPECT_EQ(read.ServerMode, smWithAdministrator);
}

// A stored share outside 0..100 reads as the nearest end: a large one is
// no limit, a negative one allows no deletion at all.
TEST_F(OptionTest, MaxDeletePercentIsHeldToAShare) {
  // Worked through the cases: -5 reads as 0, and 250 reads as 100.
  for (const auto& [stored, read] : {std::pair{30, 30}, {100, 100}, {-5, 0}, {250, 100}}) {
    ASSERT_TRUE(RegWriteInt(kUser, kRegKeyPerformance, "MaxDeletePercent", stored));
    EXPECT_EQ(GetMaxDeletePercent(), read) << stored;
  }
}

TEST_F(OptionTest, RunAsServiceChoosesTheRootOfEveryServerSetting) {
  // Different values under the two roots show which one is read.
  ASSERT_TRUE(RegWriteInt(kMachine, kRegKeyServer, "ServerPort", 1111));
  ASSERT_TRUE(RegWriteInt(kUser, kRegKeyServer, "ServerPort", 2222));
  ASSERT_TRUE(RegWriteText(kMachine, kRegKeyServer, "JobFolder", "/machine/jobs"));
  ASSERT_TRUE(RegWriteText(kUser, kRegKeyServer, "JobFolder", "/user/jobs"));
  ASSERT_TRUE(RegWriteBool(kMachine, kRegKeyServer, "ShowServerWindow", true));
  ASSERT_TRUE(RegWriteInt(kMachine, kRegKeyPerformance, "SimultaneousLimit", 3));
  ASSERT_TRUE(RegWriteInt(kUser, kRegKeyPerformance, "SimultaneousLimit", 4));
  ASSERT_TRUE(RegWriteText(kMachine, kRegKeyMailReporting, "Server", "smtp.machine"));
  ASSERT_TRUE(RegWriteText(kUser, kRegKeyMailReporting, "Server", "smtp.user"));
  // "RunAsService" counts only under the machine-wide root.
  ASSERT_TRUE(RegWriteBool(kUser, kRegKeyServer, "RunAsService", true));

  // With RunAsService off, every server setting comes from the user root; with it on, every one
  // comes from the machine-wide root. A nonzero limit is also the effective one.
  struct Case {
    bool runAsService;
    int port;
    const char* folder;
    bool showWindow;
    int limit;
    const char* mailServer;
  } cases[] = {{false, 2222, "/user/jobs", false, 4, "smtp.user"},
               {true, 1111, "/machine/jobs", true, 3, "smtp.machine"}};
  for (const Case& c : cases) {
    SetRunAsService(c.runAsService);
    EXPECT_EQ(IsRunAsService(), c.runAsService);
    EXPECT_EQ(GetRegistryRoot(), c.runAsService ? kMachine : kUser);
    EXPECT_EQ(GetServerPort(), c.port);
    EXPECT_EQ(GetJobFolder(), c.folder);
    EXPECT_EQ(GetShowServerWindow(), c.showWindow);
    EXPECT_EQ(GetSimultaneousLimit(), c.limit);
    EXPECT_EQ(GetEffectiveServerLimit(), c.limit);
    TServerOptions options;
    options.LoadFromRegistry();
    EXPECT_EQ(options.Performance().SimultaneousLimit, c.limit);
    EXPECT_EQ(options.MailReporting().Server, c.mailServer);
    TStartOption start;
    start.LoadFromRegistry();
    EXPECT_EQ(start.ServerPort, c.port);
  }
}

TEST_F(OptionTest, ServiceDataGoesUnderTheServiceDataDirectoryWithoutASandboxHome) {
  // PALVERO_HOME is restored by the fixture; without it the service keeps
  // its jobs machine-wide while a user's server keeps them in the user's
  // data directory.
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied, because setenv may change the storage that getenv pointed into.
  const std::string oldXdg = old ? old : "";
  unsetenv("PALVERO_HOME");
  setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
  // The service default is a fixed machine-wide path, while a user's default follows
  // XDG_DATA_HOME.
  EXPECT_EQ(DefaultJobFolder(true), "/var/lib/palvero/Jobs");
  EXPECT_EQ(DefaultJobFolder(false), Path("xdg").string() + "/palvero/Jobs");
  if (old)
    setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// ---- The remote access password --------------------------------------------------------

TEST_F(OptionTest, RemoteAccessPasswordIsStoredAsAFreshHashAtEveryChange) {
  // The plain password never reaches the store; only its hash does.
  TStartOption start;
  start.SetRemoteAccessPassword("open sesame");
  const std::string firstHash = start.RemoteAccessPasswordHash();
  start.SaveToRegistry();
  const std::string stored = StoredText(kUser, kRegKeyServer, "RemoteAccessPassword");
  EXPECT_EQ(stored, firstHash);
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_EQ(stored.find("open sesame"), std::string::npos);

  // Setting the same password again gives a different hash, so every change rewrites the stored
  // value.
  start.SetRemoteAccessPassword("open sesame");
  EXPECT_NE(start.RemoteAccessPasswordHash(), firstHash);
  start.SaveToRegistry();
  EXPECT_NE(StoredText(kUser, kRegKeyServer, "RemoteAccessPassword"), firstHash);
  // The settings file is readable by its owner only.
  struct stat info {};
  ASSERT_EQ(stat(SettingsFilePath(kUser).c_str(), &info), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Matching is exact and case-sensitive, whether checked from the store, from the object that set
// the password, or from one that loaded it.
TEST_F(OptionTest, VerifyingTheRemoteAccessPassword) {
  TStartOption start;
  start.SetRemoteAccessPassword("Geheim!");
  start.SaveToRegistry();
  TStartOption loaded;
  loaded.LoadFromRegistry();
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"Geheim!", true}, {"geheim!", false}, {"Geheim", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyRemoteAccessPassword(c.text), c.expected) << c.text;
    EXPECT_EQ(start.VerifyRemoteAccessPassword(c.text), c.expected) << c.text;
    EXPECT_EQ(loaded.VerifyRemoteAccessPassword(c.text), c.expected) << c.text;
  }
}

TEST_F(OptionTest, AnEmptyRemoteAccessPasswordRemovesItAndNeverMatches) {
  TStartOption start;
  start.SetRemoteAccessPassword("before");
  start.SaveToRegistry();
  // An empty password clears the stored value, and afterwards no text verifies, the empty one
  // included.
  start.SetRemoteAccessPassword("");
  EXPECT_FALSE(start.HasRemoteAccessPassword());
  start.SaveToRegistry();
  EXPECT_EQ(StoredText(kUser, kRegKeyServer, "RemoteAccessPassword"), "");
  EXPECT_FALSE(VerifyRemoteAccessPassword("before"));
  EXPECT_FALSE(VerifyRemoteAccessPassword(""));
  EXPECT_FALSE(start.VerifyRemoteAccessPassword(""));
}

TEST_F(OptionTest, AScrambledPasswordOfAnOlderInstallationIsAcceptedAndUpgraded) {
  // An older stored value was scrambled with RemoteAccessPasswordKey rather than hashed. It is
  // still accepted for the plain password, while the scrambled text itself is refused.
  const std::string scrambled = ScrambleText(RemoteAccessPasswordKey(), "legacy pass");
  ASSERT_TRUE(RegWriteText(kUser, kRegKeyServer, "RemoteAccessPassword", scrambled));
  EXPECT_TRUE(VerifyRemoteAccessPassword("legacy pass"));
  EXPECT_FALSE(VerifyRemoteAccessPassword("legacy"));
  EXPECT_FALSE(VerifyRemoteAccessPassword(scrambled));
  // Reading alone changes nothing in the store...
  TStartOption start;
  start.LoadFromRegistry();
  EXPECT_TRUE(start.VerifyRemoteAccessPassword("legacy pass"));
  EXPECT_EQ(StoredText(kUser, kRegKeyServer, "RemoteAccessPassword"), scrambled);
  // ...the next write replaces the scrambled value by a hash.
  start.SaveToRegistry();
  const std::string stored = StoredText(kUser, kRegKeyServer, "RemoteAccessPassword");
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(VerifyRemoteAccessPassword("legacy pass"));
  EXPECT_FALSE(VerifyRemoteAccessPassword("legacy"));
}

// ---- Performance and e-mail settings in the store ------------------------------------------

TEST_F(OptionTest, ServerOptionsRoundTripThroughTheStoreWithAScrambledMailPassword) {
  // Runs once per mode, with a different limit in each, so a value read from the wrong root would
  // show. Both objects are compared through their XML text.
  for (bool service : {false, true}) {
    SetRunAsService(service);
    TServerOptions written;
    written.Performance().SimultaneousLimit = service ? 7 : 5;
    written.Performance().WakeComputer = true;
    written.MailReporting().Server = "smtp.example.org";
    written.MailReporting().Port = 587;
    written.MailReporting().Authenticate = true;
    written.MailReporting().UserName = "reports";
    written.MailReporting().Password = "mäil-pw";
    written.SaveToRegistry();

    TServerOptions read;
    read.LoadFromRegistry();
    EXPECT_EQ(Save(read), Save(written)) << service;
    EXPECT_EQ(GetSimultaneousLimit(), written.Performance().SimultaneousLimit);
    EXPECT_TRUE(GetWakeComputer());

    // The mail password has to be handed to the mail server, so it is
    // scrambled rather than hashed.
    for (TRegRoot root : {kUser, kMachine}) {
      // The machine-wide root is written only in service mode.
      if (root == kMachine && !service) continue;
      // The stored mail password is scrambled with PasswordKey, a different key from the one used
      // for the remote access password.
      EXPECT_EQ(StoredText(root, kRegKeyMailReporting, "Password"), ScrambleText(PasswordKey(), "mäil-pw"));
      EXPECT_EQ(StoredInt(root, kRegKeyPerformance, "SimultaneousLimit"),
                written.Performance().SimultaneousLimit);
      EXPECT_EQ(StoredInt(root, kRegKeyMailReporting, "Authenticate"), 1);
    }
  }
}

// ---- The XML form -----------------------------------------------------------------------

TEST_F(OptionTest, ServerOptionsXmlHasItsExactForm) {
  // Without authentication EMailReporting closes itself. The limit is an element, and WakeComputer
  // is stored as 1.
  TServerOptions options;
  options.Performance().SimultaneousLimit = 3;
  options.Performance().WakeComputer = true;
  options.MailReporting().Server = "mail.local";
  options.MailReporting().Port = 2525;
  EXPECT_EQ(Save(options),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Palvero Version=\"3.0\">\n"
            "\t<Options>\n"
            "\t\t<Performance>\n"
            "\t\t\t<SimultaneousLimit>3</SimultaneousLimit>\n"
            "\t\t\t<WakeComputer>1</WakeComputer>\n"
            "\t\t</Performance>\n"
            "\t\t<EMailReporting Server=\"mail.local\" Port=\"2525\" />\n"
            "\t</Options>\n"
            "</Palvero>\n");

  // With authentication, an Authenticate child carries the user name and the password. The
  // password appears in the XML with "&" and "<" escaped and ">" left as it is.
  options.MailReporting().Authenticate = true;
  options.MailReporting().UserName = "me";
  options.MailReporting().Password = "pw & <more>";
  EXPECT_EQ(Save(options),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Palvero Version=\"3.0\">\n"
            "\t<Options>\n"
            "\t\t<Performance>\n"
            "\t\t\t<SimultaneousLimit>3</SimultaneousLimit>\n"
            "\t\t\t<WakeComputer>1</WakeComputer>\n"
            "\t\t</Performance>\n"
            "\t\t<EMailReporting Server=\"mail.local\" Port=\"2525\">\n"
            "\t\t\t<Authenticate UserName=\"me\" Password=\"pw &amp; &lt;more>\" />\n"
            "\t\t</EMailReporting>\n"
            "\t</Options>\n"
            "</Palvero>\n");

  // Loading undoes the escaping, so the password comes back as it was set.
  TServerOptions read;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(read, Save(options)));
  EXPECT_EQ(Save(read), Save(options));
  EXPECT_EQ(read.MailReporting().Password, "pw & <more>");
}

TEST_F(OptionTest, ReadingServerOptionsXmlStartsFromDefaults) {
  struct Case {
    const char* body;
    int limit;
    bool wake;
    std::string server;
    int port;
    bool authenticate;
    std::string userName;
  } cases[] = {
      {"<Options />", 0, false, "", 25, false, ""},
      {"<Options><Performance><SimultaneousLimit>2</SimultaneousLimit></Performance></Options>", 2, false, "",
       25, false, ""},
      {"<Options><Performance><SimultaneousLimit>x</SimultaneousLimit><WakeComputer>True</WakeComputer>"
       "</Performance></Options>",
       0, true, "", 25, false, ""},
      {"<Options><EMailReporting Server=\"s\" /></Options>", 0, false, "s", 25, false, ""},
      {"<Options><EMailReporting Port=\"26\"><Authenticate UserName=\"u\" /></EMailReporting></Options>", 0,
       false, "", 26, true, "u"},
  };
  // Each case loads into an object that already holds other values. Whatever the XML leaves out
  // must read as the default, not as the old value.
  for (const Case& c : cases) {
    // A filled object: reading must not keep any of this.
    TServerOptions options;
    options.Performance().SimultaneousLimit = 9;
    options.Performance().WakeComputer = true;
    options.MailReporting().Server = "old";
    options.MailReporting().Authenticate = true;
    options.MailReporting().UserName = "old";
    // A limit that is not a number reads as 0, and "True" reads as true. An Authenticate element
    // alone turns authentication on.
    ASSERT_TRUE(TXmlHandler::LoadObjectFromText(options, Doc(c.body)));
    EXPECT_EQ(options.Performance().SimultaneousLimit, c.limit) << c.body;
    EXPECT_EQ(options.Performance().WakeComputer, c.wake) << c.body;
    EXPECT_EQ(options.MailReporting().Server, c.server) << c.body;
    EXPECT_EQ(options.MailReporting().Port, c.port) << c.body;
    EXPECT_EQ(options.MailReporting().Authenticate, c.authenticate) << c.body;
    EXPECT_EQ(options.MailReporting().UserName, c.userName) << c.body;
  }
}

// BlankMailPassword empties only the copy that is sent. The options XML never carries the remote
// access password's hash.
TEST_F(OptionTest, ServerOptionsSentToAClientCarryNoStoredSecret) {
  TStartOption start;
  start.SetRemoteAccessPassword("admin-pw");
  start.SaveToRegistry();
  TServerOptions stored;
  stored.MailReporting().Authenticate = true;
  stored.MailReporting().UserName = "u";
  stored.MailReporting().Password = "mail-pw";
  stored.SaveToRegistry();

  // What the server answers to GetOptions.
  TServerOptions sent;
  sent.LoadFromRegistry();
  sent.BlankMailPassword();
  const std::string xml = Save(sent);
  EXPECT_NE(xml.find("<Authenticate UserName=\"u\" Password=\"\" />"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("mail-pw"), std::string::npos);
  EXPECT_EQ(xml.find(start.RemoteAccessPasswordHash()), std::string::npos);
  EXPECT_EQ(xml.find("$y$"), std::string::npos);
  EXPECT_EQ(stored.MailReporting().Password, "mail-pw");  // only the copy was blanked
}

// KeepMailPasswordFrom takes over the stored password only when both sides authenticate and the
// incoming password is empty. Otherwise the incoming value stays, whether it is new or empty.
TEST_F(OptionTest, AnIncomingBlankMailPasswordKeepsTheStoredOne) {
  struct Case {
    bool incomingAuthenticate;
    std::string incomingPassword;
    bool storedAuthenticate;
    std::string expected;
  } cases[] = {
      {true, "", true, "stored-pw"},     // the client left the blank as it came
      {true, "new-pw", true, "new-pw"},  // the user typed a new one
      {false, "", true, ""},             // authentication switched off
      {true, "", false, ""},             // nothing stored to keep
  };
  for (const Case& c : cases) {
    TServerOptions stored;
    stored.MailReporting().Authenticate = c.storedAuthenticate;
    stored.MailReporting().Password = "stored-pw";
    TServerOptions incoming;
    incoming.MailReporting().Authenticate = c.incomingAuthenticate;
    incoming.MailReporting().Password = c.incomingPassword;
    incoming.KeepMailPasswordFrom(stored);
    EXPECT_EQ(incoming.MailReporting().Password, c.expected)
        << c.incomingAuthenticate << " '" << c.incomingPassword << "' " << c.storedAuthenticate;
  }
}

// Clone copies the nested performance and e-mail settings, so changes to the copy leave the
// original alone. A cloned start option keeps the hash and still verifies.
TEST_F(OptionTest, CopiesAreDeep) {
  TServerOptions original;
  original.MailReporting().Server = "a";
  original.Performance().SimultaneousLimit = 4;
  std::unique_ptr<TServerOptions> copy = Clone(&original);
  copy->MailReporting().Server = "b";
  copy->Performance().SimultaneousLimit = 5;
  EXPECT_EQ(original.MailReporting().Server, "a");
  EXPECT_EQ(original.Performance().SimultaneousLimit, 4);

  TStartOption start;
  start.SetRemoteAccessPassword("pw");
  std::unique_ptr<TStartOption> startCopy = Clone(&start);
  EXPECT_TRUE(startCopy->VerifyRemoteAccessPassword("pw"));
}

// ---- Client preferences -------------------------------------------------------------------

TEST_F(OptionTest, ClientOptionsRoundTripUnderTheUsersRootAlone) {
  // Client preferences live under the user root alone, whatever RunAsService says.
  SetRunAsService(true);  // does not move the client's preferences
  TClientOption written;
  written.ToolbarText = ttSelectiveText;
  written.MinimizeToTray = false;
  written.MinimizeOnClose = false;
  written.WarnForRunningOnExit = false;
  written.PromptToCreateFolder = false;
  written.FontName = "DejaVu Sans";
  written.FontSize = 11;
  written.LogViewerType = lvSpecified;
  written.LogViewer = "/usr/bin/less";
  written.SaveToRegistry();
  EXPECT_FALSE(RegValueExists(kMachine, kRegKeyPalvero, "FontName"));
  EXPECT_EQ(StoredText(kUser, kRegKeyPalvero, "FontName"), "DejaVu Sans");

  TClientOption read;
  read.LoadFromRegistry();
  EXPECT_EQ(read.ToolbarText, ttSelectiveText);
  EXPECT_FALSE(read.MinimizeToTray || read.MinimizeOnClose || read.WarnForRunningOnExit ||
               read.PromptToCreateFolder);
  EXPECT_EQ(read.FontName, "DejaVu Sans");
  EXPECT_EQ(read.FontSize, 11);
  EXPECT_EQ(read.LogViewerType, lvSpecified);
  EXPECT_EQ(read.LogViewer, "/usr/bin/less");
}

// Loading changes only the values the store holds; others keep what the object had. Any nonzero
// number reads as true.
TEST_F(OptionTest, MissingClientValuesKeepTheCurrentOnes) {
  ASSERT_TRUE(RegWriteInt(kUser, kRegKeyPalvero, "FontSize", 12));
  ASSERT_TRUE(RegWriteInt(kUser, kRegKeyPalvero, "MinimizeToTray", 7));  // any nonzero is true
  TClientOption options;
  options.FontName = "Current";
  options.MinimizeToTray = false;
  options.LoadFromRegistry();
  EXPECT_EQ(options.FontSize, 12);
  EXPECT_EQ(options.FontName, "Current");
  EXPECT_TRUE(options.MinimizeToTray);
}

}  // namespace
}  // namespace palvero
