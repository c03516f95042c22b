// "Specify Folder Pair": the dialog in which the user adds a folder pair to
// the job being edited or changes one. Both paths may hold placeholders
// ("<JobName>") and must expand for the job; missing folders can be
// created; the target may not be the source.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace palvero {

class TClientOption;
class TFolderPair;
class TJob;

// Opens the process's folder pair editor on `pair` ("Add Folder Pair" when
// `isNew`, else "Change Folder Pair"); OK stores the fields into the pair.
// `options` holds the create-folder prompt switch, which the prompt's check
// box turns off (and saves). For a connection that is not local the folders
// are on the server's machine: no create prompt, and Explore, Open and
// Create are off. True on OK.
bool EditFolderPair(QWidget* parent, const TJob& job, TFolderPair& pair, bool isNew, TClientOption& options,
                    bool isLocal);

class TFormFolder : public QDialog {
  Q_OBJECT

 public:
  enum TSide { sdSource, sdTarget };

  explicit TFormFolder(QWidget* parent = nullptr);
  ~TFormFolder() override;

  // Resets every control for the pair; the history lists hold the paths of
  // the job's pairs.
  void SetupFolderEditor(bool isNew, const TJob& job, TFolderPair& pair, TClientOption& options,
                         bool isLocal);
  void StoreFolderEditor();
  // The side's path is given, expands, and exists or was created (or the
  // user chose not to); false with the field focused otherwise.
  bool CheckFolder(TSide side);

  QComboBox& Field(TSide side) const;
  QMenu& Menu(TSide side) const;

  // The placeholder inserted at the end of the field's selection, or at its
  // caret; at the end of the text when that is at 0. The caret then stands
  // right after it.
  static void InsertVariable(QLineEdit& field, const QString& placeholder);
  // The source's last folder name added to the target ("/data/docs" and
  // "/backup" give "/backup/docs"); the target unchanged when that does not
  // apply (no name to take, or the target already ends with it).
  static QString SameInitialFolder(const QString& source, const QString& target);

  void accept() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* BuildSide(TSide side, QGridLayout& grid);
  QMenu* BuildMenu(TSide side);
  QString SideName(TSide side) const;

  void Normalize(TSide side);
  bool Expand(TSide side, std::string& expanded);
  void AddHistory(const QString& path);

  // Menu commands.
  void Browse(TSide side);
  void OpenFolder(TSide side);
  void Create(TSide side);
  void Swap();
  void ApplySameInitialFolder();

  const TJob* job_ = nullptr;
  TFolderPair* pair_ = nullptr;
  TClientOption* options_ = nullptr;
  bool isLocal_ = true;
  bool placed_ = false;

  QComboBox* fields_[2];
  QToolButton* buttons_[2];
  QMenu* menus_[2];
  QCheckBox* subfolders_;
  QPushButton* ok_;
  QList<QAction*> localActions_;
};

}  // namespace palvero
