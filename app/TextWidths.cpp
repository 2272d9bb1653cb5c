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
    // Kerning and rounding never add more than this to the sum of the advances.
    const double limit = (width - 2.0) / 1.08;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();

    // As UTF-8, decoding on the way; texts that are not UTF-8 are shown as Windows-1251.
    double sum = 0;
    bool utf8 = true;
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            sum += m_ascii[c];
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80 && c >= 0xC2) {
            const auto cp = static_cast<char16_t>(((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
            if (cp >= kTableEnd)
                return false; // other scripts: leave it to the exact measure
            sum += Advance(cp);
            i += 2;
        } else if (c >= 0xE0 && c <= 0xF4 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            return false; // possibly a character beyond the table: measure exactly
        } else {
            utf8 = false;
            break;
        }
        if (sum > limit)
            return false;
    }
    if (utf8)
        return true;

    sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += Advance(Cp1251ToUnicode(s[i]));
        if (sum > limit)
            return false;
    }
    return true;
}

} // namespace oribel
