// The three information panels below the jobs tree: the selected item's
// property list, the statistics of the selected job's run, and the run's
// messages.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <array>

class QLabel;
class QProgressBar;

namespace palvero {

class TElidedLabel;
class TExecStat;
class TInfo;

// "Parameters" and "Values": the lines an item describes itself with.
class TPropertyPanel : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TPropertyPanel(QWidget* parent = nullptr);
  // Shows the lines of `info` (its children); null empties the panel.
  void ShowInfo(const TInfo* info);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void AddLines(const TInfo& info, QTreeWidgetItem* parent);
  void UpdateValueVisibility(QTreeWidgetItem* item);
};

// The run's kind, times, result, current work, the counts grid and four
// progress bars.
class TStatisticsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TStatisticsPanel(QWidget* parent = nullptr);
  void ShowStatistics(const TExecStat& statistics);

  // Labels by row and column of the counts grid (rows: folders, files,
  // bytes; columns: Added, Updated, Deleted, Skipped, Excluded, Pending,
  // Total) and the value labels, for tests.
  QString CountText(int row, int column) const;
  QString ValueText(int line) const;
  bool ActionBarVisible() const;

 private:
  std::array<TElidedLabel*, 9> values_{};
  std::array<std::array<QLabel*, 7>, 3> counts_{};
  QProgressBar* actionBar_ = nullptr;
  QProgressBar* foldersBar_ = nullptr;
  QProgressBar* filesBar_ = nullptr;
  QProgressBar* bytesBar_ = nullptr;
};

// "Time" and "Messages", an image by message kind.
class TMessagesPanel : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TMessagesPanel(QWidget* parent = nullptr);
  void ShowMessages(const TExecStat& statistics);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace palvero
