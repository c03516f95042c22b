// TElidedLabel: a one-line label for values of any length (commands,
// paths) in a panel of fixed columns. It shows what fits, cut in the middle
// with an ellipsis so both ends stay readable, and gives the whole text in
// its tool tip; the layout may make it narrower than its text.
#pragma once

#include <QLabel>
#include <QString>

class QResizeEvent;

namespace palvero {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  // The whole text's size, so that a layout with room to spare shows it;
  // and at the least that of about kKeptCharacters characters, so that one
  // without may cut a long text.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kKeptCharacters = 22;

  void ShowWhatFits();

  QString full_;
};

}  // namespace palvero
