// The client's message boxes: caption "Palvero", application-modal, the
// icon by kind; and the variant with a check box below the text.
#pragma once

#include <QMessageBox>

namespace palvero {

inline constexpr const char* kBoxCaption = "Palvero";

enum class TBoxKind { Information, Warning, Error, Question };

// The button pressed.
QMessageBox::StandardButton ShowBox(QWidget* parent, TBoxKind kind, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
void ShowWarning(QWidget* parent, const QString& text);
void ShowError(QWidget* parent, const QString& text);

struct TCheckedAnswer {
  QMessageBox::StandardButton Button = QMessageBox::NoButton;
  bool Checked = false;
};
TCheckedAnswer ShowCheckBox(QWidget* parent, TBoxKind kind, const QString& text,
                            QMessageBox::StandardButtons buttons, const QString& checkCaption, bool checked);

}  // namespace palvero
