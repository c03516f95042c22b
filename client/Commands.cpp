/*
 * Holds the main window's commands and menus as constant tables and looks them up by name.
 * kCommands gives each command its captions, shortcut and hint. Each menu's item list names
 * commands by key, with "|" for a separator and "@Name" for a submenu found in kMenus by that
 * name. CommandCatalogue and MenuCatalogue hand out whole tables, while FindCommand and FindMenu
 * return single entries. Nothing here changes at run time, so the returned pointers and spans stay
 * valid for the life of the program.
 */
#include "client/Commands.h"

#include <cstring>

namespace palvero {
namespace {

// Every key is unique, so a lookup's first match is the only one. Entries that give only five
// values leave Selective false. The entries with true are NewJob, Properties, Enable, Run, Stop
// and LogFile, which keep their caption in Selective Text mode. StopAll and About have an empty
// description, so the hint panel shows nothing for them.
constexpr TCommandSpec kCommands[] = {
    // File
    {"NewJob", "&New Job...", "Ctrl+N", "Create a new job", "New", true},
    {"NewFolder", "New &Folder", "", "Create a new folder", ""},
    {"Refresh", "&Refresh", "F5", "Update jobs' info from the connected servers", ""},
    {"Import", "&Import...", "", "Import jobs from job files of previous or current version", ""},
    {"Export", "&Export...", "", "Export selected jobs into job files", ""},
    {"StartLocalServer", "&Start Local Server", "", "Start local Palvero server program", ""},
    {"StopLocalServer", "Stop &Local Server", "", "Stop local Palvero server program", ""},
    {"AddConnection", "&Add Connection...", "", "Add a connection to administrate jobs in remote machine",
     ""},
    {"RemoveConnection", "&Remove Connection", "", "Remove the selected remote administration connections",
     ""},
    {"Connect", "&Connect", "F7", "Connect to the remote Palvero server", ""},
    {"Disconnect", "&Disconnect", "F8", "Disconnect from the remote Palvero server", ""},
    {"ServerOptions", "&Server Options...", "", "View or change the options for the remote Palvero server",
     ""},
    {"Exit", "E&xit", "", "Exit the application", "Exit"},
    // Edit
    {"Properties", "Pr&operties...", "Return",
     "View or change the properties of a selected job or connection", "Properties", true},
    {"Rename", "Rena&me", "F2", "Rename a selected job or folder", ""},
    {"Delete", "&Delete", "Del", "Delete the selected jobs and folders", "Delete"},
    {"Enable", "&Enable", "Ctrl+E", "Enable scheduling for selected jobs", "Enable", true},
    {"Disable", "&Disable", "Ctrl+D", "Disable scheduling for selected jobs", "Disable"},
    {"Postpone", "&Postpone", "Ctrl+T", "Postpone the schedule for selected jobs", ""},
    {"BringForward", "&Bring forward", "Ctrl+B", "Bring forward the schedule for selected jobs", ""},
    {"Copy", "&Copy", "Ctrl+C", "Copy selected jobs and folders", "Copy"},
    {"Cut", "Cu&t", "Ctrl+X", "Cut selected jobs and folders", "Cut"},
    {"Paste", "&Paste", "Ctrl+V",
     "Paste previously copied/cut jobs and folders into currently selected folder", "Paste"},
    {"Reverse", "&Reverse...", "",
     "Create a new job by reversing source and target folders of a selected job", ""},
    // Run
    {"Run", "&Run", "Ctrl+Return", "Start or resume the selected jobs", "Run", true},
    {"Pause", "&Pause", "Ctrl+P", "Pause the selected running or waiting jobs", "Pause"},
    {"Stop", "&Stop", "Ctrl+S", "Stop the selected running, paused or waiting jobs", "Stop", true},
    {"Simulate", "Si&mulate", "Ctrl+M", "Simulate the execution of the selected jobs", "Simulate"},
    {"AutoRun", "&Auto Run", "Alt+Return", "Execute the selected jobs as if at scheduled time and reschedule",
     ""},
    {"PauseAll", "Pa&use All", "", "Pause all running or waiting jobs", ""},
    {"StopAll", "St&op All", "", "", ""},
    // View
    {"PropertiesPanel", "&Properties", "Alt+P", "Show properties panel", ""},
    {"StatisticsPanel", "&Statistics", "Alt+S", "Show statistics panel", ""},
    {"MessagesPanel", "&Messages", "Alt+M", "Show messages panel", ""},
    {"StatusBar", "&Status Bar", "", "Toggle status bar", ""},
    {"LogFile", "&Log File", "Ctrl+L", "View log file", "Log", true},
    {"Options", "&Options...", "", "Show options dialog", ""},
    {"NoText", "No Text", "", "Don't show button text in toolbar", ""},
    {"AllText", "All Text", "", "Show text below the buttons of toolbar", ""},
    {"SelectiveText", "Selective Text", "", "Selectively show text on the right of some buttons of toolbar",
     ""},
    // Help
    {"Contents", "&Contents", "F1", "Show help file", ""},
    {"About", "&About...", "", "", ""},
    // Tray
    {"Restore", "&Restore", "", "Restore main window", ""},
    {"Minimize", "&Minimize", "", "Minimize main window", ""},
};

// An item starting with "@" is a menu name, not a command key. "@RemoteAdministration" stands for
// the kMenus entry named RemoteAdministration, whose items are kRemote, so Remote Administration
// appears as a submenu of File.
constexpr const char* kFile[] = {"NewJob",
                                 "NewFolder",
                                 "Refresh",
                                 "|",
                                 "Import",
                                 "Export",
                                 "|",
                                 "StartLocalServer",
                                 "StopLocalServer",
                                 "@RemoteAdministration",
                                 "|",
                                 "Exit"};
constexpr const char* kRemote[] = {"AddConnection", "RemoveConnection", "|", "Connect", "Disconnect", "|",
                                   "ServerOptions"};
constexpr const char* kEdit[] = {"Properties", "Rename", "Delete", "|", "@Schedule", "|",
                                 "Copy",       "Cut",    "Paste",  "|", "Reverse"};
constexpr const char* kSchedule[] = {"Enable", "Disable", "|", "Postpone", "BringForward"};
constexpr const char* kRun[] = {"Run",     "Pause", "Stop",     "|",      "Simulate",
                                "AutoRun", "|",     "PauseAll", "StopAll"};
constexpr const char* kView[] = {"@Toolbars",     "@Panels", "StatusBar", "|", "NoText", "AllText",
                                 "SelectiveText", "|",       "LogFile",   "|", "Options"};
constexpr const char* kPanels[] = {"PropertiesPanel", "StatisticsPanel", "MessagesPanel"};
constexpr const char* kHelp[] = {"Contents", "|", "About"};
// This list holds exactly the fourteen commands whose ToolbarText is non-empty, in keeping with
// the rule that an empty ToolbarText keeps a command off the toolbar.
constexpr const char* kToolbar[] = {"NewJob", "Properties", "Delete",   "|",     "Enable",  "Disable",
                                    "|",      "Copy",       "Cut",      "Paste", "|",       "Run",
                                    "Pause",  "Stop",       "Simulate", "|",     "LogFile", "Exit"};
// The context menu reaches the run commands through "@RunMenu". That is a second kMenus entry over
// the same kRun list, with the caption "R&un" rather than the main menu's "&Run".
constexpr const char* kContext[] = {"@RunMenu",  "@RemoteAdministration",
                                    "@Schedule", "|",
                                    "NewJob",    "NewFolder",
                                    "|",         "Properties",
                                    "Rename",    "Delete",
                                    "|",         "Copy",
                                    "Cut",       "Paste",
                                    "Reverse"};
constexpr const char* kTray[] = {"PauseAll", "StopAll", "|", "Restore", "Minimize", "|", "Exit"};

// Run and RunMenu share the kRun array, so a change to it shows both in the Run menu and in the
// context menu's run submenu. Menu names are kept apart from command keys, so "Run" can be both
// without a clash.
constexpr TMenuSpec kMenus[] = {
    {"File", "&File", kFile},  {"RemoteAdministration", "Remote &Administration", kRemote},
    {"Edit", "&Edit", kEdit},  {"Schedule", "&Schedule", kSchedule},
    {"Run", "&Run", kRun},     {"RunMenu", "R&un", kRun},
    {"View", "&View", kView},  {"Panels", "&Panels", kPanels},
    {"Help", "&Help", kHelp},  {"Toolbar", "Standard", kToolbar},
    {"Context", "", kContext}, {"Tray", "", kTray},
};

}  // namespace

// The array converts to a span over the static table, so callers walk the commands in the order
// they are declared above.
std::span<const TCommandSpec> CommandCatalogue() {
  return kCommands;
}

// A linear strcmp search over kCommands that returns null for an unknown key. The key must not be
// null, because strcmp requires a valid string.
const TCommandSpec* FindCommand(const char* key) {
  for (const TCommandSpec& command : kCommands)
    if (std::strcmp(command.Key, key) == 0) return &command;
  return nullptr;
}

std::span<const TMenuSpec> MenuCatalogue() {
  return kMenus;
}

// The same linear strcmp search, over kMenus. An unknown name gives null, and so does a name
// passed with its "@" still on, since no stored name contains one.
const TMenuSpec* FindMenu(const char* name) {
  for (const TMenuSpec& menu : kMenus)
    if (std::strcmp(menu.Name, name) == 0) return &menu;
  return nullptr;
}

}  // namespace palvero
