#include "app/TextWidths.h"

#include <algorithm>

#include <QChar>
#include <QStringList>

#include "core/Duration.h"
#include "core/Text.h"
#include "platform/DisplayText.h"

namespace oribel {

namespace {

constexpr int32_t kUnknown = -1;
constexpr int32_t kShaped = -2;
// The low bits of a table entry: the class of the character's script (below), and whether it is
// a common character (punctuation, digits, symbols) that the font itself lacks. Such a character
// comes from a fallback font, and which fallback depends on the script of the run of text it
// stands in: a common character belongs to the run of the script before it, or at the start of a
// text to the run of the first script after it.
enum ScriptClass : int32_t {
    kCommon = 0,
    kLatin, // measured in the same fonts as common characters
    kGreek,
    kCyrillic,
    kHan,
    kHiragana,
    kKatakana,
    kHangul,
    kBopomofo,
    kScriptClasses
};
constexpr int32_t kScriptBits = 4;
constexpr int32_t kScriptMask = (1 << kScriptBits) - 1;
constexpr int32_t kCommonFromFallback = 1 << kScriptBits;
constexpr int kFlagBits = kScriptBits + 1;
// A character of each class, to measure a common character in a run of that script.
constexpr char16_t kClassSample[kScriptClasses] = {u' ',      u'a',      u'\u03B1',
                                                   u'\u0430', u'\u4E00', u'\u3042',
                                                   u'\u30A2', u'\uAC00', u'\u3105'};
// FitsWithin's figure for a byte that may stand for a character without a bound (one that
// needs shaping, or comes from a fallback font chosen by its neighbours); large enough that a
// text holding one never fits, small enough that kMaxShownBytes of them cannot overflow.
constexpr int64_t kFitUnbounded = int64_t{1} << 40;
constexpr int64_t kFitUnknown = -1;
// At most this many common characters from fallback fonts may open a text before its first
// script; a text with more takes the exact way.
constexpr size_t kMaxLeading = 16;

int32_t ClassOf(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Latin:
        return kLatin;
    case QChar::Script_Greek:
        return kGreek;
    case QChar::Script_Cyrillic:
        return kCyrillic;
    case QChar::Script_Han:
        return kHan;
    case QChar::Script_Hiragana:
        return kHiragana;
    case QChar::Script_Katakana:
        return kKatakana;
    case QChar::Script_Hangul:
        return kHangul;
    case QChar::Script_Bopomofo:
        return kBopomofo;
    default:
        return kCommon;
    }
}

// A copy of `font` with a private part of its own. Fonts share their private part when copied,
// and the part caches the font's engines per thread: a thread that measures needs its own.
QFont OwnCopy(const QFont& font)
{
    QFont own(font.families(), -1, font.weight(), font.italic());
    if (font.pixelSize() > 0)
        own.setPixelSize(font.pixelSize());
    else
        own.setPointSizeF(font.pointSizeF());
    if (!font.styleName().isEmpty())
        own.setStyleName(font.styleName());
    own.setStyleHint(font.styleHint(), font.styleStrategy());
    own.setStretch(font.stretch());
    own.setHintingPreference(font.hintingPreference());
    own.setCapitalization(font.capitalization());
    own.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
    own.setWordSpacing(font.wordSpacing());
    own.setFixedPitch(font.fixedPitch());
    own.setKerning(font.kerning());
    return own;
}

bool SummableScript(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    case QChar::Script_Hangul:
        // Precomposed syllables and the spacing compatibility letters; the conjoining letters
        // combine into syllables when shaped.
        return (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
               (c.unicode() >= 0x3131 && c.unicode() <= 0x318E);
    default:
        return false;
    }
}

// Whether a text holding `c` may measure other than as the sum of its characters' advances.
bool NeedsShaping(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate())
        return true;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format: // joiners, direction marks, soft hyphen
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        break;
    }
    return !SummableScript(c);
}

} // namespace

QFont ListFont(const QFont& base)
{
    QFont font = base;
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

AdvanceTable::AdvanceTable(const QFont& font)
    : m_font(OwnCopy(font)), m_entries(std::make_unique<std::atomic<int32_t>[]>(0x10000))
{
    for (size_t i = 0; i < 0x10000; ++i)
        m_entries[i].store(kUnknown, std::memory_order_relaxed);
}

TextWidths::TextWidths(std::shared_ptr<AdvanceTable> table)
    : m_table(std::move(table)), m_font(OwnCopy(m_table->Font())), m_metrics(m_font),
      m_metricsF(m_font)
{
    for (char16_t c = 0; c < 0x80; ++c)
        m_ascii[c] = Entry(c);
    m_fitUtf8.fill(kFitUnknown);
    m_fit1251.fill(kFitUnknown);
}

TextWidths::TextWidths(const QFont& font) : TextWidths(std::make_shared<AdvanceTable>(font)) {}

int64_t TextWidths::FitAdvance(unsigned char byte, bool utf8)
{
    int64_t& slot = utf8 ? m_fitUtf8[byte] : m_fit1251[byte];
    if (slot != kFitUnknown)
        return slot;
    const auto advance = [this](char16_t c) -> int64_t {
        const int32_t e = Entry(c);
        if (e < 0 || (e & kCommonFromFallback) != 0)
            return kFitUnbounded;
        return e >> kFlagBits;
    };
    if (byte < 0x80) {
        slot = advance(byte);
    } else if (!utf8) {
        slot = advance(Cp1251ToUnicode(byte));
    } else if (byte < 0xC2) {
        // A continuation byte adds nothing to its lead's character; C0 and C1 never begin one.
        slot = 0;
    } else if (byte < 0xE0) {
        // The widest of the 64 characters a two-byte lead may begin.
        int64_t widest = 0;
        const char16_t first = static_cast<char16_t>((byte & 0x1F) << 6);
        for (char16_t c = first; c < first + 64 && widest < kFitUnbounded; ++c)
            widest = std::max(widest, advance(c));
        slot = widest;
    } else {
        // Three- and four-byte characters: thousands each, not bounded here.
        slot = kFitUnbounded;
    }
    return slot;
}

bool TextWidths::FitsWithin(std::string_view bytes, int width)
{
    if (width < 0)
        return false;
    bytes = LeadingText(bytes, kMaxShownBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The width rounds the sum of the advances half up.
    const int64_t limit = int64_t{width} * 64 + 31;
    // The text is shown as UTF-8 when it is valid UTF-8 and as Windows-1251 otherwise. One pass
    // sums the bounds of both readings and tells whether any byte is not ASCII (the two agree on
    // ASCII); only when one reading fits and the other does not is the text checked for validity.
    if (!m_fitFilled) {
        for (unsigned b = 0; b < 256; ++b) {
            FitAdvance(static_cast<unsigned char>(b), true);
            FitAdvance(static_cast<unsigned char>(b), false);
        }
        m_fitFilled = true;
    }
    int64_t utf8 = 0;
    int64_t cp1251 = 0;
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i) {
        utf8 += m_fitUtf8[s[i]];
        cp1251 += m_fit1251[s[i]];
        any |= s[i];
    }
    const bool utf8Fits = utf8 <= limit;
    if (any < 0x80 || utf8Fits == (cp1251 <= limit))
        return utf8Fits;
    return IsValidUtf8(bytes) ? utf8Fits : !utf8Fits;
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

int32_t TextWidths::Entry(char16_t c)
{
    std::atomic<int32_t>& slot = m_table->m_entries[c];
    int32_t e = slot.load(std::memory_order_relaxed);
    if (e == kUnknown) {
        // Threads that meet the same character at once compute the same entry.
        e = Lookup(c);
        slot.store(e, std::memory_order_relaxed);
    }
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
