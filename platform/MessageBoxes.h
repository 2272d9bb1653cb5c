#pragma once

#include <QString>

class QWidget;

namespace oribel {

// The application title: captions every message box and error box.
QString ApplicationTitle();

// A modal box with `text` and one "OK" button, captioned with the application title.
void ShowMessage(QWidget* parent, const QString& text);

// The standard error box for a failure that ended a command: the message with a full stop added
// unless it already ends in a character at or below ".", the error icon and one "OK" button.
void ShowError(QWidget* parent, const QString& message);

// A question with "Да" and "Нет" ("Нет" the default, Escape and the close box too), captioned
// with the application title; object name "QuestionBox". True for "Да".
bool AskYesNo(QWidget* parent, const QString& text);

} // namespace oribel
