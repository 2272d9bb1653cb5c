// Measuring the texts of entries for the list's columns, on any thread: the shared table of
// advances, filled as threads first meet each character, and each thread's own font for the texts
// that need shaping. Bounding a text without measuring it is in FitBounds.cpp.

#include "reading/TextWidths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include <QChar>
#include <QStringList>

#include "core/Duration.h"
#include "core/Text.h"
#include "platform/DisplayText.h"
#include "platform/ThreadPriority.h"
#include "reading/TextWidthsImpl.h"

namespace oribel {

using namespace text_widths_detail;


QFont ListFont(const QFont& base)
{
    QFont font = base;
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

AdvanceTable::AdvanceTable(const QFont& font)
    : m_font(OwnCopy(font)), m_entries(std::make_unique<std::atomic<int32_t>[]>(0x10000)),
      m_blocks(std::make_unique<Block[]>(16 * 64))
{
    for (size_t i = 0; i < 0x10000; ++i)
        m_entries[i].store(kUnknown, std::memory_order_relaxed);
}

TextWidths::TextWidths(std::shared_ptr<AdvanceTable> table)
    : m_table(std::move(table)), m_entries(m_table->m_entries.get()),
      m_font(OwnCopy(m_table->Font())), m_metrics(m_font), m_metricsF(m_font)
{
    // The figures FitsWithin bounds each byte by are made once per table, by the first thread to
    // measure: the others take them as made, without asking their fonts about the thousands of
    // characters behind them.
    AdvanceTable& shared = *m_table;
    std::call_once(shared.m_fitOnce, [this, &shared] {
        int64_t widest = 0;
        for (unsigned b = 0; b < 256; ++b) {
            const int64_t utf8 = FitAdvance(static_cast<unsigned char>(b), true);
            const int64_t cp1251 = FitAdvance(static_cast<unsigned char>(b), false);
            // A bound too large for its lane counts as none: the text is then measured.
            shared.m_fitPacked[b] = PackFit(utf8, cp1251);
            if (PlainByte(static_cast<unsigned char>(b)))
                widest = std::max({widest, utf8, cp1251});
        }
        // The plain bytes bound the rest of a text only while each of them is bounded.
        shared.m_fitWidestPlain = widest <= kFitMaxPacked ? widest : 0;
    });
    for (char16_t c = 0; c < 0x80; ++c)
        m_ascii[c] = Entry(c);
}

TextWidths::TextWidths(const QFont& font) : TextWidths(std::make_shared<AdvanceTable>(font)) {}

std::shared_future<std::shared_ptr<AdvanceTable>> PrepareAdvanceTable(const QFont& font)
{
    auto made = std::make_shared<std::promise<std::shared_ptr<AdvanceTable>>>();
    std::shared_future<std::shared_ptr<AdvanceTable>> ready = made->get_future().share();
    // The table, with its own copy of the font, is made here; the other thread only measures.
    auto table = std::make_shared<AdvanceTable>(font);
    try {
        std::thread([made, table] {
            CountAsBackgroundThread();
            BulkThreadPriority();
            // The first TextWidths of the table makes its shared figures.
            const TextWidths first(table);
            made->set_value(table);
        }).detach();
    } catch (const std::system_error&) {
        made->set_value(std::move(table)); // no thread to be had: its figures are made on use
    }
    return ready;
}

int TextWidths::ExactWidth(std::string_view bytes) const
{
    return m_metrics.horizontalAdvance(ShownText(bytes));
}

int32_t TextWidths::Lookup(char16_t u) const
{
    const QChar c(u);
    if (NeedsShaping(c))
        return kShaped;
    // Without kerning and shaping, the font lays each character out with the same advance it
    // has alone, from the font chosen for the character's script.
    const qreal advance = m_metricsF.horizontalAdvance(c);
    const auto units = static_cast<int32_t>(qRound(advance * 64));
    if (units < 0 || static_cast<qreal>(units) != advance * 64)
        return kShaped;
    const QChar::Script script = c.script();
    int32_t flags = ClassOf(script);
    if (script == QChar::Script_Common && !m_metrics.inFont(c))
        flags |= kCommonFromFallback;
    return (units << kFlagBits) | flags;
}

int32_t TextWidths::InRun(int32_t scriptClass, char16_t c, int32_t entry)
{
    if ((entry & kCommonFromFallback) == 0 || scriptClass == kCommon || scriptClass == kLatin)
        return entry >> kFlagBits;
    const auto key = (static_cast<uint32_t>(scriptClass) << 16) | c;
    const auto found = m_inRun.find(key);
    if (found != m_inRun.end())
        return found->second;
    // The character after one of the run's script, less that one alone: without kerning and
    // shaping, exactly the advance the character has in such a run.
    const QChar sample(kClassSample[scriptClass]);
    const QChar pair[2] = {sample, QChar(c)};
    const qreal both = m_metricsF.horizontalAdvance(QString(pair, 2));
    const qreal advance = both - m_metricsF.horizontalAdvance(QString(sample));
    auto units = static_cast<int32_t>(qRound(advance * 64));
    if (units < 0 || static_cast<qreal>(units) != advance * 64)
        units = kShaped;
    m_inRun.emplace(key, units);
    return units;
}

int32_t TextWidths::Learn(char16_t c)
{
    // Threads that meet the same character at once compute the same entry.
    const int32_t e = Lookup(c);
    m_entries[c].store(e, std::memory_order_relaxed);
    return e;
}

int TextWidths::DurationWidth(int32_t seconds)
{
    constexpr int32_t kCached = 4096;
    if (seconds < -1 || seconds >= kCached - 1)
        return Width(IntToTime(seconds));
    if (m_durationWidths.empty())
        m_durationWidths.assign(kCached, -1);
    int& width = m_durationWidths[static_cast<size_t>(seconds + 1)];
    if (width < 0)
        width = Width(IntToTime(seconds));
    return width;
}

std::optional<int> TextWidths::SumWidth(std::string_view bytes)
{
    bytes = LeadingText(bytes, kMaxShownBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();

    int64_t sum = 0;
    bool shaped = false;
    bool utf8 = true;
    // The script of the run so far (-1 before the first script), and the common characters from
    // fallback fonts met before it, whose advances wait for it.
    int32_t run = -1;
    char16_t leading[kMaxLeading];
    size_t leadingCount = 0;
    const auto add = [&](char16_t c) {
        const int32_t e = Entry(c);
        if (e < 0) {
            shaped = true;
            return;
        }
        const int32_t scriptClass = e & kScriptMask;
        if ((e & kCommonFromFallback) != 0) {
            if (run < 0) {
                if (leadingCount == kMaxLeading)
                    shaped = true;
                else
                    leading[leadingCount++] = c;
                return;
            }
            const int32_t units = InRun(run, c, e);
            if (units < 0)
                shaped = true;
            sum += units;
            return;
        }
        if (scriptClass != kCommon) {
            // A character of a script: it ends the run before and opens its own.
            if (run < 0) {
                for (size_t k = 0; k < leadingCount && !shaped; ++k) {
                    const int32_t units = InRun(scriptClass, leading[k], Entry(leading[k]));
                    if (units < 0)
                        shaped = true;
                    sum += units;
                }
                leadingCount = 0;
            }
            run = scriptClass;
        }
        sum += e >> kFlagBits;
    };
    // As UTF-8 (strictly, as the text is shown), summing on the way; a text that is not valid
    // UTF-8 is shown as Windows-1251 and summed again as such.
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        uint32_t cp;
        if (c < 0x80) {
            // The usual characters: entries at hand, and no change of run, summed in a loop of
            // their own.
            int64_t ascii = 0;
            size_t j = i;
            for (; j < n && s[j] < 0x80; ++j) {
                const int32_t e = m_ascii[s[j]];
                const int32_t scriptClass = e & kScriptMask;
                if (e < 0 || (e & kCommonFromFallback) != 0 ||
                    (scriptClass != kCommon && scriptClass != run))
                    break;
                ascii += e >> kFlagBits;
            }
            sum += ascii;
            if (j > i) {
                i = j;
                continue;
            }
            cp = c;
            ++i;
        } else {
            size_t len;
            uint32_t min;
            if ((c & 0xE0) == 0xC0) {
                len = 2, cp = c & 0x1Fu, min = 0x80;
            } else if ((c & 0xF0) == 0xE0) {
                len = 3, cp = c & 0x0Fu, min = 0x800;
            } else if ((c & 0xF8) == 0xF0) {
                len = 4, cp = c & 0x07u, min = 0x10000;
            } else {
                utf8 = false;
                break;
            }
            if (n - i < len) {
                utf8 = false;
                break;
            }
            for (size_t k = 1; k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) {
                    utf8 = false;
                    break;
                }
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
            }
            if (!utf8)
                break;
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                utf8 = false;
                break;
            }
            i += len;
        }
        if (shaped)
            continue; // only validating now: Windows-1251 bytes may still follow
        if (cp >= 0x10000) {
            shaped = true;
            continue;
        }
        add(static_cast<char16_t>(cp));
    }
    if (!utf8) {
        shaped = false;
        sum = 0;
        run = -1;
        leadingCount = 0;
        for (size_t i = 0; i < n && !shaped; ++i)
            add(Cp1251ToUnicode(s[i]));
    }
    // Common characters with no script after them stand in a common run.
    for (size_t k = 0; k < leadingCount; ++k)
        sum += Entry(leading[k]) >> kFlagBits;
    if (shaped)
        return std::nullopt;
    // The font rounds the sum of its 1/64-pixel advances half up.
    return static_cast<int>((sum + 32) >> 6);
}

qsizetype TextWidths::DrawnLength(const QString& text, int width)
{
    // Characters drawn past the edge: glyphs that start beyond it may still reach back over it.
    constexpr qsizetype kBeyond = 2;
    const qsizetype n = text.size();
    const int64_t limit = (std::max<int64_t>(width, 0) + 1) * 64;
    int64_t sum = 0;
    bool script = false;
    for (qsizetype i = 0; i < n; ++i) {
        const int32_t e = Entry(text[i].unicode());
        // Shaping, and common characters whose font depends on the text after them, need the
        // whole text.
        if (e < 0 || (e & kCommonFromFallback) != 0)
            return n;
        script = script || (e & kScriptMask) != kCommon;
        sum += e >> kFlagBits;
        if (sum > limit) {
            // A text without a letter before the cut takes its direction from what follows.
            if (!script)
                return n;
            return std::min(n, i + 1 + kBeyond);
        }
    }
    return n;
}

int TextWidths::Width(std::string_view bytes)
{
    if (const std::optional<int> sum = SumWidth(bytes))
        return *sum;
    return ExactWidth(bytes);
}

} // namespace oribel
