#include "cli/CtlOptions.h"

#include <charconv>

namespace palvero {

namespace {

TCtlFailure Usage(std::string message) {
  return {ceUsage, std::move(message)};
}

std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
  return value;
}

// Options that take a value.
constexpr const char* kValueOptions[] = {"host", "port", "password-file", "timeout", "name", "from-file"};

bool TakesValue(const std::string& name) {
  for (const char* option : kValueOptions)
    if (name == option) return true;
  return false;
}

std::optional<TCtlFailure> SetValue(TCtlOptions& options, const std::string& name, const std::string& value) {
  if (name == "host") {
    if (value.empty()) return Usage("--host needs a host name or address");
    options.Host = value;
  } else if (name == "port") {
    const std::optional<int> port = ParseNumber(value, 1, 65535);
    if (!port) return Usage("--port needs a number from 1 to 65535, not '" + value + "'");
    options.Port = *port;
  } else if (name == "password-file") {
    options.PasswordFile = value;
  } else if (name == "timeout") {
    const std::optional<int> seconds = ParseNumber(value, 1, 86400);
    if (!seconds) return Usage("--timeout needs a number of seconds from 1 to 86400, not '" + value + "'");
    options.TimeoutSeconds = *seconds;
  } else if (name == "name") {
    options.Name = value;
    options.Given.insert(name);
  } else if (name == "from-file") {
    options.FromFile = value;
    options.Given.insert(name);
  }
  return std::nullopt;
}

std::optional<TCtlFailure> SetFlag(TCtlOptions& options, const std::string& name) {
  if (name == "json") {
    options.Json = true;
  } else if (name == "wait") {
    options.Wait = true;
  } else if (name == "yes") {
    options.Yes = true;
  } else if (name == "force") {
    options.Force = true;
  } else if (name == "xml") {
    options.Xml = true;
  } else if (name == "help") {
    options.Help = true;
    return std::nullopt;
  } else {
    return Usage("unknown option --" + name);
  }
  options.Given.insert(name);
  return std::nullopt;
}

// "-h", "-y", "-f" stand for their long forms.
std::string LongNameOf(const std::string& shortOption) {
  if (shortOption == "-h") return "help";
  if (shortOption == "-y") return "yes";
  if (shortOption == "-f") return "force";
  return {};
}

}  // namespace

std::optional<TCtlFailure> ParseCtlArguments(const std::vector<std::string>& args, TCtlOptions& options) {
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name;
    std::optional<std::string> value;
    if (arg.starts_with("--")) {
      name = arg.substr(2);
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
    } else {
      name = LongNameOf(arg);
      if (name.empty()) return Usage("unknown option " + arg);
    }
    // A password on the command line would be visible to every user of
    // the machine (process list, shell history).
    if (name == "password") {
      return Usage(
          std::string("the password is never taken from the command line: use --password-file FILE or ") +
          kCtlPasswordVariable);
    }
    if (TakesValue(name)) {
      if (!value) {
        if (i + 1 >= args.size()) return Usage("--" + name + " needs a value");
        value = args[++i];
      }
      if (auto failure = SetValue(options, name, *value)) return failure;
      continue;
    }
    if (value) return Usage("--" + name + " takes no value");
    if (auto failure = SetFlag(options, name)) return failure;
  }
  if (!words.empty()) {
    options.Command = words.front();
    options.Args.assign(words.begin() + 1, words.end());
  }
  return std::nullopt;
}

}  // namespace palvero
