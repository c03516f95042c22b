// Where the editors' dialogs were last placed, kept in the user's settings
// under "\SOFTWARE\Palvero" in the main window's format (the window's
// geometry record, base64).
#pragma once

class QWidget;

namespace palvero {

// Puts the window where the value `name` says; a missing or unreadable
// value, or a place off every screen, leaves the window as it is. True when
// the stored placement was applied.
bool RestorePlacement(QWidget& window, const char* name);
void SavePlacement(const QWidget& window, const char* name);

}  // namespace palvero
