// "Filter Properties": the dialog in which the user makes a new include or
// exclude filter for the job being edited, or changes one of its filters.
// One page per filter kind: the masks of a folder or file name filter, the
// date, size or attribute conditions, and the side a condition looks at.
// Masks are checked to expand for the job, but stored as typed.
#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace palvero {

class TFilter;
class TJob;

// Opens the process's filter editor on a copy of `filter`, or with a null
// filter on a new one; `job` is the job being edited, whose placeholders the
// masks must expand for. `initialFolder` is where browsing starts (the job
// editor passes the selected, else the first enabled, else the first pair's
// source). The edited copy or the new filter on OK, null on Cancel: the
// caller puts it into its list, and `filter` is untouched either way.
std::unique_ptr<TFilter> EditFilter(QWidget* parent, const TJob& job, const TFilter* filter,
                                    const std::string& initialFolder);

class TFilterForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFilterForm(QWidget* parent = nullptr);
  ~TFilterForm() override;

  // Resets every control: from `filter` (whose kind then cannot change), or
  // for null a File Name exclude filter on both sides, with every page
  // showing a new filter's defaults.
  void Prepare(TFilter* filter, const std::string& initialFolder, const TJob& job);
  // After OK: the filter given to Prepare, or the new one (still owned here
  // until taken).
  TFilter* GetFilter() const;
  std::unique_ptr<TFilter> TakeNewFilter();

  // The masks typed into the box: one mask when the text holds no double
  // quote, else blank-separated items with double quotes around blanks.
  static QStringList SplitMasks(const QString& text);
  static QString JoinMasks(const QStringList& masks);

  void accept() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildMaskPage();
  void BuildDatePage();
  void BuildSizePage();
  void BuildAttributePage();
  QWidget* BuildKindRow();

  int Kind() const;
  void ShowKind();
  void UpdateCaptions();
  void LoadPages(const TFilter* filter);
  void LoadMasks(const TFilter& filter);
  void LoadDate(const TFilter& filter);
  void LoadSize(const TFilter& filter);
  void LoadAttributes(const TFilter& filter);
  bool CheckSizes();
  void Store(TFilter& filter) const;
  void ShowHelpTopic();

  // The mask list.
  bool ExpandAll(const QStringList& masks);
  void AddMasks(const QStringList& masks);
  bool Add();
  void Change();
  void DeleteSelected();
  void MoveSelected(bool up);
  void MaskSelectionChanged();
  QStringList SelectedMasks() const;
  void UpdateDateLabels();

  // Browsing for masks.
  void BrowseFiles(int how);
  void BrowseFolder(int how);
  QString MakeRelative(const QString& path) const;
  void PutAndAdd(const QStringList& masks);

  TFilter* filter_ = nullptr;
  const TJob* job_ = nullptr;
  QString initialFolder_;
  std::unique_ptr<TFilter> newFilter_;
  // A new filter of each kind, made at Prepare: what the pages show first.
  std::array<std::unique_ptr<TFilter>, 5> defaults_;
  bool placed_ = false;

  QComboBox* typeList_;
  QComboBox* kindList_;
  QStackedWidget* pages_;
  QWidget* applyRow_;
  QComboBox* applyTo_;
  // Mask page.
  QGroupBox* maskGroup_;
  QListWidget* masks_;
  QLineEdit* maskBox_;
  QPushButton* addMask_;
  QPushButton* changeMask_;
  QPushButton* deleteMask_;
  QPushButton* upMask_;
  QPushButton* downMask_;
  QToolButton* browseFiles_;
  QToolButton* browseFolders_;
  // Date page.
  QGroupBox* dateGroup_;
  std::array<QCheckBox*, 4> dateChecks_{};
  QDateTimeEdit* beforeDate_;
  QDateTimeEdit* afterDate_;
  QSpinBox* earlierDays_;
  QSpinBox* recentDays_;
  QLabel* earlierLabel_;
  QLabel* recentLabel_;
  // Size page.
  QGroupBox* sizeGroup_;
  std::array<QCheckBox*, 2> sizeChecks_{};
  std::array<QLineEdit*, 2> sizeBoxes_{};
  // Attribute page.
  QGroupBox* attrGroup_;
  std::array<QCheckBox*, 4> attrChecks_{};
};

}  // namespace palvero
