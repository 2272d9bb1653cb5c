/*
 * Turns playlist bytes into text: pure ASCII is read as Latin-1, valid UTF-8 as UTF-8, and
 * anything else byte by byte as Windows-1251, one character per byte. ShownText first cuts the
 * bytes to kMaxShownBytes.
 */
#include "platform/DisplayText.h"

#include "core/Text.h"

namespace oribel {

QString DisplayText(std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes.data(), size);
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), size);
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(Cp1251ToUnicode(static_cast<unsigned char>(bytes[static_cast<size_t>(i)])));
    return text;
}

QString ShownText(std::string_view bytes)
{
    return DisplayText(LeadingText(bytes, kMaxShownBytes));
}

} // namespace oribel
