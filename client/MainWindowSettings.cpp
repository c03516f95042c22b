// What the main window keeps between runs, in the user's settings under
// "\SOFTWARE\Palvero": placement, sort, columns, the active tab and the
// panel height, and the toolbar's state under "\SOFTWARE\Palvero\Toolbar";
// and the client font.
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>

#include "client/ClientContext.h"
#include "client/ClientFont.h"
#include "client/ConnectionDialog.h"
#include "client/InfoPanels.h"
#include "client/JobTreeModel.h"
#include "client/MainWindow.h"
#include "platform/Settings.h"

namespace palvero {
namespace {

// Every value here is read and written under the user's settings root.
constexpr TRegRoot kUser = TRegRoot::User;

// The value is read as text, with an empty default. Because decoding aborts on the first error, a
// malformed value gives an empty array, which the callers treat the same as nothing stored.
QByteArray ReadBase64(std::string_view key, const char* name) {
  const std::string text = RegReadText(kUser, key, name, "");
  return QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
}

std::string Base64(const QByteArray& bytes) {
  return bytes.toBase64().toStdString();
}

// Replaces "%1" with n. For example, Numbered("JobColWidth%1", 3) gives "JobColWidth3". Callers
// pass the column index plus one, so stored names count from 1.
std::string Numbered(const char* format, int n) {
  return QString(format).arg(n).toStdString();
}

// A frame that overlaps any screen's available area, even partly, counts as visible. With no
// screens the result is false.
bool OnSomeScreen(const QRect& frame) {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().intersects(frame)) return true;
  return false;
}

}  // namespace

// Menus are popup windows and do not inherit the window's font, so each one is set explicitly. The
// tree header is set as well.
void TMainWindow::ApplyClientFont() {
  const QFont font = ClientFont(context_.Options);
  setFont(font);
  for (QMenu* menu : findChildren<QMenu*>()) menu->setFont(font);
  tree_->header()->setFont(font);
}

void TMainWindow::RestoreLayout() {
  const std::string_view key = kRegKeyPalvero;
  ApplyClientFont();
  // Placement: a value that does not decode, or a place off every screen,
  // leaves the window centred at its default size.
  const QByteArray geometry = ReadBase64(key, "MainFormPlacement");
  // The re-centring runs only when a non-empty placement was restored and the restored frame then
  // lies off every screen. Without a primary screen the restored placement stays as it is.
  if (!geometry.isEmpty() && restoreGeometry(geometry) && !OnSomeScreen(frameGeometry())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      resize(780, 546);
      // Puts the window's centre on the centre of the available area. For example, with a 780x546
      // window whose rect centre is (389,272) and an area centred at (960,520), the top-left goes
      // to (571,248).
      move(screen->availableGeometry().center() - rect().center());
    }
  }
  QHeaderView* header = tree_->header();
  for (int column = 0; column < TJobTreeModel::kColumnCount; ++column) {
    const int n = column + 1;
    // A stored width is raised to at least 16 pixels. Without a stored value the width is 128.
    header->resizeSection(column, std::max(16, RegReadInt(kUser, key, Numbered("JobColWidth%1", n), 128)));
    header->setSectionHidden(column,
                             column != 0 && !RegReadBool(kUser, key, Numbered("JobColVisible%1", n), true));
  }
  // No saved width for the first column means nothing has been saved yet. In that case the name
  // column is later widened to fit its content by FitNameColumn.
  fitNameColumn_ = !RegValueExists(kUser, key, "JobColWidth1");
  // Positions after widths: moving sections renumbers the visual order.
  for (int position = 0; position < TJobTreeModel::kColumnCount; ++position) {
    // Target positions are filled in ascending order, and column 0 is never moved by a stored
    // value. A column without a stored position defaults to its own index. For example,
    // JobColPos3=1 moves column 2 to position 1.
    for (int column = 1; column < TJobTreeModel::kColumnCount; ++column) {
      if (RegReadInt(kUser, key, Numbered("JobColPos%1", column + 1), column) == position)
        header->moveSection(header->visualIndex(column), position);
    }
  }
  for (int column = 0; column < 2; ++column) {
    PropertyPanel().header()->resizeSection(
        column, RegReadInt(kUser, key, Numbered("InfoColWidth%1", column + 1), column == 0 ? 200 : 300));
    MessagesPanel().header()->resizeSection(
        column, RegReadInt(kUser, key, Numbered("MsgColWidth%1", column + 1), column == 0 ? 150 : 400));
  }
  // Clamping keeps a stored value from naming a column that does not exist. For direction, 1 means
  // descending and any other value means ascending.
  const int sortColumn =
      std::clamp(RegReadInt(kUser, key, "JobSortColumn", 0), 0, TJobTreeModel::kColumnCount - 1);
  const int direction = RegReadInt(kUser, key, "JobSortDirection", 0);
  tree_->sortByColumn(sortColumn, direction == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  // The tab index is clamped to 0..2, the three info tabs.
  ShowInfoTab(static_cast<TInfoTab>(std::clamp(RegReadInt(kUser, key, "InfoPanel", 0), 0, 2)));
  const int panelHeight = RegReadInt(kUser, key, "InfoPanelHeight", 215);
  // The top pane gets the window height minus the stored panel height, and each pane gets at least
  // 50. For example, height 600 and panel 215 give {385, 215}. The value comes from
  // tabs_->height() as saved by SaveLayout.
  splitter_->setSizes({std::max(50, height() - panelHeight), std::max(50, panelHeight)});
  // The toolbar has its own key. An empty or undecodable state leaves the toolbar as built.
  const QByteArray state = ReadBase64(kRegKeyToolbar, "State");
  if (!state.isEmpty()) restoreState(state);
  ApplyToolbarText(context_.Options.ToolbarText);
}

// The flag lets only one fit be pending at a time. The zero-delay timer runs the fit after the
// current batch of events has been handled.
void TMainWindow::QueueNameColumnFit() {
  if (!fitNameColumn_ || nameFitQueued_) return;
  // Once the rows of this turn are in and laid out.
  nameFitQueued_ = true;
  QTimer::singleShot(0, this, &TMainWindow::FitNameColumn);
}

void TMainWindow::FitNameColumn() {
  // Clearing the flag first lets later row changes queue another fit.
  nameFitQueued_ = false;
  if (!fitNameColumn_) return;
  QHeaderView* header = tree_->header();
  const int current = header->sectionSize(0);
  // The tree's own measure (indentation included), public only on its base.
  const QAbstractItemView& view = *tree_;
  const int wanted = std::max(view.sizeHintForColumn(0), header->sectionSizeHint(0));
  // The fit only ever widens the column; it never shrinks one that is already wide enough.
  if (wanted <= current) return;
  // The flag is raised only for the duration of this resize, so code reacting to the section
  // resize can tell this fit from other resizes.
  fittingNameColumn_ = true;
  // The growth is capped at half the window width, unless the column is already wider. For
  // example, current 128, wanted 500 and width 780 give min(500, max(128, 390)) = 390.
  header->resizeSection(0, std::min(wanted, std::max(current, width() / 2)));
  fittingNameColumn_ = false;
}

// Writes the same value names that RestoreLayout reads. Positions are stored as visual indexes,
// and each key is written in a single call.
void TMainWindow::SaveLayout() const {
  std::vector<TRegValue> values;
  values.push_back({"MainFormPlacement", Base64(saveGeometry())});
  const QHeaderView* header = tree_->header();
  for (int column = 0; column < TJobTreeModel::kColumnCount; ++column) {
    const int n = column + 1;
    values.push_back({Numbered("JobColWidth%1", n), header->sectionSize(column)});
    values.push_back({Numbered("JobColVisible%1", n), header->isSectionHidden(column) ? 0 : 1});
    values.push_back({Numbered("JobColPos%1", n), header->visualIndex(column)});
  }
  for (int column = 0; column < 2; ++column) {
    values.push_back({Numbered("InfoColWidth%1", column + 1), properties_->header()->sectionSize(column)});
    values.push_back({Numbered("MsgColWidth%1", column + 1), messages_->header()->sectionSize(column)});
  }
  values.push_back({"JobSortColumn", header->sortIndicatorSection()});
  values.push_back({"JobSortDirection", header->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0});
  values.push_back({"InfoPanel", tabs_->currentIndex()});
  values.push_back({"InfoPanelHeight", tabs_->height()});
  RegWriteValues(kUser, kRegKeyPalvero, values);
  RegWriteValues(kUser, kRegKeyToolbar, {{"State", Base64(saveState())}});
}

}  // namespace palvero
