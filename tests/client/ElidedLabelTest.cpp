// The label for values of any length: a text that does not fit is cut in
// the middle, both ends kept, and given whole in the tool tip; with room
// for it, the whole text shows and there is no tool tip.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "client/ElidedLabel.h"

namespace palvero {
namespace {

TEST(ElidedLabelTest, ShowsWhatFitsAndTheWholeTextInTheToolTip) {
  const QString command =
      "Wait for pre-sync process to end: /bin/cat \"/tmp/a-long-folder-name/and-a-file.txt\"";
  TElidedLabel label;
  label.show();
  const int height = label.sizeHint().height();
  label.SetFullText(command);
  label.resize(160, height);
  const QString shown = label.text();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("Wait")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("txt\"")) << shown.toStdString();
  EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
  EXPECT_EQ(label.toolTip(), command);
  EXPECT_EQ(label.FullText(), command);
  // The layout may give it less room than its text needs.
  EXPECT_LT(label.minimumSizeHint().width(), label.fontMetrics().horizontalAdvance(command));

  label.resize(label.fontMetrics().horizontalAdvance(command) + 40, height);
  EXPECT_EQ(label.text(), command);
  EXPECT_TRUE(label.toolTip().isEmpty());

  // A short text while narrow again is shown whole.
  label.resize(160, height);
  label.SetFullText("N/A");
  EXPECT_EQ(label.text(), "N/A");
  EXPECT_TRUE(label.toolTip().isEmpty());
}

}  // namespace
}  // namespace palvero
