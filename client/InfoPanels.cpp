/*
 * Fills the three information widgets from model objects. The property panel turns a TInfo tree
 * into tree items. It keeps each line's value in column 1's UserRole and its image number in
 * column 0's UserRole, so the value text can be hidden on expand and restored on collapse. The
 * statistics panel builds its captions, counts grid and progress bars once in the constructor;
 * ShowStatistics only rewrites texts and bar values. The messages panel rebuilds its whole list on
 * every ShowMessages, and both tree panels clear the selection when the user clicks empty space.
 */
#include "client/InfoPanels.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <algorithm>

#include "client/ElidedLabel.h"
#include "client/Images.h"
#include "model/DateTime.h"
#include "model/ExecStat.h"
#include "model/Info.h"

namespace palvero {
namespace {

// These are image numbers, not flags. A line with image 6 and sub-lines starts expanded and keeps
// showing its value; one with image 17 starts expanded but hides its value while expanded.
constexpr int kExpandedImage = 6;    // lines that start expanded and keep their value
constexpr int kExpandedImage2 = 17;  // lines that start expanded

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Run messages carry local wall-clock time; shown in the user's locale.
QString LocalDateTimeText(TDateTime value) {
  // The stored parts are rebuilt as a QDateTime with no time-zone conversion, then printed in the
  // system locale's short format.
  const DateTimeParts parts = DecodeDateTime(value);
  const QDateTime moment(QDate(parts.year, parts.month, parts.day),
                         QTime(parts.hour, parts.minute, parts.second, parts.millisecond));
  return QLocale::system().toString(moment, QLocale::ShortFormat);
}

// Only a press that hits no item clears the selection; the default handling that follows still
// sees every press.
void ClearSelectionOnEmptySpace(QTreeWidget& tree, QMouseEvent* event) {
  if (tree.itemAt(event->pos()) == nullptr) tree.clearSelection();
}

}  // namespace

// ---- Properties ---------------------------------------------------------------------------

TPropertyPanel::TPropertyPanel(QWidget* parent) : QTreeWidget(parent) {
  // Two columns, the first starting 200 pixels wide; lines with sub-lines get expand markers.
  setColumnCount(2);
  setHeaderLabels({"Parameters", "Values"});
  header()->resizeSection(0, 200);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  // The value of a line with sub-lines is their summary: hidden while they
  // show, except for the lines that stay summarized.
  connect(this, &QTreeWidget::itemExpanded, this, &TPropertyPanel::UpdateValueVisibility);
  connect(this, &QTreeWidget::itemCollapsed, this, &TPropertyPanel::UpdateValueVisibility);
}

void TPropertyPanel::ShowInfo(const TInfo* info) {
  clear();
  if (info != nullptr) AddLines(*info, invisibleRootItem());
}

// Each child of `info` becomes one item under `parent`. Its own sub-lines are added recursively
// before its expansion is set, so setExpanded acts on an item that already has children. An
// OverlayIndex of -1 gives a null icon in the value column.
void TPropertyPanel::AddLines(const TInfo& info, QTreeWidgetItem* parent) {
  for (const auto& line : info.Children) {
    auto* item = new QTreeWidgetItem(parent, {Text(line->Name), Text(line->Value)});
    // The raw value is kept here because the visible text in column 1 may be emptied by
    // UpdateValueVisibility.
    item->setData(1, Qt::UserRole, Text(line->Value));
    item->setData(0, Qt::UserRole, line->ImageIndex);
    item->setIcon(0, ImageIcon(line->ImageIndex));
    item->setIcon(1, ImageIcon(line->OverlayIndex));
    AddLines(*line, item);
    if (line->Children.Count() > 0 &&
        (line->ImageIndex == kExpandedImage || line->ImageIndex == kExpandedImage2)) {
      item->setExpanded(true);
    }
    // Applied straight after the expansion is set, so a line that starts expanded begins with its
    // value already hidden, or kept for image 6.
    UpdateValueVisibility(item);
  }
}

void TPropertyPanel::UpdateValueVisibility(QTreeWidgetItem* item) {
  // Hidden only when the line has sub-lines, is expanded and is not image 6. E.g. an expanded
  // image-17 line shows an empty value, and collapsing it puts back the text stored in UserRole.
  const bool hide =
      item->childCount() > 0 && item->isExpanded() && item->data(0, Qt::UserRole).toInt() != kExpandedImage;
  item->setText(1, hide ? QString() : item->data(1, Qt::UserRole).toString());
}

void TPropertyPanel::mousePressEvent(QMouseEvent* event) {
  ClearSelectionOnEmptySpace(*this, event);
  QTreeWidget::mousePressEvent(event);
}

// ---- Statistics -----------------------------------------------------------------------------

namespace {

// The nine value captions, in the same order as values_ and as the texts in ShowStatistics.
const char* const kValueCaptions[] = {"Execution:", "Elapsed time:", "Remaining time:", "Result:", "Source:",
                                      "Target:",    "Action:",       "Current file:",   "Started:"};
const char* const kRowCaptions[] = {"Folders", "Files", "Bytes"};
// kColumnKinds must stay parallel to these captions: grid column c shows counter kind
// kColumnKinds[c], so "Pending" shows skPending.
const char* const kColumnCaptions[] = {"Added",    "Updated", "Deleted", "Skipped",
                                       "Excluded", "Pending", "Total"};
// Columns of the grid in counter kinds.
constexpr int kColumnKinds[] = {skAdded, skUpdated, skDeleted, skSkipped, skExcluded, skPending, skTotal};

// Bars show a percentage from 0 to 100, with the number drawn on them.
QProgressBar* MakeBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setTextVisible(true);
  return bar;
}

}  // namespace

TStatisticsPanel::TStatisticsPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QGridLayout(this);
  for (int i = 0; i < static_cast<int>(values_.size()); ++i) {
    // There are three caption/value pairs per row: i/3 is the row and (i%3)*2 the caption column.
    // E.g. i = 4 ("Source:") puts its caption in row 1, column 2 and its value in column 3.
    layout->addWidget(new QLabel(kValueCaptions[i], this), i / 3, (i % 3) * 2);
    values_[static_cast<std::size_t>(i)] = new TElidedLabel(this);
    values_[static_cast<std::size_t>(i)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(values_[static_cast<std::size_t>(i)], i / 3, (i % 3) * 2 + 1);
  }
  auto* grid = new QGridLayout;
  // Row 0 holds the column captions in columns 1 to 7; rows 1 to 3 hold folders, files and bytes,
  // with the row caption in column 0.
  for (int c = 0; c < 7; ++c) grid->addWidget(new QLabel(kColumnCaptions[c], this), 0, c + 1, Qt::AlignRight);
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(kRowCaptions[r], this), r + 1, 0);
    for (int c = 0; c < 7; ++c) {
      auto* label = new QLabel(this);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      counts_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = label;
      grid->addWidget(label, r + 1, c + 1);
    }
  }
  // The counts grid goes under the three value rows and spans all six of their columns. The bars
  // follow in row 4, and the stretch on row 5 takes up any extra height below them.
  layout->addLayout(grid, 3, 0, 1, 6);
  auto* bars = new QGridLayout;
  actionBar_ = MakeBar(this);
  foldersBar_ = MakeBar(this);
  filesBar_ = MakeBar(this);
  bytesBar_ = MakeBar(this);
  const std::pair<const char*, QProgressBar*> rows[] = {
      {"Action", actionBar_}, {"Folders", foldersBar_}, {"Files", filesBar_}, {"Bytes", bytesBar_}};
  for (int i = 0; i < 4; ++i) {
    bars->addWidget(new QLabel(rows[i].first, this), i, 0);
    bars->addWidget(rows[i].second, i, 1);
  }
  layout->addLayout(bars, 4, 0, 1, 6);
  layout->setRowStretch(5, 1);
}

void TStatisticsPanel::ShowStatistics(const TExecStat& s) {
  // One "now" feeds both the elapsed and the remaining time, so the two are computed for the same
  // moment.
  const TDateTime now = Now();
  const std::string texts[] = {s.StartTypeText(), s.DurationText(now),  s.RemainingTimeText(now),
                               s.ResultText(),    s.SourceFolderText(), s.TargetFolderText(),
                               s.ActionText(),    s.CurrentFileText(),  s.StartTextWithMode()};
  // texts[i] goes to the label captioned kValueCaptions[i]; the two lists must keep the same
  // order.
  for (std::size_t i = 0; i < values_.size(); ++i) values_[i]->SetFullText(Text(texts[i]));
  for (int c = 0; c < 7; ++c) {
    const int kind = kColumnKinds[c];
    counts_[0][static_cast<std::size_t>(c)]->setText(Text(s.FoldersText(kind)));
    counts_[1][static_cast<std::size_t>(c)]->setText(Text(s.FilesText(kind)));
    counts_[2][static_cast<std::size_t>(c)]->setText(Text(s.BytesText(kind)));
  }
  // The current file's progress means something only while bytes move.
  actionBar_->setVisible(s.IsRunning() && s.BytesAdded + s.BytesUpdated > 0);
  // The value is set even while the bar is hidden, so it is already current when the bar shows
  // again.
  actionBar_->setValue(s.CurrentFilePercent());
  foldersBar_->setValue(s.FoldersPercent());
  filesBar_->setValue(s.FilesPercent());
  bytesBar_->setValue(s.BytesPercent());
}

// No range check: row must be 0 to 2 and column 0 to 6.
QString TStatisticsPanel::CountText(int row, int column) const {
  return counts_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]->text();
}

QString TStatisticsPanel::ValueText(int line) const {
  return values_[static_cast<std::size_t>(line)]->FullText();
}

// isHidden reflects only this bar's own setVisible call; isVisible would also be false whenever
// the panel itself is not on screen.
bool TStatisticsPanel::ActionBarVisible() const {
  return !actionBar_->isHidden();
}

// ---- Messages -------------------------------------------------------------------------------

TMessagesPanel::TMessagesPanel(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({"Time", "Messages"});
  header()->resizeSection(0, 150);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
}

// The list is cleared, then refilled with one addTopLevelItems call for the whole batch. The items
// are built without a parent and belong to the tree once added.
void TMessagesPanel::ShowMessages(const TExecStat& statistics) {
  clear();
  QList<QTreeWidgetItem*> items;
  for (const auto& message : statistics.Messages) {
    auto* item = new QTreeWidgetItem({LocalDateTimeText(message->Time), Text(message->Text)});
    item->setIcon(0, MessageKindIcon(message->Kind));
    items.append(item);
  }
  addTopLevelItems(items);
  // The time is never cut: the column grows to what its texts need in the
  // font of the moment (a wider one, a longer date format).
  header()->resizeSection(0, std::max(header()->sectionSize(0), sizeHintForColumn(0)));
}

void TMessagesPanel::mousePressEvent(QMouseEvent* event) {
  ClearSelectionOnEmptySpace(*this, event);
  QTreeWidget::mousePressEvent(event);
}

}  // namespace palvero
