/*
 * Reads palvero-ctl's arguments into TCtlOptions. ReadCommandLine splits them against the option
 * table; each option item then sets a value or a flag, and each plain word is collected. The first
 * word becomes the command and the rest its arguments. The first item that is not a usable option
 * ends reading with a usage failure. Only command options are recorded in Given: the connection
 * options and help are not.
 */
#include "cli/CtlOptions.h"

#include <charconv>

#include "platform/CommandLine.h"

namespace palvero {

namespace {

TCtlFailure Usage(std::string message) {
  return {ceUsage, std::move(message)};
}

// The whole text must be a decimal number in [low, high]. "8080" passes, while "", "80x", " 80",
// "+80" and values too large for int fail. A minus sign is read, so "-5" fails only on the range
// check.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
  return value;
}

constexpr TOptionSpec kCtlOptionSpecs[] = {
    {.Name = "host", .TakesValue = true},
    {.Name = "port", .TakesValue = true},
    {.Name = "password-file", .TakesValue = true},
    {.Name = "timeout", .TakesValue = true},
    {.Name = "name", .TakesValue = true},
    {.Name = "from-file", .TakesValue = true},
    {.Name = "json"},
    {.Name = "wait"},
    {.Name = "yes", .Short = 'y'},
    {.Name = "force", .Short = 'f'},
    {.Name = "xml"},
    {.Name = "help", .Short = 'h'},
};

// A repeated option overwrites the earlier value. Each value-taking entry of kCtlOptionSpecs has a
// branch here; a name without a branch would be read and silently ignored.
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

// help sets Help alone and returns before Given, unlike every other flag, which is both set and
// recorded.
void SetFlag(TCtlOptions& options, const std::string& name) {
  if (name == "help") {
    options.Help = true;
    return;
  }
  if (name == "json") options.Json = true;
  if (name == "wait") options.Wait = true;
  if (name == "yes") options.Yes = true;
  if (name == "force") options.Force = true;
  if (name == "xml") options.Xml = true;
  options.Given.insert(name);
}

// The usage failure of an argument that is not a usable option.
TCtlFailure Refusal(const TCommandLineItem& item) {
  using TKind = TCommandLineItem::TKind;
  // Spec is read only for these two kinds; the refusals below use the text as typed.
  if (item.Kind == TKind::MissingValue) return Usage("--" + std::string(item.Spec->Name) + " needs a value");
  if (item.Kind == TKind::UnwantedValue)
    return Usage("--" + std::string(item.Spec->Name) + " takes no value");
  // A password on the command line would be visible to every user of the
  // machine (process list, shell history).
  if (LongOptionName(item.Text) == "password") {
    // The message ends with the name in kCtlPasswordVariable, giving "...use --password-file FILE
    // or PALVERO_PASSWORD".
    return Usage(
        std::string("the password is never taken from the command line: use --password-file FILE or ") +
        kCtlPasswordVariable);
  }
  return Usage("unknown option " + item.Text);
}

}  // namespace

// Stops at the first refused item or bad value, leaving `options` partly filled. With no words at
// all, Command stays empty. Words {"run", "/Backups"} give Command "run" and Args {"/Backups"},
// whatever options stand between them.
std::optional<TCtlFailure> ParseCtlArguments(const std::vector<std::string>& args, TCtlOptions& options) {
  using TKind = TCommandLineItem::TKind;
  std::vector<std::string> words;
  for (const TCommandLineItem& item : ReadCommandLine(args, kCtlOptionSpecs)) {
    if (item.Kind == TKind::Word) {
      words.push_back(item.Value);
    } else if (item.Kind != TKind::Option) {
      return Refusal(item);
    } else if (item.Spec->TakesValue) {
      if (auto failure = SetValue(options, std::string(item.Spec->Name), item.Value)) return failure;
    } else {
      SetFlag(options, std::string(item.Spec->Name));
    }
  }
  if (!words.empty()) {
    options.Command = words.front();
    options.Args.assign(words.begin() + 1, words.end());
  }
  return std::nullopt;
}

}  // namespace palvero
