// The filter editor's window, its pages and what OK stores; the mask list
// and browsing for masks are in FilterFormMasks.cpp.
#include "client/FilterForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/FormPlacement.h"
#include "client/HelpViewer.h"
#include "client/Images.h"
#include "client/MessageBoxes.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/Job.h"

namespace palvero {
namespace {

// The key under which the dialog's position and size are saved on each close and restored on its
// first show.
constexpr const char* kPlacement = "FilterFormPlacement";
// Indexed by filter kind: the kind list is filled in this order and its current index is used
// directly as the kind.
constexpr const char* kKindNames[] = {"Folder Name", "File Name", "File Date", "File Size",
                                      "File Attributes"};
// Also indexed by kind, and turned into the help page name in ShowHelpTopic, e.g. a size filter
// gives "filter_window_size.htm".
constexpr const char* kHelpWords[] = {"folder", "file", "date", "size", "attr"};
// The '&' marks each check box's mnemonic; Plain strips it when a caption is quoted in a message.
constexpr const char* kDateCaptions[] = {"&Before", "&After", "&Earlier than", "In &Recent"};
constexpr const char* kSizeCaptions[] = {"&More than", "&Less than"};
constexpr const char* kAttrCaptions[] = {"&Read-only", "Hi&dden", "&System", "&Archive"};

// Goes through the date's parts, so only whole seconds reach the editor.
QDateTime ToQt(TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
}

// Milliseconds from the editor are dropped, matching what ToQt gave.
TDateTime FromQt(const QDateTime& value) {
  const QDate date = value.date();
  const QTime time = value.time();
  return EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

bool IsNameKind(int kind) {
  return kind == fkFolderName || kind == fkFileName;
}

// The two name kinds share the mask page (0); every later kind is one page before its index, e.g.
// File Date (kind 2) is page 1 and File Attributes (kind 4) is page 3, matching the order the
// Build*Page calls add them.
int PageOf(int kind) {
  return IsNameKind(kind) ? 0 : kind - 1;
}

// e.g. "&More than" becomes "More than".
QString Plain(const char* caption) {
  return QString(caption).remove('&');
}

}  // namespace

std::unique_ptr<TFilter> EditFilter(QWidget* parent, const TJob& job, const TFilter* filter,
                                    const std::string& initialFolder) {
  // One editor for the whole process, made on first use.
  static QPointer<TFilterForm> form;
  // The form is parented to the window of the first caller only; the QPointer goes null if that
  // parent deletes it, and the next call then makes a new one.
  if (form.isNull()) form = new TFilterForm(parent != nullptr ? parent->window() : nullptr);
  // The editor stores into a copy: Cancel, or a list that changed while the
  // dialog ran, leaves the caller's filter as it was.
  std::unique_ptr<TFilter> copy = filter != nullptr ? Clone(filter) : nullptr;
  // The copy lives in this function for the whole exec, so the form's pointer to it stays valid
  // while the dialog runs.
  form->Prepare(copy.get(), initialFolder, job);
  // A second guard taken before exec: if the form is destroyed while it runs, `form` and `running`
  // both go null and nothing of it is touched afterwards.
  const QPointer<TFilterForm> running = form;
  const int result = form->exec();
  if (running.isNull() || result != QDialog::Accepted) return nullptr;
  // When editing, the form wrote into `copy`; when adding, the form made the filter at OK and
  // still owns it until it is taken here.
  return copy != nullptr ? std::move(copy) : form->TakeNewFilter();
}

TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Filter Properties");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildKindRow());
  pages_ = new QStackedWidget(this);
  BuildMaskPage();
  BuildDatePage();
  BuildSizePage();
  BuildAttributePage();
  layout->addWidget(pages_, 1);

  applyRow_ = new QWidget(this);
  auto* applyLayout = new QHBoxLayout(applyRow_);
  applyLayout->setContentsMargins(0, 12, 0, 0);
  auto* applyLabel = new QLabel("A&pply to", applyRow_);
  applyTo_ = new QComboBox(applyRow_);
  applyTo_->setObjectName("ApplyTo");
  applyTo_->addItems({"Both Sides", "Source Side", "Target Side"});
  applyLabel->setBuddy(applyTo_);
  applyLayout->addWidget(applyLabel);
  applyLayout->addWidget(applyTo_, 1);
  layout->addWidget(applyRow_);

  auto* buttons = new QDialogButtonBox(this);
  // OK is the default button, so Enter anywhere on the form accepts unless a control uses the key
  // itself.
  buttons->addButton("&OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  buttons->addButton(QDialogButtonBox::Help)->setToolTip("Help");
  connect(buttons, &QDialogButtonBox::accepted, this, &TFilterForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFilterForm::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &TFilterForm::ShowHelpTopic);
  layout->addWidget(buttons);
  resize(480, 400);
}

TFilterForm::~TFilterForm() = default;

QWidget* TFilterForm::BuildKindRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  typeList_ = new QComboBox(row);
  typeList_->setObjectName("TypeList");
  typeList_->addItems({"Include", "Exclude"});
  kindList_ = new QComboBox(row);
  kindList_->setObjectName("KindList");
  for (const char* name : kKindNames) kindList_->addItem(name);
  auto* link = new QLabel("<a href=\"#\">More about include/exclude</a>", row);
  link->setObjectName("IncludeLink");
  // The link's href is ignored; any click opens the include/exclude help topic, and a failure to
  // open it is reported in an error box.
  connect(link, &QLabel::linkActivated, this, [this] {
    QString error;
    if (!ShowHelp(this, "filter_window.htm#include", &error)) ShowError(this, error);
  });
  layout->addWidget(typeList_);
  layout->addWidget(kindList_, 1);
  layout->addWidget(link);
  // Changing Include/Exclude only retitles the pages; changing the kind switches the page, the
  // browse buttons and the icons through ShowKind.
  connect(typeList_, &QComboBox::currentIndexChanged, this, &TFilterForm::UpdateCaptions);
  connect(kindList_, &QComboBox::currentIndexChanged, this, &TFilterForm::ShowKind);
  return row;
}

void TFilterForm::BuildMaskPage() {
  maskGroup_ = new QGroupBox(pages_);
  auto* grid = new QGridLayout(maskGroup_);
  masks_ = new QListWidget(maskGroup_);
  masks_->setObjectName("Masks");
  masks_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The list spans rows 0 to 5 and columns 0 to 2, leaving column 3 for the button stack and row 6
  // for the mask box and its browse button.
  grid->addWidget(masks_, 0, 0, 6, 3);
  const auto button = [&](const char* caption, const char* name, int row) {
    auto* push = new QPushButton(caption, maskGroup_);
    push->setObjectName(name);
    // Not auto-default, so a mask button that has focus does not take over Enter from OK.
    push->setAutoDefault(false);
    grid->addWidget(push, row, 3);
    return push;
  };
  addMask_ = button("&Add", "AddMask", 0);
  changeMask_ = button("Cha&nge", "ChangeMask", 1);
  deleteMask_ = button("&Delete", "DeleteMask", 2);
  upMask_ = button("&Up", "UpMask", 3);
  downMask_ = button("Do&wn", "DownMask", 4);
  auto* label = new QLabel("&Mask", maskGroup_);
  maskBox_ = new QLineEdit(maskGroup_);
  maskBox_->setObjectName("MaskBox");
  label->setBuddy(maskBox_);
  grid->addWidget(label, 6, 0);
  grid->addWidget(maskBox_, 6, 1);

  // Each menu entry calls `handler` on this form with the entry's position, so the order of
  // `items` is the `how` value the browse method receives.
  const auto browseButton = [&](const char* name, const std::vector<const char*>& items, auto handler) {
    auto* tool = new QToolButton(maskGroup_);
    tool->setObjectName(name);
    tool->setIcon(ImageIcon(kOpenFolderImage));
    tool->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(tool);
    for (int how = 0; how < static_cast<int>(items.size()); ++how)
      connect(menu->addAction(items[static_cast<std::size_t>(how)]), &QAction::triggered, this,
              [this, handler, how] { (this->*handler)(how); });
    tool->setMenu(menu);
    grid->addWidget(tool, 6, 2);
    return tool;
  };
  // Only one of the two browse buttons is visible at a time (see ShowKind); both sit in the same
  // grid cell.
  browseFiles_ = browseButton("BrowseFiles",
                              {"&Browse for Extension...", "Browse for &Filename...",
                               "Browse for &Absolute Pathname...", "Browse for &Relative Pathname..."},
                              &TFilterForm::BrowseFiles);
  browseFolders_ = browseButton(
      "BrowseFolders",
      {"&Browse for Folder Name...", "Browse for &Absolute Path...", "Browse for &Relative Path..."},
      &TFilterForm::BrowseFolder);

  connect(addMask_, &QPushButton::clicked, this, &TFilterForm::Add);
  connect(changeMask_, &QPushButton::clicked, this, &TFilterForm::Change);
  connect(deleteMask_, &QPushButton::clicked, this, &TFilterForm::DeleteSelected);
  connect(upMask_, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(downMask_, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(masks_, &QListWidget::itemSelectionChanged, this, &TFilterForm::MaskSelectionChanged);
  // Scoped to the list widget, so Delete in the mask box still edits text instead of removing
  // masks.
  auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), masks_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(del, &QShortcut::activated, this, &TFilterForm::DeleteSelected);
  pages_->addWidget(maskGroup_);
}

void TFilterForm::BuildDatePage() {
  dateGroup_ = new QGroupBox(pages_);
  auto* grid = new QGridLayout(dateGroup_);
  // The check at index i uses caption i and the same bit i of the date filter's Conditions in
  // LoadDate and Store.
  for (int i = 0; i < 4; ++i) {
    dateChecks_[i] = new QCheckBox(kDateCaptions[i], dateGroup_);
    dateChecks_[i]->setObjectName(QString("Date%1").arg(i));
    grid->addWidget(dateChecks_[i], i, 0);
  }
  // The check in the same row enables the picker, so `row` must be the condition index, e.g.
  // dcBefore.
  const auto picker = [&](int row) {
    auto* edit = new QDateTimeEdit(dateGroup_);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale::system().dateTimeFormat(QLocale::ShortFormat));
    grid->addWidget(edit, row, 1, 1, 2);
    connect(dateChecks_[row], &QCheckBox::toggled, edit, &QWidget::setEnabled);
    return edit;
  };
  beforeDate_ = picker(dcBefore);
  afterDate_ = picker(dcAfter);
  const auto days = [&](int row, QLabel*& label) {
    auto* spin = new QSpinBox(dateGroup_);
    // Up to 99999 days back; 0 means today.
    spin->setRange(0, 99999);
    label = new QLabel(dateGroup_);
    label->setBuddy(spin);
    grid->addWidget(spin, row, 1);
    grid->addWidget(label, row, 2);
    connect(dateChecks_[row], &QCheckBox::toggled, spin, &QWidget::setEnabled);
    connect(dateChecks_[row], &QCheckBox::toggled, label, &QWidget::setEnabled);
    // Each new day count redraws both labels, since they show the calendar date the count stands
    // for.
    connect(spin, &QSpinBox::valueChanged, this, &TFilterForm::UpdateDateLabels);
    return spin;
  };
  earlierDays_ = days(dcEarlierThan, earlierLabel_);
  recentDays_ = days(dcInRecent, recentLabel_);
  earlierDays_->setObjectName("EarlierDays");
  recentDays_->setObjectName("RecentDays");
  earlierLabel_->setObjectName("EarlierLabel");
  recentLabel_->setObjectName("RecentLabel");
  // An empty last row takes the spare height, keeping the conditions at the top of the page.
  grid->setRowStretch(4, 1);
  pages_->addWidget(dateGroup_);
}

void TFilterForm::BuildSizePage() {
  sizeGroup_ = new QGroupBox(pages_);
  auto* grid = new QGridLayout(sizeGroup_);
  // Only digits can be typed: a size is a whole number of bytes.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  for (int i = 0; i < 2; ++i) {
    sizeChecks_[i] = new QCheckBox(kSizeCaptions[i], sizeGroup_);
    sizeChecks_[i]->setObjectName(QString("Size%1").arg(i));
    sizeBoxes_[i] = new QLineEdit(sizeGroup_);
    sizeBoxes_[i]->setObjectName(QString("SizeBox%1").arg(i));
    sizeBoxes_[i]->setValidator(digits);
    grid->addWidget(sizeChecks_[i], i, 0);
    grid->addWidget(sizeBoxes_[i], i, 1);
    grid->addWidget(new QLabel("Bytes", sizeGroup_), i, 2);
    // Only the box follows its check; LoadSize sets the initial enabled state because setChecked
    // does not emit on an unchanged value.
    connect(sizeChecks_[i], &QCheckBox::toggled, sizeBoxes_[i], &QWidget::setEnabled);
  }
  grid->setRowStretch(2, 1);
  pages_->addWidget(sizeGroup_);
}

void TFilterForm::BuildAttributePage() {
  attrGroup_ = new QGroupBox(pages_);
  auto* layout = new QVBoxLayout(attrGroup_);
  for (int i = 0; i < 4; ++i) {
    attrChecks_[i] = new QCheckBox(kAttrCaptions[i], attrGroup_);
    attrChecks_[i]->setObjectName(QString("Attr%1").arg(i));
    layout->addWidget(attrChecks_[i]);
  }
  layout->addStretch(1);
  pages_->addWidget(attrGroup_);
}

// ---- Filling and storing ---------------------------------------------------------------

void TFilterForm::Prepare(TFilter* filter, const std::string& initialFolder, const TJob& job) {
  // A null filter_ marks "new filter" for accept() and GetFilter().
  filter_ = filter;
  job_ = &job;
  initialFolder_ = QString::fromStdString(initialFolder);
  // A new filter from an earlier run that was never taken is dropped here.
  newFilter_.reset();
  // Made now, not with the window: "30 days ago" is counted from today.
  for (int kind = 0; kind < kFilterKindCount; ++kind)
    defaults_[static_cast<std::size_t>(kind)] = CreateFilter(kind);
  // Without a filter the controls show the File Name default made just above.
  const TFilter& shown = filter ? *filter : *defaults_[fkFileName];
  {
    // Blocked so that ShowKind does not run before the pages are loaded; it is called explicitly
    // once they are.
    const QSignalBlocker blocker(kindList_);
    kindList_->setCurrentIndex(shown.GetKind());
  }
  // An existing filter keeps its kind; only a new one may choose it.
  kindList_->setEnabled(filter == nullptr);
  typeList_->setCurrentIndex(shown.Type);
  // Only filters derived from TSidesFilter carry a side; for others the combo shows Both Sides.
  const auto* sides = dynamic_cast<const TSidesFilter*>(&shown);
  applyTo_->setCurrentIndex(sides ? sides->ApplyTo : asBoth);
  // The page of the filter's own kind shows the filter, every other page a fresh default, so
  // switching kind on a new filter starts from defaults.
  LoadPages(filter);
  maskBox_->clear();
  ShowKind();
  // Brings the mask buttons in line with the now empty selection of the reloaded list.
  MaskSelectionChanged();
}

TFilter* TFilterForm::GetFilter() const {
  return filter_ ? filter_ : newFilter_.get();
}

std::unique_ptr<TFilter> TFilterForm::TakeNewFilter() {
  return std::move(newFilter_);
}

void TFilterForm::LoadPages(const TFilter* filter) {
  // A Folder Name filter counts for the File Name page too, since both kinds use the same mask
  // page; e.g. editing a Folder Name filter fills the masks from it.
  const auto pick = [&](int kind) -> const TFilter& {
    if (filter && (filter->GetKind() == kind || (IsNameKind(kind) && IsNameKind(filter->GetKind()))))
      return *filter;
    return *defaults_[static_cast<std::size_t>(kind)];
  };
  LoadMasks(pick(fkFileName));
  LoadDate(pick(fkFileDate));
  LoadSize(pick(fkFileSize));
  LoadAttributes(pick(fkFileAttr));
}

void TFilterForm::LoadMasks(const TFilter& filter) {
  masks_->clear();
  // The cast holds because pick gives either a name-kind filter or the File Name default here.
  for (const std::string& mask : static_cast<const TNameFilter&>(filter).Names)
    masks_->addItem(QString::fromStdString(mask));
}

void TFilterForm::LoadDate(const TFilter& filter) {
  const auto& date = static_cast<const TDateFilter&>(filter);
  for (int i = 0; i < 4; ++i) dateChecks_[i]->setChecked(date.Conditions.Has(i));
  beforeDate_->setDateTime(ToQt(date.Before));
  afterDate_->setDateTime(ToQt(date.After));
  earlierDays_->setValue(date.EarlierThan);
  recentDays_->setValue(date.InRecent);
  // setChecked signals only changes: the enabled states are set here.
  for (int i = 0; i < 4; ++i) emit dateChecks_[i]->toggled(dateChecks_[i]->isChecked());
  UpdateDateLabels();
}

void TFilterForm::LoadSize(const TFilter& filter) {
  const auto& size = static_cast<const TSizeFilter&>(filter);
  // Same order as kSizeCaptions and the Conditions bits: index 0 is "More than", index 1 "Less
  // than".
  const int64_t values[] = {size.MoreThan, size.LessThan};
  for (int i = 0; i < 2; ++i) {
    sizeChecks_[i]->setChecked(size.Conditions.Has(i));
    sizeBoxes_[i]->setText(QString::number(values[i]));
    sizeBoxes_[i]->setEnabled(size.Conditions.Has(i));
  }
}

void TFilterForm::LoadAttributes(const TFilter& filter) {
  const auto& attr = static_cast<const TAttrFilter&>(filter);
  for (int i = 0; i < 4; ++i) attrChecks_[i]->setChecked(attr.Attributes.Has(i));
}

int TFilterForm::Kind() const {
  return kindList_->currentIndex();
}

void TFilterForm::ShowKind() {
  const int kind = Kind();
  pages_->setCurrentIndex(PageOf(kind));
  applyRow_->setVisible(!IsNameKind(kind));
  browseFolders_->setVisible(kind == fkFolderName);
  browseFiles_->setVisible(kind == fkFileName);
  const QIcon icon = ImageIcon(kind == fkFolderName ? 4 : 6);
  // Every existing row takes the icon of the current kind, so switching between folder and file
  // names repaints the whole list.
  for (int row = 0; row < masks_->count(); ++row) masks_->item(row)->setIcon(icon);
  UpdateCaptions();
}

void TFilterForm::UpdateCaptions() {
  // e.g. "Exclude" with a folder name filter titles the mask page "Exclude &Folders".
  const QString word = typeList_->currentText();
  maskGroup_->setTitle(word + (Kind() == fkFolderName ? " &Folders" : " &Files"));
  dateGroup_->setTitle(word + " &Files last Modified");
  sizeGroup_->setTitle(word + " &Files whose Size is");
  attrGroup_->setTitle(word + " &Files with any of the Attributes");
}

void TFilterForm::UpdateDateLabels() {
  // Today minus the count, in the system's short date format; e.g. 30 shows the date thirty days
  // before today.
  const auto dayText = [](int days) {
    return QLocale::system().toString(QDate::currentDate().addDays(-days), QLocale::ShortFormat);
  };
  earlierLabel_->setText(QString("&Days  (Date %1 and Before)").arg(dayText(earlierDays_->value())));
  recentLabel_->setText(QString("Day&s  (Date %1 and Later)").arg(dayText(recentDays_->value())));
}

// A checked size condition needs a number of bytes the filter can hold.
bool TFilterForm::CheckSizes() {
  // Unchecked conditions are not checked, so any text may stay in their boxes.
  for (int i = 0; i < 2; ++i) {
    if (!sizeChecks_[i]->isChecked()) continue;
    bool ok = false;
    const qlonglong value = sizeBoxes_[i]->text().toLongLong(&ok);
    // An empty box, or digits too large for a 64-bit count, fails toLongLong; the validator
    // already keeps out signs, but negatives are refused here as well.
    if (ok && value >= 0) continue;
    ShowWarning(this, QString("Could not parse size: %1").arg(Plain(kSizeCaptions[i])));
    sizeBoxes_[i]->setFocus();
    return false;
  }
  return true;
}

void TFilterForm::Store(TFilter& filter) const {
  // Chosen by the filter's kind; it equals the combo's kind because an existing filter's kind is
  // locked and a new one is made from Kind().
  switch (filter.GetKind()) {
    case fkFolderName:
    case fkFileName: {
      auto& names = static_cast<TNameFilter&>(filter).Names;
      names.clear();
      for (int row = 0; row < masks_->count(); ++row)
        names.push_back(masks_->item(row)->text().toStdString());
      break;
    }
    case fkFileDate: {
      auto& date = static_cast<TDateFilter&>(filter);
      for (int i = 0; i < 4; ++i) date.Conditions.Set(i, dateChecks_[i]->isChecked());
      date.Before = FromQt(beforeDate_->dateTime());
      date.After = FromQt(afterDate_->dateTime());
      date.EarlierThan = earlierDays_->value();
      date.InRecent = recentDays_->value();
      break;
    }
    case fkFileSize: {
      auto& size = static_cast<TSizeFilter&>(filter);
      int64_t* values[] = {&size.MoreThan, &size.LessThan};
      for (int i = 0; i < 2; ++i) {
        size.Conditions.Set(i, sizeChecks_[i]->isChecked());
        // An unchecked box that does not read as a number keeps the old one.
        bool ok = false;
        const qlonglong value = sizeBoxes_[i]->text().toLongLong(&ok);
        // For a size filter the checked boxes already passed CheckSizes in accept().
        if (ok && value >= 0) *values[i] = value;
      }
      break;
    }
    case fkFileAttr: {
      auto& attr = static_cast<TAttrFilter&>(filter);
      for (int i = 0; i < 4; ++i) attr.Attributes.Set(i, attrChecks_[i]->isChecked());
      break;
    }
  }
  // The type list's index is taken as the TFilterType value, so its items must stay in that enum's
  // order; the same holds for the Apply to list below.
  filter.Type = static_cast<TFilterType>(typeList_->currentIndex());
  if (auto* sides = dynamic_cast<TSidesFilter*>(&filter))
    sides->ApplyTo = static_cast<TApplySide>(applyTo_->currentIndex());
}

void TFilterForm::accept() {
  // Sizes are checked only when the size page is the one being stored; on failure the dialog stays
  // open with focus on the bad box.
  if (Kind() == fkFileSize && !CheckSizes()) return;
  // The new filter gets the kind chosen in the list and stays owned by the form until
  // TakeNewFilter.
  if (filter_ == nullptr) newFilter_ = CreateFilter(Kind());
  Store(*GetFilter());
  QDialog::accept();
}

void TFilterForm::done(int result) {
  // Saved on every way out, including Cancel, Escape and the close button.
  SavePlacement(*this, kPlacement);
  QDialog::done(result);
}

void TFilterForm::showEvent(QShowEvent* event) {
  // The form is reused for every edit, so the saved placement is applied on its first show only;
  // later shows keep wherever it was left.
  if (!placed_) {
    placed_ = true;
    RestorePlacement(*this, kPlacement);
  }
  QDialog::showEvent(event);
}

void TFilterForm::keyPressEvent(QKeyEvent* event) {
  // Plain F1 only; F1 with a modifier is passed on to QDialog.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelpTopic();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFilterForm::ShowHelpTopic() {
  QString error;
  // The topic follows the kind currently chosen, so help matches the visible page.
  if (!ShowHelp(this, QString("filter_window_%1.htm").arg(kHelpWords[Kind()]), &error))
    ShowError(this, error);
}

}  // namespace palvero
