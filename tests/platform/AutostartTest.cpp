// The autostart entry in the sandbox: written for program
// paths that hold every character the desktop entry syntax treats
// specially, read back to exactly that path, hidden or foreign entries not
// counted, and removed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Autostart.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

using AutostartTest = test::Sandbox;

TEST(AutostartPathTest, FollowsTheDesktopsConfigFolder) {
  test::ScopedEnv home("PALVERO_HOME", nullptr);
  test::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
  EXPECT_EQ(AutostartFilePath(), "/tmp/cfg/autostart/palvero.desktop");
}

TEST_F(AutostartTest, AnyProgramPathComesBackUnchanged) {
  for (const std::string program :
       {"/usr/bin/palvero", "/opt/my apps/palvero", "/opt/a\"b/palvero", "/opt/$HOME/palvero",
        "/opt/100%/palvero", "/opt/back\\slash/palvero", "/opt/`id`;rm -rf x/palvero", "/opt/it's/palvero"}) {
    std::string error;
    ASSERT_TRUE(WriteAutostartEntry(program, error)) << error;
    EXPECT_TRUE(IsAutostartEnabled(program)) << program;
    const std::string text = ReadFile(Path("home/autostart/palvero.desktop"));
    const size_t exec = text.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << text;
    const std::string value = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
    EXPECT_EQ(ParseDesktopExecValue(value), (std::vector<std::string>{program, "--background"})) << value;
  }
}

TEST_F(AutostartTest, QuotingFollowsTheDesktopEntryRules) {
  // Inside quotes ", `, $ and \ take a backslash and % doubles; then the
  // string escaping doubles every backslash.
  EXPECT_EQ(DesktopExecValue({"/opt/a b/\"q\"/$x/100%/c\\d", "--background"}),
            "\"/opt/a b/\\\\\"q\\\\\"/\\\\$x/100%%/c\\\\\\\\d\" \"--background\"");
}

TEST_F(AutostartTest, HiddenForeignOrMissingEntriesAreNotOurs) {
  EXPECT_FALSE(IsAutostartEnabled("/usr/bin/palvero"));
  std::string error;
  ASSERT_TRUE(WriteAutostartEntry("/usr/bin/palvero", error)) << error;
  EXPECT_FALSE(IsAutostartEnabled("/usr/local/bin/palvero")) << "another program's entry";
  const std::string text = ReadFile(Path("home/autostart/palvero.desktop"));
  WriteFile("home/autostart/palvero.desktop", text + "Hidden=true\n");
  EXPECT_FALSE(IsAutostartEnabled("/usr/bin/palvero"));

  ASSERT_TRUE(RemoveAutostartEntry(error)) << error;
  EXPECT_FALSE(fs::exists(Path("home/autostart/palvero.desktop")));
  EXPECT_TRUE(RemoveAutostartEntry(error)) << "nothing to remove is no error";
}

TEST_F(AutostartTest, AFolderThatCannotBeWrittenIsReported) {
  WriteFile("home/autostart", "a file where the folder belongs");
  std::string error;
  EXPECT_FALSE(WriteAutostartEntry("/usr/bin/palvero", error));
  EXPECT_NE(error.find("palvero.desktop"), std::string::npos) << error;
}

}  // namespace
}  // namespace palvero
