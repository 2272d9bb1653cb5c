/*
 * Builds the window font: the classic dialog face, with the system's general family as fallback,
 * at 11 pixels.
 */
#include "platform/WindowFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace oribel {

QFont WindowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"),
                      QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setPixelSize(11);
    return font;
}

} // namespace oribel
