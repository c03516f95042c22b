// The main window's command catalogue: every command with its caption,
// shortcut, status-bar description and toolbar caption, and the menus,
// toolbar, context menu and tray menu that offer them. Which commands are
// available, and what they do, is the window's business.
#pragma once

#include <span>

namespace palvero {

struct TCommandSpec {
  const char* Key;          // the command's name in the code ("NewJob")
  const char* Caption;      // menu caption with its accelerator
  const char* Shortcut;     // QKeySequence text; empty for none
  const char* Description;  // shown in the status bar's hint panel
  const char* ToolbarText;  // caption on a toolbar button; empty when not on the toolbar
  bool Selective = false;   // captioned in the "Selective Text" mode
};

std::span<const TCommandSpec> CommandCatalogue();
const TCommandSpec* FindCommand(const char* key);

// A menu as a list of command keys: "|" separates groups, "@Name" inserts
// the submenu Name.
struct TMenuSpec {
  const char* Name;     // key of the menu ("File", "RemoteAdministration")
  const char* Caption;  // "&File"
  std::span<const char* const> Items;
};

std::span<const TMenuSpec> MenuCatalogue();
const TMenuSpec* FindMenu(const char* name);

}  // namespace palvero
