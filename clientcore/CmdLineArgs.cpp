#include "clientcore/CmdLineArgs.h"

#include <iterator>

#include "platform/CommandLine.h"

namespace palvero {

namespace {

using TForm = TOptionSpec::TForm;

constexpr TOptionSpec kClientOptions[] = {
    {.Name = "Convert", .Form = TForm::Switch},
    {.Name = "Background", .Form = TForm::Switch},
    {.Name = "Stop", .Form = TForm::Switch},
    {.Name = "Simulate", .Form = TForm::Switch},
    {.Name = "Alone", .Form = TForm::Switch},
    {.Name = "Exit", .Form = TForm::Switch},
    {.Name = "help", .Short = 'h'},
};
// What each of kClientOptions sets, in the same order.
constexpr bool TCmdLineArgs::*kSets[] = {
    &TCmdLineArgs::Convert, &TCmdLineArgs::Background, &TCmdLineArgs::Stop, &TCmdLineArgs::Simulate,
    &TCmdLineArgs::Alone,   &TCmdLineArgs::Exit,       &TCmdLineArgs::Help,
};
static_assert(std::size(kSets) == std::size(kClientOptions));

}  // namespace

TCmdLineArgs ParseCmdLine(const std::vector<std::string>& args) {
  using TKind = TCommandLineItem::TKind;
  TCmdLineArgs parsed;
  // "--" ends nothing here: what follows it is still a switch or a reference.
  for (const TCommandLineItem& item :
       ReadCommandLine(args, kClientOptions, {.DoubleDashEndsOptions = false})) {
    if (item.Kind == TKind::Option)
      parsed.*kSets[item.Spec - std::begin(kClientOptions)] = true;
    else if (item.Kind == TKind::Word)
      // "/Backups/Docs" too: a job reference written with slashes.
      parsed.References.push_back(item.Value);
    else
      parsed.Unknown.push_back(item.Text);
  }
  return parsed;
}

}  // namespace palvero
