// The programs' one command-line reader: which arguments are options, which
// are words, and which are refused, in both the long-option and the switch
// syntax.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace palvero {
namespace {

using TForm = TOptionSpec::TForm;
using TKind = TCommandLineItem::TKind;

constexpr TOptionSpec kOptions[] = {
    {.Name = "port", .TakesValue = true},
    {.Name = "yes", .Short = 'y'},
    {.Name = "Install", .Form = TForm::Switch},
};

// One item as "Kind:Name=Value", enough to tell every way of reading apart.
std::string Describe(const TCommandLineItem& item) {
  static const char* const kKinds[] = {"Option", "Word", "Unknown", "MissingValue", "UnwantedValue"};
  std::string text = kKinds[static_cast<int>(item.Kind)];
  text += ':' + (item.Spec != nullptr ? std::string(item.Spec->Name) : item.Text);
  if (item.Kind == TKind::Option || item.Kind == TKind::Word || item.Kind == TKind::UnwantedValue)
    text += '=' + item.Value;
  return text;
}

std::vector<std::string> Read(const std::vector<std::string>& arguments, TCommandLineSyntax syntax = {}) {
  std::vector<std::string> described;
  for (const TCommandLineItem& item : ReadCommandLine(arguments, kOptions, syntax))
    described.push_back(Describe(item));
  return described;
}

TEST(CommandLineTest, LongOptionsTakeTheirValueAfterAnEqualsSignOrAsTheNextArgument) {
  struct Case {
    std::vector<std::string> Arguments;
    std::vector<std::string> Items;
  };
  const Case cases[] = {
      {{"--port=80", "--port", "81", "--port="}, {"Option:port=80", "Option:port=81", "Option:port="}},
      // The next argument is the value whatever it looks like.
      {{"--port", "--yes"}, {"Option:port=--yes"}},
      {{"list", "--port"}, {"Word:list=list", "MissingValue:port"}},
      {{"--yes", "-y", "--yes=1"}, {"Option:yes=", "Option:yes=", "UnwantedValue:yes=1"}},
      // No abbreviations, no letter case, no bundled short options.
      {{"--po", "80", "--Port", "-yy", "-x"},
       {"Unknown:--po", "Word:80=80", "Unknown:--Port", "Unknown:-yy", "Unknown:-x"}},
      // "-" and "" are words: standard input, an empty name.
      {{"-", ""}, {"Word:-=-", "Word:="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    EXPECT_EQ(Read(c.Arguments), c.Items);
  }
}

TEST(CommandLineTest, DoubleDashEndsTheOptionsOnlyWhereTheProgramSaysSo) {
  EXPECT_EQ(Read({"--", "--yes", "-y", "/install"}),
            (std::vector<std::string>{"Word:--yes=--yes", "Word:-y=-y", "Word:/install=/install"}));
  EXPECT_EQ(Read({"--", "-y"}, {.DoubleDashEndsOptions = false}),
            (std::vector<std::string>{"Unknown:--", "Option:yes="}));
}

TEST(CommandLineTest, SwitchesTakeAnyCaseAndPrefixAndLeavePathsAlone) {
  struct Case {
    std::vector<std::string> Arguments;
    TCommandLineSyntax Syntax;
    std::vector<std::string> Items;
  };
  const Case cases[] = {
      {{"/install", "-INSTALL", "--iNsTaLl"}, {}, {"Option:Install=", "Option:Install=", "Option:Install="}},
      // A slash that opens no switch opens a path.
      {{"/srv/jobs", "/", "/installs"},
       {},
       {"Word:/srv/jobs=/srv/jobs", "Word:/=/", "Word:/installs=/installs"}},
      {{"-installs", "--install=yes"}, {}, {"Unknown:-installs", "UnwantedValue:Install=yes"}},
      // The bare word is a switch only where the program takes it as one.
      {{"INSTALL", "install.xml"}, {}, {"Word:INSTALL=INSTALL", "Word:install.xml=install.xml"}},
      {{"INSTALL", "install.xml"},
       {.BareSwitches = true},
       {"Option:Install=", "Word:install.xml=install.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    EXPECT_EQ(Read(c.Arguments, c.Syntax), c.Items);
  }
}

TEST(CommandLineTest, WithoutSwitchesASlashOpensAWordOnly) {
  constexpr TOptionSpec kLongOnly[] = {{.Name = "install"}};
  const std::vector<TCommandLineItem> items = ReadCommandLine({"/install"}, kLongOnly);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Kind, TKind::Word);
}

TEST(CommandLineTest, LongOptionNameIsTheWrittenNameOfADoubleDashArgument) {
  EXPECT_EQ(LongOptionName("--password=open sesame"), "password");
  EXPECT_EQ(LongOptionName("--password"), "password");
  EXPECT_EQ(LongOptionName("-password"), "");
  EXPECT_EQ(LongOptionName("password"), "");
}

}  // namespace
}  // namespace palvero
