#pragma once

// What measuring and bounding texts share (TextWidths.cpp, FitBounds.cpp): the form of the table's
// entries, the classes of scripts, which characters need shaping, and FitsWithin's packed figures.
// Only those two files include this.

#include <QChar>
#include <QFont>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/Text.h"

namespace oribel::text_widths_detail {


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

inline int32_t ClassOf(QChar::Script script)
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
inline QFont OwnCopy(const QFont& font)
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

inline bool SummableScript(QChar c)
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
inline bool NeedsShaping(QChar c)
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

inline bool PlainByte(unsigned char b)
{
    return OutsidePlain(b) == 0;
}

// Whether every byte of `s` is plain, sixteen bytes at a time.
inline bool OnlyPlainBytes(const unsigned char* s, size_t n)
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
inline bool FirstLeadIsUtf8(const unsigned char* s, size_t n)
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
inline int64_t BoundOf(int32_t entry)
{
    if (entry < 0 || (entry & kCommonFromFallback) != 0)
        return kFitUnbounded;
    return entry >> kFlagBits;
}

inline uint64_t PackFit(int64_t utf8, int64_t cp1251)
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
inline uint64_t SumPacked(const std::array<uint64_t, 256>& table, const unsigned char* s, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += table[s[i]];
    return sum;
}


} // namespace oribel::text_widths_detail
