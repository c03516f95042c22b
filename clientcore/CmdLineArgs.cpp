#include "clientcore/CmdLineArgs.h"

#include <string_view>

#include "model/CommonFunc.h"

namespace palvero {

namespace {

// The switch an argument names; false when it names none.
bool SetSwitch(TCmdLineArgs& parsed, std::string_view name) {
  const std::pair<const char*, bool TCmdLineArgs::*> switches[] = {
      {"Convert", &TCmdLineArgs::Convert}, {"Background", &TCmdLineArgs::Background},
      {"Stop", &TCmdLineArgs::Stop},       {"Simulate", &TCmdLineArgs::Simulate},
      {"Alone", &TCmdLineArgs::Alone},     {"Exit", &TCmdLineArgs::Exit},
  };
  for (const auto& [text, member] : switches) {
    if (SameTextNoCase(name, text)) {
      parsed.*member = true;
      return true;
    }
  }
  return false;
}

}  // namespace

TCmdLineArgs ParseCmdLine(const std::vector<std::string>& args) {
  TCmdLineArgs parsed;
  for (const std::string& arg : args) {
    std::string_view name = arg;
    if (name.rfind("--", 0) == 0) {
      name.remove_prefix(2);
    } else if (!name.empty() && (name[0] == '-' || name[0] == '/')) {
      name.remove_prefix(1);
    } else {
      parsed.References.push_back(arg);
      continue;
    }
    if (SetSwitch(parsed, name)) continue;
    if (arg[0] == '-') {
      parsed.Unknown.push_back(arg);
    } else {
      // "/Backups/Docs": a job reference written with slashes.
      parsed.References.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace palvero
