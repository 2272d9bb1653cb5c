#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <array>
#include <string_view>
#include <vector>

namespace oribel {

// Pixel widths of playlist texts in one font. Measuring every title and path of a long playlist
// exactly is costly, so a cheap upper bound (sum of cached character advances plus a margin for
// kerning) first tells whether a text can be wider than a given width at all.
class TextWidths {
public:
    explicit TextWidths(const QFont& font);

    // Exact width of the bytes' display text, as the list measures it.
    int Width(std::string_view bytes) const;

    // True when the text is certainly no wider than `width`.
    bool FitsWithin(std::string_view bytes, int width);

private:
    double Advance(char16_t c);

    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    std::array<double, 128> m_ascii{};
    std::vector<double> m_table; // advances of U+0000..U+04FF, negative while unknown
};

} // namespace oribel
