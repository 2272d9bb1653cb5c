#include "app/TextWidths.h"

#include <QChar>
#include <QStringList>

#include "core/Text.h"
#include "platform/DisplayText.h"

namespace oribel {

namespace {

constexpr int32_t kUnknown = -1;
constexpr int32_t kShaped = -2;
// Flags of a table entry. A character of a script other than Latin makes the text's runs of
// that script measure in the font chosen for that script; a common character (punctuation,
// digits, symbols) that the font itself lacks comes from a fallback font, and which fallback
// depends on the script of the run it stands in.
constexpr int32_t kOtherScript = 1;
constexpr int32_t kCommonFromFallback = 2;
constexpr int kFlagBits = 2;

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
}

TextWidths::TextWidths(const QFont& font) : TextWidths(std::make_shared<AdvanceTable>(font)) {}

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
    int32_t flags = 0;
    const QChar::Script script = c.script();
    if (script != QChar::Script_Common && script != QChar::Script_Latin)
        flags |= kOtherScript;
    if (script == QChar::Script_Common && !m_metrics.inFont(c))
        flags |= kCommonFromFallback;
    return (units << kFlagBits) | flags;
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

std::optional<int> TextWidths::SumWidth(std::string_view bytes)
{
    bytes = LeadingText(bytes, kMaxShownBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();

    int64_t sum = 0;
    int32_t flags = 0;
    bool shaped = false;
    bool utf8 = true;
    // As UTF-8 (strictly, as the text is shown), summing on the way; a text that is not valid
    // UTF-8 is shown as Windows-1251 and summed again as such.
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        uint32_t cp;
        if (c < 0x80) {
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
        const int32_t e = Entry(static_cast<char16_t>(cp));
        if (e < 0) {
            shaped = true;
            continue;
        }
        sum += e >> kFlagBits;
        flags |= e;
    }
    if (!utf8) {
        shaped = false;
        sum = 0;
        flags = 0;
        for (size_t i = 0; i < n && !shaped; ++i) {
            const int32_t e = Entry(Cp1251ToUnicode(s[i]));
            if (e < 0)
                shaped = true;
            sum += e >> kFlagBits;
            flags |= e;
        }
    }
    if (shaped)
        return std::nullopt;
    if ((flags & kOtherScript) != 0 && (flags & kCommonFromFallback) != 0)
        return std::nullopt;
    // The font rounds the sum of its 1/64-pixel advances half up.
    return static_cast<int>((sum + 32) >> 6);
}

int TextWidths::Width(std::string_view bytes)
{
    if (const std::optional<int> sum = SumWidth(bytes))
        return *sum;
    return ExactWidth(bytes);
}

} // namespace oribel
