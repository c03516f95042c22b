/*
 * Builds the client's message boxes on QMessageBox. Each box gets the shared caption, an icon
 * chosen from TBoxKind, the given buttons and application modality, and is then run with exec(),
 * which returns the pressed button. ShowWarning and ShowError are single-OK shortcuts.
 * ShowCheckBox adds a check box to the box and returns its final state together with the button.
 */
#include "client/MessageBoxes.h"

#include <QCheckBox>

namespace palvero {
namespace {

QMessageBox::Icon IconOf(TBoxKind kind) {
  switch (kind) {
    case TBoxKind::Information:
      return QMessageBox::Information;
    case TBoxKind::Warning:
      return QMessageBox::Warning;
    case TBoxKind::Error:
      return QMessageBox::Critical;
    case TBoxKind::Question:
      return QMessageBox::Question;
  }
  // Reached only for a value outside the four listed kinds.
  return QMessageBox::NoIcon;
}

}  // namespace

QMessageBox::StandardButton ShowBox(QWidget* parent, TBoxKind kind, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
  QMessageBox box(IconOf(kind), kBoxCaption, text, buttons, parent);
  box.setWindowModality(Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowBox(parent, TBoxKind::Warning, text);
}

void ShowError(QWidget* parent, const QString& text) {
  ShowBox(parent, TBoxKind::Error, text);
}

TCheckedAnswer ShowCheckBox(QWidget* parent, TBoxKind kind, const QString& text,
                            QMessageBox::StandardButtons buttons, const QString& checkCaption, bool checked) {
  QMessageBox box(IconOf(kind), kBoxCaption, text, buttons, parent);
  box.setWindowModality(Qt::ApplicationModal);
  // The check box is owned by the box, so it is read before the box goes out of scope.
  auto* check = new QCheckBox(checkCaption, &box);
  check->setChecked(checked);
  box.setCheckBox(check);
  TCheckedAnswer answer;
  answer.Button = static_cast<QMessageBox::StandardButton>(box.exec());
  answer.Checked = check->isChecked();
  return answer;
}

}  // namespace palvero
