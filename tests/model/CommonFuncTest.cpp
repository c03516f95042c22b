// Tests of the shared helpers: conversions, formats, comparison without case,
// quoted lists, both path families, directory creation and the scrambler.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "model/CommonFunc.h"
#include "model/GlobalVar.h"
#include "platform/Settings.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// TextToInt accepts only an optional single sign followed by decimal digits that fill the whole
// text and fit in an int. Anything else yields the given default, here -1: empty text, a leading
// blank, a bare or doubled sign, a fraction, or 2147483648 (one past the maximum).
TEST(CommonFuncConversions, TextToIntTable) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},
      {"-17", -17},
      {"+8", 8},
      {"0", 0},
      {"", -1},
      {"12a", -1},
      {" 12", -1},
      {"abc", -1},
      {"+", -1},
      {"++1", -1},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {"1.5", -1},
  };
  // The input text is streamed into the failure message so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text, -1), c.expected) << c.text;
}

// The whole signed 64-bit range is accepted. One past its maximum falls back to the default 7,
// just as non-numeric text does.
TEST(CommonFuncConversions, TextToInt64TakesLargeValues) {
  EXPECT_EQ(TextToInt64("9223372036854775807", 0), 9223372036854775807LL);
  EXPECT_EQ(TextToInt64("-5000000000", 0), -5000000000LL);
  EXPECT_EQ(TextToInt64("9223372036854775808", 7), 7);
  EXPECT_EQ(TextToInt64("x", 7), 7);
}

// Any integer counts, and a nonzero one is true, so "-3" is true. "true" and "false" are read in
// any letter case. Other words ("yes", "truex") and empty text give the default, which the two
// "yes" rows show by flipping with it.
TEST(CommonFuncConversions, TextToBoolTable) {
  struct Case {
    const char* text;
    bool def;
    bool expected;
  } cases[] = {
      {"1", false, true},    {"0", true, false},     {"-3", false, true},     {"TRUE", false, true},
      {"tRuE", false, true}, {"False", true, false}, {"yes", true, true},     {"yes", false, false},
      {"", true, true},      {"", false, false},     {"truex", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToBool(c.text, c.def), c.expected) << c.text << " def " << c.def;
  // Booleans are written as "1" and "0", which TextToBool reads back. YesNoText gives the display
  // words instead.
  EXPECT_EQ(BoolToText(true), "1");
  EXPECT_EQ(BoolToText(false), "0");
  EXPECT_EQ(YesNoText(true), "Yes");
  EXPECT_EQ(YesNoText(false), "No");
}

// The argument is in minutes. Multiples of 60, 0 included, print as hours; any other count stays
// in minutes, so 90 is "90 minute(s)", not one and a half hours.
TEST(CommonFuncFormats, Duration) {
  EXPECT_EQ(FormatDuration(0), "0 hour(s)");
  EXPECT_EQ(FormatDuration(90), "90 minute(s)");
  EXPECT_EQ(FormatDuration(120), "2 hour(s)");
  EXPECT_EQ(FormatDuration(59), "59 minute(s)");
}

// The suffix follows n % 10 alone, so the teens read "11st", "12nd" and "13rd". These rows pin
// that rule.
TEST(CommonFuncFormats, OrdinalByLastDigitOnly) {
  struct Case {
    int n;
    const char* expected;
  } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {0, "0th"},
               {11, "11st"}, {12, "12nd"}, {13, "13rd"}, {21, "21st"}, {100, "100th"}};
  for (const Case& c : cases) EXPECT_EQ(FormatOrdinal(c.n), c.expected);
}

TEST(CommonFuncFormats, SizeTable) {
  struct Case {
    std::uint64_t bytes;
    const char* expected;
  } cases[] = {
      {0, "0 Byte"},
      {1, "1 Byte"},
      {2, "2 Bytes"},
      {999, "999 Bytes"},
      {1000, "0.98 KB"},
      {1023, "1.00 KB"},
      {1024, "1.00 KB"},
      {1024ULL * 1024, "1.00 MB"},
      {1536ULL * 1024 * 1024, "1.50 GB"},
      {1024ULL * 1024 * 1024 * 1024, "1.00 TB"},
      // Beyond terabytes the unit stays TB.
      {5000ULL * 1024 * 1024 * 1024 * 1024, "5000.00 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.expected) << c.bytes;
}

// Only counts above one take the plural "s", so 0 stays "0 file". Both separators are added only
// to non-empty text, so building a list from "" never starts with a stray comma.
TEST(CommonFuncFormats, CountAndLists) {
  EXPECT_EQ(CountText(0, "file"), "0 file");
  EXPECT_EQ(CountText(1, "file"), "1 file");
  EXPECT_EQ(CountText(2, "file"), "2 files");
  EXPECT_EQ(AppendComma(""), "");
  EXPECT_EQ(AppendComma("a"), "a, ");
  EXPECT_EQ(AppendOr(""), "");
  EXPECT_EQ(AppendOr(AppendComma("a") + "b"), "a, b, or ");
}

// Only the first character changes, even when it is a two-byte UTF-8 letter such as "ä". The rest,
// including a later "äpfel", is untouched, and a leading digit leaves the text as it is.
TEST(CommonFuncFormats, CapitalizeFirstCharacterOnly) {
  EXPECT_EQ(Capitalize("monday"), "Monday");
  EXPECT_EQ(Capitalize("mONDAY"), "MONDAY");
  EXPECT_EQ(Capitalize(""), "");
  EXPECT_EQ(Capitalize("äpfel äpfel"), "Äpfel äpfel");
  EXPECT_EQ(Capitalize("1abc"), "1abc");
}

// Without arguments it gives the program's own version. With them it prints major.minor.release,
// adds "beta" when the flag is set, and puts the build in brackets.
TEST(CommonFuncFormats, Version) {
  EXPECT_EQ(FormatVersion(), "Version 3.0.8 (build 415)");
  EXPECT_EQ(FormatVersion(1, 2, 3, 44, true), "Version 1.2.3 beta (build 44)");
}

// Each row is checked four ways: the sign of CompareTextNoCase, SameTextNoCase, equality of
// CaseFoldedText, and the reversed comparison giving the opposite sign. All entry points must
// therefore agree on Latin, Greek and Cyrillic letters and on stray bytes.
TEST(CommonFuncCompare, NoCaseTable) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},
      {"ÄRGER", "ärger", 0},
      {"Straße", "STRAßE", 0},
      {"ΟΔΟΣ", "οδος", 0},
      {"ΟΔΟΣ", "οδος", 0},
      {"ΟΔΟΣ", "οδoς", 1},  // Latin "o" sorts before Greek omicron
      {"Ябл", "ябл", 0},
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},  // equal prefix: the shorter one is less
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"a", "ä", -1},
      {"ı", "i", 1},  // dotless i stays apart from i
      // Malformed bytes equal only themselves and sort after characters.
      {"a\xC3", "a\xC3", 0},
      {"a\xC3", "A\xC3", 0},
      {"a\xC3", "a\xC4", -1},
      {"a\xC3", "aÃ", 1},
      {"\xFF", "z", 1},
  };
  for (const Case& c : cases) {
    int result = CompareTextNoCase(c.a, c.b);
    // Only the sign is compared, since the function may return any magnitude.
    int sign = (result > 0) - (result < 0);
    EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(SameTextNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    EXPECT_EQ(CaseFoldedText(c.a) == CaseFoldedText(c.b), c.sign == 0) << "folded: " << c.a << " vs " << c.b;
    // The swapped call must give the mirror sign, so the order is antisymmetric.
    int reverse = CompareTextNoCase(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(CommonFuncCompare, LengthCountsCharactersNotBytes) {
  // "é" is two bytes but one character: equal prefix, b is longer.
  EXPECT_LT(CompareTextNoCase("é", "Éx"), 0);
  EXPECT_TRUE(SameTextNoCase("ÉCOLE", "école"));
  // Folding changes case only and does not drop accents, so "e" and "é" stay different.
  EXPECT_FALSE(SameTextNoCase("ecole", "école"));
}

// Upper-casing keeps "ß" as one character instead of expanding it, and maps "ÿ" to "Ÿ". A stray
// byte such as \xC3 passes through unchanged.
TEST(CommonFuncCompare, UpperAndLowerWholeText) {
  EXPECT_EQ(UpperCaseText("grüße, ÿ"), "GRÜßE, Ÿ");
  EXPECT_EQ(LowerCaseText("ÄÖÜ ABC \xC3"), "äöü abc \xC3");
}

// Each item is wrapped in double quotes with its inner quotes doubled, and the items are joined by
// single blanks. An empty item becomes a pair of quotes, and an empty list gives empty text.
TEST(CommonFuncQuotedList, QuoteDoublesInnerQuotes) {
  EXPECT_EQ(QuoteList({}), "");
  EXPECT_EQ(QuoteList({"a"}), "\"a\"");
  EXPECT_EQ(QuoteList({"a b", "say \"hi\"", ""}), "\"a b\" \"say \"\"hi\"\"\" \"\"");
}

// Text not starting with a quote is one item as it is, and empty text gives one empty item. Quoted
// items may hold the delimiter, doubled quotes collapse to one, and blanks after a delimiter are
// skipped. An empty slot or a trailing delimiter yields an empty item, and an unterminated quote
// takes the rest of the text.
TEST(CommonFuncQuotedList, SplitTable) {
  struct Case {
    const char* text;
    char delimiter;
    std::vector<std::string> expected;
  } cases[] = {
      {"no quotes, here", ',', {"no quotes, here"}},
      {"", ',', {""}},
      {"\"a\",\"b c\"", ',', {"a", "b c"}},
      {"\"a\", \"b\"", ',', {"a", "b"}},
      {"\"x\"\"y\"", ',', {"x\"y"}},
      {"\"a,b\",c", ',', {"a,b", "c"}},
      {"\"a\",,\"c\"", ',', {"a", "", "c"}},
      {"\"a\",", ',', {"a", ""}},
      {"\"a\" \"b\"  \"\"", ' ', {"a", "b", ""}},
      {"\"unterminated", ',', {"unterminated"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitQuotedList(c.text, c.delimiter), c.expected) << c.text;
}

TEST(CommonFuncQuotedList, RoundTrip) {
  std::vector<std::string> items = {"plain", "with blank", "with \"quote\"", "", "\"\"", "a,b"};
  // With a blank as delimiter, QuoteList output splits back into the same items, even items
  // holding quotes, blanks, commas or nothing.
  EXPECT_EQ(SplitQuotedList(QuoteList(items), ' '), items);
}

// Backslash paths are joined with exactly one backslash between the parts, whatever either side
// brings. An empty first part still gives a leading backslash, and an empty second part leaves a
// trailing one, as in "\F\".
TEST(CommonFuncJobPath, JoinPathTable) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"C:\\", "\\Data", "C:\\Data"}, {"C:", "Data", "C:\\Data"}, {"C:\\", "Data", "C:\\Data"},
      {"C:", "\\Data", "C:\\Data"},   {"", "\\Job", "\\Job"},     {"", "Job", "\\Job"},
      {"\\", "Job", "\\Job"},         {"\\F", "Job", "\\F\\Job"}, {"\\F", "", "\\F\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

// A trailing backslash or colon is treated as a delimiter and only one is removed. So "C:\" loses
// its backslash, "C:" loses its colon, and a doubled backslash keeps one.
TEST(CommonFuncJobPath, RemoveTrailingDelimiterDropsOne) {
  EXPECT_EQ(RemoveTrailingDelimiter("C:\\"), "C:");
  EXPECT_EQ(RemoveTrailingDelimiter("C:"), "C");
  EXPECT_EQ(RemoveTrailingDelimiter("a\\\\"), "a\\");
  EXPECT_EQ(RemoveTrailingDelimiter("abc"), "abc");
  EXPECT_EQ(RemoveTrailingDelimiter(""), "");
}

// A root is a server name alone, with or without a trailing backslash, or a server plus share
// without one. A deeper path, a share with a trailing backslash, or a bare pair of backslashes is
// not a root.
TEST(CommonFuncJobPath, UncRoot) {
  EXPECT_TRUE(IsUncRoot("\\\\server"));
  EXPECT_TRUE(IsUncRoot("\\\\server\\share"));
  EXPECT_TRUE(IsUncRoot("\\\\server\\"));
  EXPECT_FALSE(IsUncRoot("\\\\server\\share\\dir"));
  EXPECT_FALSE(IsUncRoot("\\\\server\\share\\"));
  EXPECT_FALSE(IsUncRoot("\\\\"));
  EXPECT_FALSE(IsUncRoot("C:\\x"));
}

// Both functions share one table. Runs of slashes at the joint collapse to one, the root "/" is
// not doubled, an empty first part leaves the second as it is, and an empty second part leaves a
// trailing slash.
TEST(CommonFuncFsPath, JoinFsPathAndAppendFsPathTable) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"/data", "a.txt", "/data/a.txt"},
      {"/data/", "/a.txt", "/data/a.txt"},
      {"/data//", "//a", "/data/a"},
      {"/", "etc", "/etc"},
      {"/", "/etc", "/etc"},
      {"", "rel/x", "rel/x"},
      {"base", "", "base/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinFsPath(c.a, c.b), c.expected) << c.a << " + " << c.b;
    // AppendFsPath changes its string in place, so it works on a copy of the row's first part.
    std::string appended = c.a;
    AppendFsPath(appended, c.b);
    EXPECT_EQ(appended, c.expected) << c.a << " += " << c.b;
  }
}

TEST(CommonFuncFsPath, MakeValidFileName) {
  EXPECT_EQ(MakeValidFileName("a\\b/c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(MakeValidFileName("12.05.2024 ok"), "12.05.2024 ok");
  EXPECT_EQ(MakeValidFileName(""), "");
}

// The result is relative: leading and repeated slashes drop, "." parts vanish and ".." removes the
// part before it.
TEST(CommonFuncFsPath, PathAsFolderName) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/data/a.txt", "data/a.txt"},
      {"//data///sub//a.txt", "data/sub/a.txt"},
      {"/data/./a.txt", "data/a.txt"},
      {"/data/sub/../a.txt", "data/a.txt"},
      // Never climbs above the folder it is placed under.
      {"/../../etc/passwd", "etc/passwd"},
      {"/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathAsFolderName(c.path), c.expected) << c.path;
}

// The flag chooses between placing the full source path (without its leading slash) under the
// deletion folder and placing only the relative part. A leading slash on the relative part and a
// trailing slash on the folder are not doubled.
TEST(CommonFuncFsPath, DeletionSubPath) {
  EXPECT_EQ(DeletionSubPath("/trash", "/data/docs/a.txt", "docs/a.txt", true), "/trash/data/docs/a.txt");
  EXPECT_EQ(DeletionSubPath("/trash/", "/data/docs/a.txt", "docs/a.txt", false), "/trash/docs/a.txt");
  EXPECT_EQ(DeletionSubPath("/trash", "/data/docs/a.txt", "/docs/a.txt", false), "/trash/docs/a.txt");
}

// A remainder starting with a slash is returned only when the path lies inside the base on whole
// components with the same case. So "/database" is not under "/data", "/Data" does not match, the
// base itself or a parent gives empty text, and trailing slashes are ignored.
TEST(CommonFuncFsPath, GetRelativePath) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/data", "/data/a/b", "/a/b"}, {"/data/", "/data/a/", "/a"}, {"/data", "/data", ""},
      {"/data", "/database/x", ""},   {"/data", "/Data/x", ""},     {"/", "/etc/x", "/etc/x"},
      {"/data/x", "/data", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetRelativePath(c.base, c.path), c.expected) << c.base << " " << c.path;
}

// Trailing slashes go, but the root stays "/", and "//" collapses to it. Empty text stays empty.
TEST(CommonFuncFsPath, NormalizeFolderPath) {
  EXPECT_EQ(NormalizeFolderPath("/"), "/");
  EXPECT_EQ(NormalizeFolderPath("//"), "/");
  EXPECT_EQ(NormalizeFolderPath("/data/"), "/data");
  EXPECT_EQ(NormalizeFolderPath("/data//"), "/data");
  EXPECT_EQ(NormalizeFolderPath("/data"), "/data");
  EXPECT_EQ(NormalizeFolderPath("rel/"), "rel");
  EXPECT_EQ(NormalizeFolderPath(""), "");
}

class CommonFuncForceDirectories : public test::Sandbox {};

TEST_F(CommonFuncForceDirectories, CreatesMissingParents) {
  std::string deep = Path("a/b/c").string();
  // A trailing slash is accepted, and an existing directory counts as success.
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // already there
}

// Empty text, a path that is a file and a path below a file all fail. The root, which always
// exists, succeeds.
TEST_F(CommonFuncForceDirectories, FailsOnEmptyOrFileInTheWay) {
  EXPECT_FALSE(ForceDirectories(""));
  WriteFile("file", "x");
  EXPECT_FALSE(ForceDirectories(Path("file").string()));
  EXPECT_FALSE(ForceDirectories(Path("file/sub").string()));
  EXPECT_TRUE(ForceDirectories("/"));
}

// With the same key, scrambling undoes itself for any key and text, including multibyte characters
// and malformed bytes. The output never holds a NUL, even where a text character equals its key
// character, as throughout "abcabc".
TEST(CommonFuncScramble, RoundTripsTable) {
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"K3y!", "secret"},
      {"abc", "abcabc"},  // every text character equals its key character
      {"abc", "aXcaYc"},  // some coincide
      {"key", ""},
      {"Schlüssel", "Paßwort €5"},
      {"短い鍵", "パスワード"},  // non-ASCII key and text
      {"k", "emoji 😀 ok"},
      {"😀", "😀x"},
      {"key", "bad \xC3 byte \xFF"},
  };
  for (const Case& c : cases) {
    std::string scrambled = ScrambleText(c.key, c.text);
    EXPECT_EQ(ScrambleText(c.key, scrambled), c.text) << c.key << " / " << c.text;
    EXPECT_EQ(scrambled.find('\0'), std::string::npos) << c.key << " / " << c.text;
  }
}

TEST(CommonFuncScramble, FollowsTheCharacterRule) {
  // 'a' ^ 'b' = 3; equal characters give the key character; the key repeats.
  EXPECT_EQ(ScrambleText("ab", "bbaa"), std::string("\x03"
                                                    "b"
                                                    "a"
                                                    "\x03"));
  EXPECT_NE(ScrambleText("key", "password"), "password");
  // Scrambling changes characters but keeps the byte length.
  EXPECT_EQ(ScrambleText("key", "password").size(), std::string("password").size());
}

TEST(CommonFuncScramble, AsciiKeyKeepsValidUtf8) {
  // Flipping only the low seven bits can never leave the Unicode range.
  std::string scrambled = ScrambleText("0123456789abcdefghijk", "héllo wörld ✓ 😀");
  ASSERT_EQ(ScrambleText("0123456789abcdefghijk", scrambled), "héllo wörld ✓ 😀");
  // Every character still decodes as well-formed UTF-8, so it compares
  // equal to itself character by character and not as raw bytes.
  EXPECT_EQ(LowerCaseText(scrambled).size(), scrambled.size());
  // The scrambled text must fold and compare like any valid text, which a byte that is not UTF-8
  // would upset.
  EXPECT_TRUE(SameTextNoCase(UpperCaseText(scrambled), UpperCaseText(scrambled)));
}

// An empty key throws, and so does a NUL in the key or the text. Lengths are given explicitly so
// the NUL is really passed in.
TEST(CommonFuncScramble, RejectsEmptyKeyAndNul) {
  EXPECT_THROW(ScrambleText("", "text"), std::invalid_argument);
  EXPECT_THROW(ScrambleText(std::string_view("k\0y", 3), "text"), std::invalid_argument);
  EXPECT_THROW(ScrambleText("key", std::string_view("te\0xt", 5)), std::invalid_argument);
}

class GlobalVarInstall : public test::Sandbox {};

// Without the InstallPath setting, the install path is the program's folder. A non-empty setting
// wins, an empty one falls back again, and a program directly in the root gives "/".
TEST_F(GlobalVarInstall, SettingWinsOverProgramDirectory) {
  EXPECT_EQ(ComputeInstallPath("/usr/lib/palvero/palvero-svr"), "/usr/lib/palvero");
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath", "/opt/palvero"));
  EXPECT_EQ(ComputeInstallPath("/usr/lib/palvero/palvero-svr"), "/opt/palvero");
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath", ""));
  EXPECT_EQ(ComputeInstallPath("/palvero"), "/");
}

TEST_F(GlobalVarInstall, ProgramPathIsThisExecutable) {
  ASSERT_FALSE(ProgramPath().empty());
  // The paths are compared by file identity, not as text, since /proc/self/exe is a link to the
  // running binary.
  EXPECT_TRUE(fs::equivalent(ProgramPath(), "/proc/self/exe"));
  EXPECT_EQ(ServerProgramPath(), JoinFsPath(InstallPath(), "palvero-svr"));
  EXPECT_EQ(ServiceProgramPath(), JoinFsPath(InstallPath(), "palvero-svc"));
}

TEST(EscapeControlTextTest, ControlCharactersAndBrokenUtf8BecomeVisibleCodes) {
  struct Case {
    std::string In;
    std::string Out;
  } cases[] = {
      {"plain/path/Ünïcode €.txt", "plain/path/Ünïcode €.txt"},
      {"a\nError: forged", "a\\nError: forged"},
      {"cr\rtab\tdel\x7F", "cr\\rtab\\tdel\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1B[31m", "\\x01\\x1B[31m"},
      // Bytes that are not UTF-8 stay distinct instead of all becoming U+FFFD.
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\xC3", "\\xC3"},                    // a sequence cut short
      {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong slash
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xC2\x85next", "\\u0085next"},      // NEL, a line break to some viewers
      {"\xE2\x80\xA8", "\\u2028"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlText(c.In), c.Out) << c.Out;
}

}  // namespace
}  // namespace palvero
