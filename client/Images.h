// The client's images, drawn for this program: one list addressed by the
// image numbers that the job tree, the property lists and the connection
// entries use, the run-message kinds, the three tray icons and one icon per
// toolbar command.
#pragma once

class QIcon;
class QString;

namespace palvero {

// Image numbers beyond the model's own.
inline constexpr int kOpenFolderImage = 5;
inline constexpr int kInfoImage = 28;
inline constexpr int kImageCount = 32;

// The image of a number; a null icon for -1 and numbers outside the list.
QIcon ImageIcon(int index);
// The image of a run-message kind (information, error, warning).
QIcon MessageKindIcon(int kind);

enum class TTrayIconKind { Idle, Error, Running };
QIcon TrayIcon(TTrayIconKind kind);

// The icon of a toolbar command, by the command's key ("New", "Run", ...);
// a null icon for commands without one.
QIcon CommandIcon(const QString& key);

}  // namespace palvero
