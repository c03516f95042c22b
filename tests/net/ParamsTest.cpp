// The text rules of protocol lines: command matching, the whole parameter,
// the server's parameter list and the client's reply parts.
#include <gtest/gtest.h>

#include "net/Params.h"

namespace palvero {
namespace {

using TList = std::vector<std::string>;

TEST(ParamsTest, CommandMatchingIgnoresCaseAndNeedsASpaceAfterTheWord) {
  struct TCase {
    const char* line;
    const char* word;
    bool matches;
    const char* whole;
  };
  const TCase cases[] = {
      {"Run", "Run", true, ""},
      {"RUN \\Job", "Run", true, "\\Job"},
      {"run  \\Job ", "Run", true, " \\Job "},  // the whole parameter is not trimmed
      {"Run ", "Run", true, ""},
      {"Runner", "Run", false, ""},
      {"RunAlone \\Job", "Run", false, ""},
      {"RunAlone \\Job", "RunAlone", true, "\\Job"},
      {"Ru", "Run", false, ""},
      {"Run\t\\Job", "Run", false, ""},  // only a space separates
      {"", "Run", false, ""},
      {"PASSWORD s3cret", "Password", true, "s3cret"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MatchCommand(c.line, c.word), c.matches) << c.line << " / " << c.word;
    if (c.matches) {
      EXPECT_EQ(WholeParameter(c.line, c.word), c.whole) << c.line;
    }
  }
}

TEST(ParamsTest, WordComparisonIsAsciiOnly) {
  EXPECT_TRUE(SameWord("JobChange", "JOBCHANGE"));
  EXPECT_FALSE(SameWord("Job", "Jobs"));
  // Bytes of UTF-8 letters are compared as they are: "É" is not "é".
  EXPECT_FALSE(SameWord("\xC3\x89", "\xC3\xA9"));
}

TEST(ParamsTest, ParameterListTrimsSplitsAndDropsEmptyPieces) {
  struct TCase {
    std::string param;
    TList expected;
  };
  const TCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"\\Folder\\Job", {"\\Folder\\Job"}},
      {"  \\Job  ", {"\\Job"}},
      {"\\Job|New name", {"\\Job", "New name"}},
      {"\\Job||New name", {"\\Job", "New name"}},    // an empty piece is dropped
      {"\\Job| New name |", {"\\Job", "New name"}},  // blanks around a piece go
      {"\\Job|   |Name", {"\\Job", "", "Name"}},     // blanks alone give an empty element
      {"|\\Job", {"\\Job"}},
      {"a|b|c", {"a", "b", "c"}},
      {"\t\r\x01"
       "a\x1f|b\x7f",
       {"a", "b\x7f"}},                // codes up to 32 trimmed, 127 is not
      {" pass word ", {"pass word"}},  // inner blanks stay
      {"\xC3\xA9t\xC3\xA9 | caf\xC3\xA9", {"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9"}},  // UTF-8 bytes untouched
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SplitParameterList(c.param), c.expected) << "param: \"" << c.param << "\"";
  }
}

TEST(ParamsTest, JoinedListSplitsBackIntoItsElements) {
  const TList elements = {"\\Folder\\Job", "New name"};
  EXPECT_EQ(JoinParameterList(elements), "\\Folder\\Job|New name");
  EXPECT_EQ(SplitParameterList(JoinParameterList(elements)), elements);
  EXPECT_EQ(JoinParameterList({}), "");
  EXPECT_EQ(JoinParameterList({"one"}), "one");
}

TEST(ParamsTest, ReplyLineSplitsAtTheFirstSpaceOnly) {
  TReplyLine reply = SplitReplyLine("JobChange \\My Folder\\Job 1");
  EXPECT_EQ(reply.Word, "JobChange");
  EXPECT_EQ(reply.Param, "\\My Folder\\Job 1");
  reply = SplitReplyLine("Authenticated");
  EXPECT_EQ(reply.Word, "Authenticated");
  EXPECT_EQ(reply.Param, "");
  reply = SplitReplyLine("Welcome  to");
  EXPECT_EQ(reply.Word, "Welcome");
  EXPECT_EQ(reply.Param, " to");
}

TEST(ParamsTest, ReplyPartsKeepEmptyElementsExceptAfterTheLastBar) {
  struct TCase {
    std::string param;
    TList expected;
  };
  const TCase cases[] = {
      {"", {}},      {"a", {"a"}}, {"a|b", {"a", "b"}},         {"a||b", {"a", "", "b"}}, {"|a", {"", "a"}},
      {"a|", {"a"}}, {"|", {""}},  {" a | b ", {" a ", " b "}},  // nothing is trimmed
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SplitReplyParts(c.param), c.expected) << "param: \"" << c.param << "\"";
  }
}

}  // namespace
}  // namespace palvero
