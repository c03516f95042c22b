// The run's messages: the time column shows the whole date and time beside
// the kind's icon, in the font the panel has now.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidgetItem>

#include "client/InfoPanels.h"
#include "model/DateTime.h"
#include "model/ExecMsg.h"
#include "model/ExecStat.h"

namespace palvero {
namespace {

// Room the time column needs for its icons and the widest of its texts.
int NeededWidth(const TMessagesPanel& panel) {
  int widest = 0;
  for (int i = 0; i < panel.topLevelItemCount(); ++i)
    widest = std::max(widest, panel.fontMetrics().horizontalAdvance(panel.topLevelItem(i)->text(0)));
  return widest + panel.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &panel);
}

TEST(MessagesPanelTest, TheTimeColumnHoldsTheWholeTimeInEveryFont) {
  TExecStat stat;
  stat.AddMessage(emInfo, "Job start", EncodeDateTime(2026, 9, 28, 23, 58, 58));
  stat.AddMessage(emError, "Could not copy", EncodeDateTime(2026, 12, 14, 4, 49, 40));
  TMessagesPanel panel;
  panel.resize(700, 200);
  panel.show();
  panel.ShowMessages(stat);
  ASSERT_EQ(panel.topLevelItemCount(), 2);
  EXPECT_GE(panel.header()->sectionSize(0), NeededWidth(panel));

  QFont larger = panel.font();
  larger.setPointSizeF(larger.pointSizeF() * 2);
  panel.setFont(larger);
  panel.ShowMessages(stat);
  EXPECT_GE(panel.header()->sectionSize(0), NeededWidth(panel));
}

}  // namespace
}  // namespace palvero
