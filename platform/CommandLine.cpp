/*
 * Turns arguments into items, each an option with its value, a plain word, or an error kind
 * (Unknown, MissingValue, UnwantedValue), by looking them up in a TOptionSpec table. A TReader
 * walks the arguments once. Read hands long forms to ReadLong and dash or slash forms to
 * ReadShortOrSwitch. Both may go through ReadValue, which can take the next argument as a value
 * and returns the index to continue after. Long names and letters match exactly, and switch names
 * match without regard to ASCII case.
 */
#include "platform/CommandLine.h"

#include "platform/Environment.h"

namespace palvero {

namespace {

using TForm = TOptionSpec::TForm;
using TKind = TCommandLineItem::TKind;

const TOptionSpec* FindLong(std::span<const TOptionSpec> options, std::string_view name) {
  for (const TOptionSpec& option : options)
    if (option.Form == TForm::Long && option.Name == name) return &option;
  return nullptr;
}

// A short letter is an alias of a long option; entries of switch form are never found by letter.
const TOptionSpec* FindShort(std::span<const TOptionSpec> options, char letter) {
  for (const TOptionSpec& option : options)
    if (option.Form == TForm::Long && option.Short != 0 && option.Short == letter) return &option;
  return nullptr;
}

const TOptionSpec* FindSwitch(std::span<const TOptionSpec> options, std::string_view name) {
  for (const TOptionSpec& option : options)
    if (option.Form == TForm::Switch && SameAsciiNoCase(option.Name, name)) return &option;
  return nullptr;
}

bool HasSwitches(std::span<const TOptionSpec> options) {
  for (const TOptionSpec& option : options)
    if (option.Form == TForm::Switch) return true;
  return false;
}

// One pass over the arguments. Each Read... takes the argument at `at`
// and returns the index of the last argument it used (its value's, when
// the value followed it).
class TReader {
 public:
  TReader(const std::vector<std::string>& arguments, std::span<const TOptionSpec> options,
          TCommandLineSyntax syntax)
      : arguments_(arguments), options_(options), syntax_(syntax), switches_(HasSwitches(options)) {}

  std::vector<TCommandLineItem> Read() {
    for (std::size_t at = 0; at < arguments_.size(); ++at) {
      const std::string& argument = arguments_[at];
      // After "--", each argument, even "-x", becomes a word whose value is its own text.
      if (ended_) {
        Add(TKind::Word, nullptr, argument, argument);
      } else if (syntax_.DoubleDashEndsOptions && argument == "--") {
        ended_ = true;
      } else if (argument.starts_with("--")) {
        at = ReadLong(at);
      } else if (argument.size() > 1 && (argument[0] == '-' || (switches_ && argument[0] == '/'))) {
        at = ReadShortOrSwitch(at);
      } else if (const TOptionSpec* option =
                     syntax_.BareSwitches ? FindSwitch(options_, argument) : nullptr) {
        Add(TKind::Option, option, argument, {});
      } else {
        Add(TKind::Word, nullptr, argument, argument);
      }
    }
    return std::move(items_);
  }

 private:
  std::size_t ReadLong(std::size_t at) {
    const std::string& argument = arguments_[at];
    const std::string_view body = std::string_view(argument).substr(2);
    // Example: "--level=5" splits at the first '=' into the name "level" and the value "5";
    // "--a=b=c" gives the value "b=c".
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const TOptionSpec* option = FindLong(options_, name);
    // A switch may also be written with two dashes.
    if (option == nullptr) option = FindSwitch(options_, name);
    if (option == nullptr) {
      Add(TKind::Unknown, nullptr, argument, {});
      return at;
    }
    if (equals == std::string_view::npos) return ReadValue(at, option);
    if (!option->TakesValue) {
      Add(TKind::UnwantedValue, option, argument, std::string(body.substr(equals + 1)));
      return at;
    }
    Add(TKind::Option, option, argument, std::string(body.substr(equals + 1)));
    return at;
  }

  std::size_t ReadShortOrSwitch(std::size_t at) {
    const std::string& argument = arguments_[at];
    // Only an exact "-x" is a short option. "-ab" is not split into letters but looked up as the
    // switch "ab".
    if (argument[0] == '-' && argument.size() == 2) {
      if (const TOptionSpec* option = FindShort(options_, argument[1])) return ReadValue(at, option);
    }
    if (const TOptionSpec* option = FindSwitch(options_, std::string_view(argument).substr(1))) {
      Add(TKind::Option, option, argument, {});
    } else if (argument[0] == '/') {
      // Not a switch: a path such as "/srv/jobs".
      Add(TKind::Word, nullptr, argument, argument);
    } else {
      Add(TKind::Unknown, nullptr, argument, {});
    }
    return at;
  }

  // An option written without "=VALUE": a value, when it takes one, is the
  // next argument whatever it looks like.
  std::size_t ReadValue(std::size_t at, const TOptionSpec* option) {
    const std::string& argument = arguments_[at];
    if (!option->TakesValue) {
      Add(TKind::Option, option, argument, {});
    } else if (at + 1 < arguments_.size()) {
      Add(TKind::Option, option, argument, arguments_[at + 1]);
      // The returned index is the value's, so Read's ++at moves past it. For example, "-o -v"
      // gives -o the value "-v".
      return at + 1;
    } else {
      Add(TKind::MissingValue, option, argument, {});
    }
    return at;
  }

  void Add(TKind kind, const TOptionSpec* option, const std::string& text, std::string value) {
    items_.push_back({kind, option, text, std::move(value)});
  }

  // arguments_ is a reference, so the vector must outlive the reader; ReadCommandLine uses it
  // within a single call.
  const std::vector<std::string>& arguments_;
  std::span<const TOptionSpec> options_;
  TCommandLineSyntax syntax_;
  bool switches_;
  bool ended_ = false;
  std::vector<TCommandLineItem> items_;
};

}  // namespace

std::vector<TCommandLineItem> ReadCommandLine(const std::vector<std::string>& arguments,
                                              std::span<const TOptionSpec> options,
                                              TCommandLineSyntax syntax) {
  return TReader(arguments, options, syntax).Read();
}

// "--level=5" gives "level". An argument without "--", and "--" itself, give an empty view.
std::string_view LongOptionName(std::string_view argument) {
  if (!argument.starts_with("--")) return {};
  argument.remove_prefix(2);
  return argument.substr(0, argument.find('='));
}

}  // namespace palvero
