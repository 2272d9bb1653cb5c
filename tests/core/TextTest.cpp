#include "core/Text.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <iconv.h>
#endif

namespace oribel {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Shows bytes as hex so that failures on non-ASCII input can be read.
std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(IsValidUtf8Test, AcceptsWellFormedText)
{
    const std::string_view cases[] = {
        ""sv,
        "abc"sv,
        "a\0b"sv,
        "\x7F"sv,
        "привет"sv,           // two-byte sequences
        "\xC2\x80"sv,         // U+0080, smallest two-byte
        "\xDF\xBF"sv,         // U+07FF, largest two-byte
        "\xE0\xA0\x80"sv,     // U+0800, smallest three-byte
        "\xE2\x82\xAC"sv,     // U+20AC euro sign
        "\xED\x9F\xBF"sv,     // U+D7FF, just below the surrogates
        "\xEE\x80\x80"sv,     // U+E000, just above them
        "\xEF\xBF\xBF"sv,     // U+FFFF
        "\xF0\x90\x80\x80"sv, // U+10000, smallest four-byte
        "\xF0\x9F\x8E\xB5"sv, // U+1F3B5 musical note
        "\xF4\x8F\xBF\xBF"sv, // U+10FFFF, the largest code point
        "Song \xF0\x9F\x8E\xB5 - \xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"sv,
    };
    for (const auto bytes : cases) {
        SCOPED_TRACE(Hex(bytes));
        EXPECT_TRUE(IsValidUtf8(bytes));
    }
}

TEST(IsValidUtf8Test, RejectsMalformedText)
{
    const std::string_view cases[] = {
        "\xC0\x80"sv,                 // overlong NUL
        "\xC1\xBF"sv,                 // overlong U+007F
        "\xE0\x80\x80"sv,             // overlong three-byte
        "\xE0\x9F\xBF"sv,             // overlong U+07FF
        "\xF0\x80\x80\x80"sv,         // overlong four-byte
        "\xF0\x8F\xBF\xBF"sv,         // overlong U+FFFF
        "\xED\xA0\x80"sv,             // U+D800, a surrogate
        "\xED\xBF\xBF"sv,             // U+DFFF
        "\xED\xA0\xBD\xED\xBE\xB5"sv, // a surrogate pair written as two characters
        "\xF4\x90\x80\x80"sv,         // U+110000
        "\xF5\x80\x80\x80"sv,
        "\xF7\xBF\xBF\xBF"sv,
        "\xF8\x88\x80\x80\x80"sv, // five-byte form
        "\xFC\x84\x80\x80\x80\x80"sv,
        "\xFE"sv,
        "\xFF"sv,
        "\x80"sv, // lone continuation bytes
        "\xBF"sv,
        "a\x80z"sv,
        "\xD0\xBF\xBF"sv, // one continuation byte too many
        "\xC3"sv,         // truncated sequences
        "\xE2\x82"sv,
        "\xF0\x9F\x8E"sv,
        "abc\xD0"sv,
        "\xD0"
        "A"sv, // sequence broken by an ASCII byte
        "\xE2\x82"
        "A"sv,
        "\xCF\xF0\xE8\xE2\xE5\xF2"sv, // "Привет" in Windows-1251
        "\xC0\xE1\xE2"sv,
    };
    for (const auto bytes : cases) {
        SCOPED_TRACE(Hex(bytes));
        EXPECT_FALSE(IsValidUtf8(bytes));
    }
}

TEST(IsValidUtf8Test, RejectsSequencesCutShort)
{
    // Views that end inside a sequence while the bytes after them in memory would complete it:
    // the check must stop at the end of the view.
    const std::string_view whole[] = {
        "\xD0\x9F"sv,
        "\xE2\x82\xAC"sv,
        "\xF0\x9F\x8E\xB5"sv,
        "ab\xF4\x8F\xBF\xBF"sv,
    };
    for (const auto bytes : whole) {
        ASSERT_TRUE(IsValidUtf8(bytes)) << Hex(bytes);
        const size_t start = bytes.find_first_not_of("ab");
        for (size_t cut = start + 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(Hex(bytes.substr(0, cut)));
            EXPECT_FALSE(IsValidUtf8(bytes.substr(0, cut)));
        }
    }
}

TEST(IsValidUtf8Test, FindsAFaultAnywhereInALongText)
{
    // Long runs of ASCII are looked at several bytes at a time: a sequence, good or bad, is found
    // wherever it stands among them, at the very end as well.
    const struct {
        std::string_view sequence;
        bool valid;
    } cases[] = {
        {"\xD0\x9F"sv, true},         {"\xE2\x82\xAC"sv, true}, {"\xF0\x9F\x8E\xB5"sv, true},
        {"\x80"sv, false},             {"\xC0\x80"sv, false},     {"\xED\xA0\x80"sv, false},
        {"\xF4\x90\x80\x80"sv, false}, {"\xE2\x82"sv, false},     {"\xFF"sv, false},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 24; ++at) {
            std::string text(24, 'a');
            text.insert(at, c.sequence);
            SCOPED_TRACE(Hex(text));
            EXPECT_EQ(IsValidUtf8(text), c.valid);
        }
    }
}

TEST(IsAsciiTest, OnlyBytesBelow0x80)
{
    const struct {
        std::string_view bytes;
        bool ascii;
    } cases[] = {
        {""sv, true},      {"abc"sv, true},      {"a\0b"sv, true},          {"\x01\x7F"sv, true},
        {"\x80"sv, false}, {"abc\xFF"sv, false}, {"\xC0\xE1\xE2"sv, false}, {"привет"sv, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(IsAscii(c.bytes), c.ascii);
    }
}

TEST(Cp1251ToUnicodeTest, KnownCharacters)
{
    const struct {
        unsigned char byte;
        char16_t expected;
    } cases[] = {
        {0x00, u'\0'}, {0x41, u'A'}, {0x7F, u'\x7F'}, {0xC0, u'А'},      {0xDF, u'Я'},
        {0xE0, u'а'},  {0xFF, u'я'}, {0xA8, u'Ё'},    {0xB8, u'ё'},      {0x88, u'€'},
        {0xB9, u'№'},  {0x80, u'Ђ'}, {0x9F, u'џ'},    {0xA0, u'\u00A0'}, {0xA5, u'Ґ'},
        {0xB4, u'ґ'},  {0xAA, u'Є'}, {0xBA, u'є'},    {0xAF, u'Ї'},      {0xBF, u'ї'},
        {0xB2, u'І'},  {0xB3, u'і'}, {0x96, u'–'},    {0x97, u'—'},      {0xAB, u'«'},
        {0xBB, u'»'},  {0x85, u'…'}, {0x99, u'™'},    {0x98, u'\uFFFD'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
        EXPECT_EQ(static_cast<int>(Cp1251ToUnicode(c.byte)), static_cast<int>(c.expected));
    }
}

TEST(Cp1251ToUnicodeTest, DistinctBytesGiveDistinctCharacters)
{
    // Only the unassigned byte 0x98 may give the replacement character; every other byte has a
    // character of its own, or decoded titles would mix up letters.
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = Cp1251ToUnicode(static_cast<unsigned char>(b));
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
        if (b == 0x98) {
            EXPECT_EQ(static_cast<int>(c), 0xFFFD);
            continue;
        }
        EXPECT_NE(static_cast<int>(c), 0xFFFD);
        EXPECT_TRUE(seen.insert(c).second) << "character U+" << std::hex << int{c} << " repeated";
        if (b < 0x80) {
            EXPECT_EQ(static_cast<int>(c), b);
        }
    }
}

#if defined(__GLIBC__)
// Compares the whole code page with the system's converter.
TEST(Cp1251ToUnicodeTest, AgreesWithSystemConverter)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "no CP1251 converter on this system";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
        char in[1] = {static_cast<char>(b)};
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const char16_t actual = Cp1251ToUnicode(static_cast<unsigned char>(b));
        if (rc == static_cast<size_t>(-1)) {
            // Unassigned in the code page.
            EXPECT_EQ(static_cast<int>(actual), 0xFFFD);
            continue;
        }
        ASSERT_EQ(sizeof out - outLeft, 2u);
        EXPECT_EQ(static_cast<int>(actual), out[0] | (out[1] << 8));
    }
    iconv_close(cd);
}
#endif

TEST(DecodeDisplayTextTest, DecodesUtf8OrElseWindows1251)
{
    const struct {
        std::string_view bytes;
        std::u16string expected;
    } cases[] = {
        {""sv, u""},
        {"Track 01.mp3"sv, u"Track 01.mp3"},
        {"a\0b"sv, u"a\0b"s},
        {"Привет"sv, u"Привет"},                   // UTF-8
        {"\xCF\xF0\xE8\xE2\xE5\xF2"sv, u"Привет"}, // Windows-1251
        {"\xC0\xE1\xE2"sv, u"Абв"},
        {"\xA8\xEB\xEA\xE0"sv, u"Ёлка"},
        {"\xB9 5 \x88"sv, u"№ 5 €"},
        {"\xE2\x82\xAC"sv, u"€"}, // UTF-8 euro sign, one character
        {"\xF0\x9F\x8E\xB5"sv, std::u16string{char16_t{0xD83C}, char16_t{0xDFB5}}},
        {"\xF4\x8F\xBF\xBF"sv, std::u16string{char16_t{0xDBFF}, char16_t{0xDFFF}}},
        {"\xF0\x90\x80\x80"sv, std::u16string{char16_t{0xD800}, char16_t{0xDC00}}},
        {"\xEF\xBF\xBF"sv, std::u16string{char16_t{0xFFFF}}},
        {"\xC2\x80"sv, std::u16string{char16_t{0x0080}}},
        // One invalid sequence makes the whole text Windows-1251, even its UTF-8-looking parts.
        {"\xD0\xBF\xFF"sv, u"Рїя"},
        {"\xD0\xBF\xD1"sv, u"РїС"},
        {"\xC0\x80"sv, u"АЂ"},           // overlong form
        {"\xED\xA0\x80"sv, u"н\u00A0Ђ"}, // surrogate
        {"\x98"sv, u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(DecodeDisplayText(c.bytes), c.expected);
    }
}

} // namespace
} // namespace oribel

TEST(LeadingTextTest, CutsOnlyBetweenCharacters)
{
    const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8"; // "При" in UTF-8, 2 bytes each
    const struct {
        std::string text;
        size_t max;
        std::string expected;
    } cases[] = {
        {"abcdef", 10, "abcdef"},
        {"abcdef", 3, "abc"},
        {"", 0, ""},
        {cyrillic, 6, cyrillic},
        {cyrillic, 4, cyrillic.substr(0, 4)},
        {cyrillic, 3, cyrillic.substr(0, 2)}, // would split the second letter
        {cyrillic, 1, ""},
        {"a\xF0\x9F\x8E\xB5z", 3, "a"}, // inside a 4-byte sequence
        {"a\xF0\x9F\x8E\xB5z", 5, "a\xF0\x9F\x8E\xB5"},
        {"\xCF\xF0\xE8\xE2", 2, "\xCF\xF0"}, // Windows-1251 bytes: cut where asked
        {"\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
        EXPECT_EQ(oribel::LeadingText(c.text, c.max), c.expected);
    }
}
