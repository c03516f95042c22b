// A text field with a browse button at its right: in folder mode the button
// opens the folder chooser, in file mode the open-file dialog, and the
// chosen path replaces the text. Used by the option tree's in-place editors
// and the editors' path fields.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QLineEdit;
class QToolButton;

namespace palvero {

class TBrowseEdit : public QWidget {
  Q_OBJECT

 public:
  enum class TMode { Folder, File };

  explicit TBrowseEdit(TMode mode, QWidget* parent = nullptr);

  QString Text() const;
  void SetText(const QString& text);
  QLineEdit& Field() const { return *field_; }
  QToolButton& Button() const { return *button_; }

  // File mode: the dialog's filter list in the form "desc|pattern;pattern|...",
  // the default extension, and whether the last filter (all files) starts
  // selected, as it should for programs, which on Linux have no extension.
  void SetFileFilter(const std::string& filter, const std::string& defaultExtension, bool preselectLast);
  // A chosen path with blanks or quotes is put in double quotes, so a
  // command line keeps it one argument.
  void SetQuoteChoice(bool quote) { quoteChoice_ = quote; }

  // True while the chooser is open: the focus the field loses to its own
  // dialog is not the end of editing.
  bool IsBrowsing() const { return browsing_; }

  // The button's action, also for the keyboard: opens the chooser.
  void Browse();

 signals:
  // A path was chosen and put into the field.
  void Browsed();

 private:
  bool ChooseFile(QString& chosen);

  TMode mode_;
  QLineEdit* field_;
  QToolButton* button_;
  std::string filter_;
  QString defaultExtension_;
  bool preselectLast_ = false;
  bool quoteChoice_ = false;
  bool browsing_ = false;
};

// Qt's name filters for a filter list "desc|pattern;pattern|...": each pair
// becomes "desc (pattern pattern)" with a pattern in the description's own
// parentheses dropped, and "*.*" becomes "*" (Linux names need no dot).
QStringList DialogNameFilters(const std::string& filter);

// `path` in double quotes, with inner quotes doubled and the backslashes
// before a quote doubled, when it holds a blank, a tab or a quote; as it is
// otherwise. Splitting the command line gives back exactly `path`.
QString QuoteCommandPath(const QString& path);

}  // namespace palvero
