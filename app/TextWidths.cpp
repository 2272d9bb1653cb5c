#include "app/TextWidths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <QChar>
#include <QStringList>

#include "core/Duration.h"
#include "core/Text.h"
#include "platform/DisplayText.h"

namespace oribel {

namespace {

constexpr int32_t kUnknown = -1;
static_assert(kUnknown == -1, "TextWidths::kUnknownEntry");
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

// The bytes whose both readings a font bounds in the usual case: printable ASCII, what continues
// a UTF-8 sequence, and what begins one of Latin and Cyrillic letters (C2 begins control
// characters, CB..CF combining marks, D2 and D4.. marks and scripts that need shaping; AD is the
// soft hyphen in Windows-1251).
// Non-zero where a byte (or, for a vector of bytes, each byte) is not plain.
template <typename Bytes>
auto OutsidePlain(Bytes b)
{
    const auto fromCb = static_cast<Bytes>(b - static_cast<unsigned char>(0xCB));
    return (b < 0x20) | (b == 0x7F) | (b == 0xAD) | (b == 0xC2) | (fromCb <= 4) | (b == 0xD2) |
           (b >= 0xD4);
}

bool PlainByte(unsigned char b)
{
    return OutsidePlain(b) == 0;
}

// Whether every byte of `s` is plain, sixteen bytes at a time.
bool OnlyPlainBytes(const unsigned char* s, size_t n)
{
    using Bytes = unsigned char __attribute__((vector_size(16)));
    Bytes outside = {};
    size_t i = 0;
    for (; n - i >= sizeof(Bytes); i += sizeof(Bytes)) {
        Bytes b;
        std::memcpy(&b, s + i, sizeof b);
        outside |= reinterpret_cast<Bytes>(OutsidePlain(b));
    }
    uint64_t halves[2];
    std::memcpy(halves, &outside, sizeof halves);
    if ((halves[0] | halves[1]) != 0)
        return false;
    for (; i < n; ++i)
        if (!PlainByte(s[i]))
            return false;
    return true;
}

// Whether the first byte of `s` that may begin a UTF-8 sequence of more than one byte does begin
// a well-formed one: then the text is most likely UTF-8. Text in Windows-1251 has its letters
// there, seldom followed by what continues a sequence.
bool FirstLeadIsUtf8(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i] < 0xC0)
        ++i;
    return i < n && Utf8SequenceLength(s + i, n - i) != 0;
}

// FitsWithin sums both readings of a text at once, each byte's two bounds packed in one word:
// the UTF-8 bound in the low lane, the Windows-1251 bound in the next, and in the top two bytes a
// count of the bytes each reading cannot bound. A block of kFitBlock bytes fills no lane past its
// width: a bound is below 2^16, and a count at most kFitBlock.
constexpr size_t kFitBlock = 128;
constexpr int kFitLaneBits = 23;
constexpr uint64_t kFitLaneMask = (uint64_t{1} << kFitLaneBits) - 1;
constexpr int kFitCountShift = 2 * kFitLaneBits;
constexpr int64_t kFitMaxPacked = (int64_t{1} << 16) - 1;
static_assert(kFitBlock * kFitMaxPacked <= kFitLaneMask && kFitBlock <= 0xFF &&
              kFitCountShift + 16 <= 64);

// What a character of table entry `entry` adds to a text at most: its advance, or kFitUnbounded
// when that is not what it adds in every text (it needs shaping, or comes from a fallback font
// chosen by the run it stands in).
int64_t BoundOf(int32_t entry)
{
    if (entry < 0 || (entry & kCommonFromFallback) != 0)
        return kFitUnbounded;
    return entry >> kFlagBits;
}

uint64_t PackFit(int64_t utf8, int64_t cp1251)
{
    uint64_t packed = 0;
    if (utf8 > kFitMaxPacked)
        packed |= uint64_t{1} << kFitCountShift;
    else
        packed |= static_cast<uint64_t>(utf8);
    if (cp1251 > kFitMaxPacked)
        packed |= uint64_t{1} << (kFitCountShift + 8);
    else
        packed |= static_cast<uint64_t>(cp1251) << kFitLaneBits;
    return packed;
}

// The packed figures of `n` bytes, summed. A table look-up per byte: left to scalar code, which
// loads and adds two bytes' figures per cycle, where vector code would have to piece each
// vector together from single loads first.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
uint64_t SumPacked(const std::array<uint64_t, 256>& table, const unsigned char* s, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += table[s[i]];
    return sum;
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

int64_t TextWidths::FitAdvance(unsigned char byte, bool utf8)
{
    const auto advance = [this](char16_t c) { return BoundOf(Entry(c)); };
    if (byte < 0x80)
        return advance(byte);
    if (!utf8)
        return advance(Cp1251ToUnicode(byte));
    if (byte < 0xC2) {
        // A continuation byte adds nothing to its lead's character; C0 and C1 never begin one.
        return 0;
    }
    if (byte < 0xE0) {
        // The widest of the 64 characters a two-byte lead may begin.
        int64_t widest = 0;
        const char16_t first = static_cast<char16_t>((byte & 0x1F) << 6);
        for (char16_t c = first; c < first + 64 && widest < kFitUnbounded; ++c)
            widest = std::max(widest, advance(c));
        return widest;
    }
    // Three- and four-byte characters: thousands each, not bounded here.
    return kFitUnbounded;
}

const AdvanceTable::Block& TextWidths::MakeBlock(unsigned index)
{
    AdvanceTable::Block& block = m_table->m_blocks[index];
    // Threads that meet a new block at once make the same figures.
    int64_t widest = 0;
    uint64_t unbounded = 0;
    const auto first = static_cast<char16_t>(index << 6);
    for (unsigned k = 0; k < 64; ++k) {
        const int64_t bound = BoundOf(Entry(static_cast<char16_t>(first + k)));
        if (bound == kFitUnbounded)
            unbounded |= uint64_t{1} << k;
        else
            widest = std::max(widest, bound);
    }
    block.unbounded.store(unbounded, std::memory_order_relaxed);
    block.widest.store(widest, std::memory_order_release);
    return block;
}

bool TextWidths::FitsByBlocks(const unsigned char* s, size_t n, int64_t limit)
{
    // Read as strict UTF-8 on the way: a text that is not is shown otherwise, and not told here.
    const std::array<uint64_t, 256>& packedFigures = m_table->m_fitPacked;
    const AdvanceTable::Block* const blocks = m_table->m_blocks.get();
    int64_t sum = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = Utf8SequenceLength(s + i, n - i);
        if (length == 0 || length == 4)
            return false; // not UTF-8, or outside the Basic Multilingual Plane (shaped)
        const unsigned char c = s[i];
        if (length < 3) {
            // One byte, or the lead of two: its own UTF-8 bound.
            const uint64_t packed = packedFigures[c];
            if (((packed >> kFitCountShift) & 0xFF) != 0)
                return false;
            sum += static_cast<int64_t>(packed & kFitLaneMask);
        } else {
            const unsigned index = ((c & 0x0Fu) << 6) | (s[i + 1] & 0x3Fu);
            const AdvanceTable::Block* block = &blocks[index];
            int64_t widest = block->widest.load(std::memory_order_acquire);
            if (widest < 0) {
                block = &MakeBlock(index);
                widest = block->widest.load(std::memory_order_relaxed);
            }
            if (((block->unbounded.load(std::memory_order_relaxed) >> (s[i + 2] & 0x3F)) & 1) != 0)
                return false;
            sum += widest;
        }
        i += length;
        if (sum > limit)
            return false;
    }
    return true;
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
    // sums the bounds of both readings; only when one reading fits and the other does not is the
    // text checked for validity. A text of plain bytes only is taken to fit as soon as what is
    // summed so far, and its remaining bytes at the widest a plain byte may be, fit either way it
    // may be read: a long title far narrower than its column is not summed whole.
    // Where the first character beyond ASCII, early in the text, is one of three bytes in UTF-8
    // (Chinese, Japanese, Korean, much punctuation), the bytes cannot bound the text: its
    // characters' blocks do. Long texts of other characters are not looked through for one.
    {
        const size_t early = std::min(n, kFitBlock);
        size_t first = 0;
        while (first < early && s[first] < 0x80)
            ++first;
        if (first < early && s[first] >= 0xE0 && s[first] < 0xF0 &&
            FirstLeadIsUtf8(s + first, n - first))
            return FitsByBlocks(s, n, limit);
    }
    const std::array<uint64_t, 256>& packedFigures = m_table->m_fitPacked;
    const int64_t widestPlain = m_table->m_fitWidestPlain;
    const bool boundRest = n > kFitBlock && widestPlain > 0 && OnlyPlainBytes(s, n);
    bool leadJudged = false;
    int64_t utf8 = 0;
    int64_t cp1251 = 0;
    bool utf8Unbounded = false;
    bool cp1251Unbounded = false;
    for (size_t i = 0; i < n;) {
        const size_t count = std::min(n - i, kFitBlock);
        const uint64_t packed = SumPacked(packedFigures, s + i, count);
        i += count;
        utf8 += static_cast<int64_t>(packed & kFitLaneMask);
        cp1251 += static_cast<int64_t>((packed >> kFitLaneBits) & kFitLaneMask);
        utf8Unbounded = utf8Unbounded || ((packed >> kFitCountShift) & 0xFF) != 0;
        cp1251Unbounded = cp1251Unbounded || (packed >> (kFitCountShift + 8)) != 0;
        if (i == n)
            break;
        if (boundRest &&
            std::max(utf8, cp1251) + static_cast<int64_t>(n - i) * widestPlain <= limit)
            return true;
        if (utf8Unbounded && !leadJudged) {
            // The bytes cannot bound the UTF-8 reading (characters of three bytes and more): a
            // text most likely UTF-8 is bounded by its characters' blocks instead, and the rest
            // tells nothing more when neither reading can fit.
            leadJudged = true;
            if (FirstLeadIsUtf8(s, i))
                return FitsByBlocks(s, n, limit);
            if (cp1251Unbounded || cp1251 > limit)
                return false;
        }
    }
    // A text that begins as UTF-8 is taken to be so without reading it whole: where its bytes
    // cannot bound it, its characters' blocks may.
    if (utf8Unbounded && FirstLeadIsUtf8(s, n))
        return FitsByBlocks(s, n, limit);
    const bool utf8Fits = !utf8Unbounded && utf8 <= limit;
    const bool cp1251Fits = !cp1251Unbounded && cp1251 <= limit;
    if (utf8Fits == cp1251Fits)
        return utf8Fits;
    return IsValidUtf8(bytes) ? utf8Fits : cp1251Fits;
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
