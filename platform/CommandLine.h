// The one reader of the programs' command lines: it splits the arguments
// into options and words by a table of the options a program knows, and
// leaves what they mean, and the messages for bad ones, to the program.
//
// Two kinds of option share the reader. A long option is "--name", with its
// value as "--name=VALUE" or in the next argument, and may have a one-letter
// form "-c". A switch is a word of the form users know from other systems:
// "/Name", "-Name" or "--Name" in any letter case (and, where the program
// says so, the bare word).
//
// getopt_long is not used: it takes any unambiguous abbreviation of a long
// option, so a misspelt option would quietly run as another one; it keeps
// its state in globals; and it knows no switches.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palvero {

struct TOptionSpec {
  enum class TForm { Long, Switch };
  std::string_view Name;  // without the leading dashes
  TForm Form = TForm::Long;
  bool TakesValue = false;  // long options only
  char Short = 0;           // a long option's one-letter form, 0 for none
};

struct TCommandLineSyntax {
  // "--" ends the options: every argument after it is a word.
  bool DoubleDashEndsOptions = true;
  // A switch may also be written as the bare word.
  bool BareSwitches = false;
};

struct TCommandLineItem {
  enum class TKind {
    Option,         // a known option, with its value when it takes one
    Word,           // an operand
    Unknown,        // looks like an option, but none of the table
    MissingValue,   // a long option that takes a value, last on the line
    UnwantedValue,  // "--name=VALUE" for an option that takes none
  };
  TKind Kind = TKind::Word;
  const TOptionSpec* Spec = nullptr;  // the option; null for Word and Unknown
  std::string Text;                   // the argument as written (the option's, not its value's)
  std::string Value;                  // a word's text, an option's value
};

// The arguments (without the program's name) item by item, in their order;
// an argument that follows an option as its value is no item of its own.
std::vector<TCommandLineItem> ReadCommandLine(const std::vector<std::string>& arguments,
                                              std::span<const TOptionSpec> options,
                                              TCommandLineSyntax syntax = {});

// The long name written in "--name" or "--name=VALUE"; empty for any other
// argument.
std::string_view LongOptionName(std::string_view argument);

}  // namespace palvero
