// Password hashes (fresh salt per hash, verification, what counts as a
// hash) and the server's data directory under the different environments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DataDirectory.h"
#include "platform/PasswordHash.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using namespace std::string_literals;

TEST(PasswordHashTest, EveryHashOfTheSameTextHasItsOwnSaltAndVerifies) {
  const std::string first = HashPassword("s3cret");
  const std::string second = HashPassword("s3cret");
  EXPECT_EQ(first.rfind("$y$", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("s3cret"), std::string::npos);
  EXPECT_TRUE(IsPasswordHash(first));
  EXPECT_TRUE(VerifyPassword("s3cret", first));
  EXPECT_TRUE(VerifyPassword("s3cret", second));
}

TEST(PasswordHashTest, VerifyAcceptsOnlyTheExactText) {
  const std::string hash = HashPassword("Pässwort 1");
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {
      {"Pässwort 1", true},      {"pässwort 1", false},  // letter case counts
      {"Pässwort 1 ", false},                            // so does a trailing blank
      {"Pässwort", false},       {"", false},
      {"Pässwort 1\0x"s, false},  // a NUL would cut the text short in crypt
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyPassword(c.text, hash), c.expected) << c.text;
}

TEST(PasswordHashTest, EmptyOrForeignStoredValuesNeverMatch) {
  EXPECT_FALSE(VerifyPassword("x", ""));
  EXPECT_FALSE(VerifyPassword("x", "x"));  // a stored plain text is not a hash
  // A hash of the empty text, as a hand-edited settings file might hold,
  // still does not let an empty password in.
  EXPECT_FALSE(VerifyPassword("", HashPassword("")));
  EXPECT_EQ(HashPassword("a\0b"s), "");
}

TEST(PasswordHashTest, OnlyCryptFormsOfKnownMethodsAreHashes) {
  const std::string good = HashPassword("abc");
  struct Case {
    std::string stored;
    bool expected;
  } cases[] = {
      {good, true},
      {"", false},
      {"plain", false},
      {"ab", false},  // the traditional DES form is not accepted
      {"$", false},
      {"$zz$abc$def", false},  // unknown method
      {"$\x0F\x12"
       "abc",
       false},  // a scrambled password of an older set-up
  };
  for (const Case& c : cases) EXPECT_EQ(IsPasswordHash(c.stored), c.expected) << c.stored;
}

TEST(PasswordHashTest, ConstantTimeEqualComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "xbc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEqual("a\0c"s, "a\0d"s));
}

// Sets or unsets environment variables for one test and puts the old
// values back.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  void Remember(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DataDirectoryTest : public test::Sandbox {};

TEST_F(DataDirectoryTest, FollowsTheEnvironment) {
  const std::string home = Path("home").string();
  const std::string user = Path("user").string();
  struct Case {
    const char* palveroHome;
    const char* xdgDataHome;
    bool asService;
    std::string expected;
  } cases[] = {
      {home.c_str(), "/xdg", false, home},
      {home.c_str(), "/xdg", true, home},
      {nullptr, "/xdg", false, "/xdg/palvero"},
      {nullptr, "/xdg", true, "/var/lib/palvero"},
      {nullptr, nullptr, false, user + "/.local/share/palvero"},
      {nullptr, "relative/xdg", false, user + "/.local/share/palvero"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.Set("PALVERO_HOME", c.palveroHome);
    env.Set("XDG_DATA_HOME", c.xdgDataHome);
    env.Set("HOME", user.c_str());
    EXPECT_EQ(DataDirectory(c.asService), c.expected)
        << (c.palveroHome ? c.palveroHome : "-") << " " << (c.xdgDataHome ? c.xdgDataHome : "-") << " "
        << c.asService;
  }
}

}  // namespace
}  // namespace palvero
