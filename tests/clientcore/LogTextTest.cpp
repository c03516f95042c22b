// Log bytes as the server hands them out, turned into UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "clientcore/LogText.h"

namespace palvero {
namespace {

TEST(LogTextTest, EncodingsByByteOrderMark) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      // "A€𝄞\r\n": one unit of each length and a surrogate pair.
      {"Utf16LeWithMark",
       "\xFF\xFE"s
       "A\0\xAC\x20\x34\xD8\x1E\xDD\r\0\n\0"s,
       "A\xE2\x82\xAC\xF0\x9D\x84\x9E\r\n"},
      {"Utf16BeWithMark",
       "\xFE\xFF"s
       "\0A\x20\xAC\xD8\x34\xDD\x1E"s,
       "A\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"Utf8WithMark", "\xEF\xBB\xBFplain \xC3\xA4", "plain \xC3\xA4"},
      // A stray byte, a cut sequence and an overlong form.
      {"Utf8WithMarkAndBadBytes",
       "\xEF\xBB\xBF"
       "a\xFF"
       "b\xE6\x97"
       "c\xC0\xAF",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NoMarkIsUtf16Le", "o\0k\0"s, "ok"},
      {"Empty", "", ""},
      {"OnlyMark", "\xFF\xFE", ""},
      {"LoneHighSurrogate",
       "\xFF\xFE"s
       "\x34\xD8"
       "A\0"s,
       "\xEF\xBF\xBD"
       "A"},
      {"LoneLowSurrogate",
       "\xFF\xFE"s
       "\x1E\xDD"s,
       "\xEF\xBF\xBD"},
      {"OddTrailingByte",
       "\xFF\xFE"s
       "A\0B"s,
       "A\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogBytesToUtf8(c.Bytes), c.Text) << c.Name;
}

}  // namespace
}  // namespace palvero
