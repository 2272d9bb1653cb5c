#pragma once

#include <QString>

class QWidget;

namespace oribel {

// A modal box asking for one line of text: `caption` on the window, `prompt` above the input
// line, which starts with `value` and takes at most `maxLength` characters. Returns true and the
// text in `value` when the user confirms; false, leaving `value` alone, when the user cancels
// (the cancel button, Escape or the close box).
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                int maxLength = 255);

} // namespace oribel
