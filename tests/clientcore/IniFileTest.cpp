// The reader of older INI-style job files: number and list forms, lookup,
// line ends and the encodings such files come in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "clientcore/IniFile.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using namespace std::string_literals;

// Tests the parsing helpers and TIniFile for older INI-style job files: integer, float and list
// values, lookup that ignores case, line ends, byte encodings and random input. Loose values go
// through ParseIniInteger, ParseIniFloat and SplitIniList, and each gives an empty result on text
// it refuses. TIniFile parses text passed to its constructor or read by LoadFromFile, which
// accepts files in several encodings and yields UTF-8. DecodeIniBytes does that decoding for bytes
// held in memory. Files are written into a Sandbox directory, and a failed load reports why and
// keeps what was already read.
TEST(IniValueTest, Integers) {
  struct Case {
    const char* Text;
    std::optional<int> Value;
  };
  // Hex is taken after $ or 0x and read as a 32-bit pattern, so $FFFFFFFF gives -1 and $80000000
  // gives INT32_MIN. Decimal must fit the int range. More than 32 bits, leftover characters or a
  // bare prefix give no value. Outer spaces are trimmed, inner ones are not.
  const Case cases[] = {
      {"12", 12},
      {" -7 ", -7},
      {"+5", 5},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X10", 16},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"$100000000", {}},
      {"12abc", {}},
      {"", {}},
      {"0x", {}},
      {"$", {}},
      {"1.5", {}},
      {"--1", {}},
      {"Yes", {}},
      {"1 2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.Text), c.Value) << c.Text;
}

TEST(IniValueTest, Floats) {
  struct Case {
    const char* Text;
    std::optional<double> Value;
  };
  // A comma is taken as the decimal point, so 1,5 is 1.5. Exponent form is allowed, but inf and
  // nan give no value.
  const Case cases[] = {
      {"1.5", 1.5}, {"1,5", 1.5},  {" 38990.25 ", 38990.25},
      {"-2", -2.0}, {"+3.5", 3.5}, {"1e3", 1000.0},
      {"abc", {}},  {"", {}},      {"inf", {}},
      {"nan", {}},  {"1.5x", {}},  {"1.5.2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIniFloat(c.Text), c.Value) << c.Text;
}

TEST(IniValueTest, Lists) {
  struct Case {
    const char* Text;
    std::vector<std::string> Items;
  };
  // Text is split at each semicolon outside quotes, and each item is trimmed. Blank text gives no
  // items, while a lone semicolon gives two empty ones. Inside quotes a doubled quote stands for
  // one quote, and an unclosed quote runs to the end. Text right after a closing quote joins the
  // same item, so "a"b gives ab.
  const Case cases[] = {
      {"*.doc;*.txt", {"*.doc", "*.txt"}},
      {"single", {"single"}},
      {"", {}},
      {"   ", {}},
      {" a ; b ", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a", ""}},
      {";", {"", ""}},
      {R"("C:\My;Data";D:\x)", {R"(C:\My;Data)", R"(D:\x)"}},
      {R"("say ""hi""";b)", {R"(say "hi")", "b"}},
      {R"( "a b" ; "")", {"a b", ""}},
      {R"("open;end)", {"open;end"}},
      {R"("a"b;c)", {"ab", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitIniList(c.Text), c.Items) << c.Text;
}

TEST(IniFileTest, LookupIgnoresCaseAndTheFirstOccurrenceWins) {
  // Keys and values are trimmed, so the padded JobName line reads First.
  const TIniFile ini(
      "; leading comment\n"
      "Orphan=before any section\n"
      "[Job1]\n"
      "  JobName =  First  \n"
      "jobname=Second\n"
      "; Version=2.0\n"
      "Quoted=\"a;b\"\n"
      "Empty=\n"
      "=no key\n"
      "no equals sign\n"
      "[ Settings ]\n"
      "Port=$10\n"
      "[JOB1]\n"
      "JobName=Repeated section\n"
      "Extra=1\n"
      "[job2]\n"
      "Flag=0\n");
  // The repeated [JOB1] shows up only once, the spaces inside [ Settings ] are trimmed, and the
  // orphan key before any section creates none.
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Job1", "Settings", "job2"}));
  // The second jobname in the same section is ignored because the first occurrence wins.
  EXPECT_EQ(ini.ReadString("JOB1", "JOBNAME", "-"), "First");
  EXPECT_FALSE(ini.HasKey("job1", "Extra")) << "a repeated section is ignored whole";
  EXPECT_FALSE(ini.HasKey("job1", "Version")) << "comment lines hold no keys";
  EXPECT_EQ(ini.ReadString("Job1", "Quoted", "-"), "\"a;b\"") << "only lists unquote";
  EXPECT_EQ(ini.ReadList("Job1", "Quoted"), (std::vector<std::string>{"a;b"}));
  EXPECT_TRUE(ini.HasKey("Job1", "Empty"));
  EXPECT_EQ(ini.ReadString("Job1", "Empty", "-"), "");
  EXPECT_EQ(ini.ReadString("Job1", "Missing", "-"), "-");
  EXPECT_EQ(ini.ReadString("Nowhere", "JobName", "-"), "-");
  // The $ prefix marks hex, so Port reads as 16.
  EXPECT_EQ(ini.ReadInteger("settings", "port", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Job1", "JobName", 7), 7) << "text that is no number gives the default";
  // ReadBool reads 0 as false, and a missing key gives the default.
  EXPECT_FALSE(ini.ReadBool("job2", "Flag", true));
  EXPECT_TRUE(ini.ReadBool("job2", "Missing", true));
  // An empty value is no float, so the default comes back.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Job1", "Empty", 2.5), 2.5);
}

TEST(IniFileTest, LineEnds) {
  // CRLF, LF and a lone CR must each split lines the same way, and the blank line between keys
  // must be skipped.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string e = end;
    const TIniFile ini("[Job1]" + e + "JobName=One" + e + e + "SrcDir1=/a" + e + "[Job2]" + e +
                       "JobName=Two");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Job1", "Job2"}));
    EXPECT_EQ(ini.ReadString("Job1", "JobName", ""), "One");
    EXPECT_EQ(ini.ReadString("Job1", "SrcDir1", ""), "/a");
    EXPECT_EQ(ini.ReadString("Job2", "JobName", ""), "Two");
  }
}

class IniFileEncodingTest : public test::Sandbox {};

TEST_F(IniFileEncodingTest, FilesInEveryEncoding) {
  // "[Job1]\nJobName=Café €\n", as the different editors would save it.
  const std::string utf8 = "[Job1]\nJobName=Caf\xC3\xA9 \xE2\x82\xAC\n";
  // Builds the UTF-16 form of the same text: a two-byte mark for the chosen byte order, then each
  // code unit as two bytes, high byte first for big-endian and low byte first otherwise.
  const auto utf16 = [&](bool bigEndian) {
    const std::u16string text = u"[Job1]\nJobName=Caf\u00E9 \u20AC\n";
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string JobName;
  };
  // Every case must decode to the same UTF-8 job name unless its own comment says otherwise.
  const Case cases[] = {
      {"Utf8", utf8, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"Utf8WithMark", "\xEF\xBB\xBF" + utf8, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"Utf16Le", utf16(false), "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"Utf16Be", utf16(true), "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"Windows1252", "[Job1]\r\nJobName=Caf\xE9 \x80\r\n", "Caf\xC3\xA9 \xE2\x82\xAC"},
      // The five bytes Windows-1252 leaves undefined survive as C1 controls.
      {"Windows1252Undefined", "[Job1]\nJobName=\x81\x8D\x8F\x90\x9D\xFF\n",
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC3\xBF"},
      // One byte that is not UTF-8 makes the whole file Windows-1252.
      {"MixedIsWindows1252", "[Job1]\nJobName=\xC3\xA9\xE9\n", "\xC3\x83\xC2\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const auto path = WriteFile(std::string(c.Name) + ".ini", c.Bytes);
    TIniFile ini;
    std::string error;
    // The error text goes into the failure message, so a failed load shows why.
    ASSERT_TRUE(ini.LoadFromFile(path.string(), error)) << c.Name << ": " << error;
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Job1"})) << c.Name;
    EXPECT_EQ(ini.ReadString("job1", "jobname", "-"), c.JobName) << c.Name;
  }
}

TEST_F(IniFileEncodingTest, UnreadableFileSaysWhy) {
  // The object starts with one section, so the test can check that a failed load leaves it in
  // place.
  TIniFile ini("[Kept]\n");
  std::string error;
  EXPECT_FALSE(ini.LoadFromFile(Path("missing.ini").string(), error));
  // A missing path and a directory each give their own message.
  EXPECT_EQ(error, "No such file or directory");
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_FALSE(ini.LoadFromFile(Path("folder.ini").string(), error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Kept"})) << "a failed load keeps what was read";
}

TEST(IniFileTest, RandomBytes) {
  // A fixed seed makes every run use the same bytes, so any failure can be repeated.
  std::mt19937 random(20061005);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 4096);
  // Runs 300 rounds, each of up to 4096 random bytes.
  for (int round = 0; round < 300; ++round) {
    std::string bytes(static_cast<size_t>(length(random)), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    // Decoded text is valid UTF-8, which the decoder takes unchanged.
    const std::string text = DecodeIniBytes(bytes);
    EXPECT_EQ(DecodeIniBytes(text), text) << "round " << round;
    // Without a "[" there can be no section, whatever else the bytes hold.
    std::erase(bytes, '[');
    EXPECT_TRUE(TIniFile(DecodeIniBytes(bytes)).SectionNames().empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace palvero
