#include "app/TextWidths.h"

#include "core/Text.h"
#include "platform/DisplayText.h"

namespace oribel {

namespace {
constexpr char16_t kTableEnd = 0x0500; // Latin, Greek and Cyrillic
constexpr size_t kMaxMeasuredBytes = kMaxShownBytes;
} // namespace

TextWidths::TextWidths(const QFont& font)
    : m_metrics(font), m_metricsF(font), m_table(kTableEnd, -1.0)
{
    for (int c = 0; c < 128; ++c)
        m_ascii[static_cast<size_t>(c)] = m_metricsF.horizontalAdvance(QChar(c));
}

int TextWidths::Width(std::string_view bytes) const
{
    // Shaping a text of megabytes takes seconds, and no screen shows more than its start:
    // a column grows to fit at most this much of a text.
    return m_metrics.horizontalAdvance(DisplayText(LeadingText(bytes, kMaxMeasuredBytes)));
}

double TextWidths::Advance(char16_t c)
{
    double& a = m_table[c];
    if (a < 0)
        a = m_metricsF.horizontalAdvance(QChar(c));
    return a;
}

bool TextWidths::FitsWithin(std::string_view bytes, int width)
{
    bytes = LeadingText(bytes, kMaxMeasuredBytes);
    double sum = 0;
    if (IsAscii(bytes)) {
        for (const char c : bytes)
            sum += m_ascii[static_cast<unsigned char>(c)];
    } else {
        for (const char16_t c : DecodeDisplayText(bytes)) {
            if (c >= kTableEnd)
                return false; // other scripts: leave it to the exact measure
            sum += Advance(c);
        }
    }
    // Kerning and rounding never add more than this.
    return sum * 1.08 + 2.0 <= width;
}

} // namespace oribel
