#pragma once

#include <QFont>

namespace oribel {

// The font every window of the program is laid out in: 8 points at 96 pixels per inch, in the
// classic dialog face where it exists and the system's general font otherwise.
QFont WindowFont();

} // namespace oribel
