#pragma once

#include <string>
#include <string_view>

namespace oribel {

// Titles and paths are kept as the playlist's bytes. For display and text search they are decoded:
// as UTF-8 when the bytes are valid UTF-8, otherwise as Windows-1251, the code page such playlists
// were written in.

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of the `n` bytes at `s`
// (n > 0), by the rules of IsValidUtf8; 0 when none begins there.
inline size_t Utf8SequenceLength(const unsigned char* s, size_t n)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    // The second byte's range depends on the first; every other byte is 80..BF.
    if (c >= 0xC2 && c <= 0xDF)
        return n >= 2 && continuation(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3)
            return 0;
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4)
            return 0;
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
}

bool IsAscii(std::string_view bytes);

// The value of a hexadecimal digit in either case; -1 for any other character.
int HexDigit(char c);

// The Unicode character for one Windows-1251 byte (0x98, unassigned there, gives U+FFFD).
char16_t Cp1251ToUnicode(unsigned char byte);

// At most `maxBytes` of the start of `bytes`, never ending inside a UTF-8 sequence. Used where
// only the start of an enormous text can ever be seen (a line of megabytes in a playlist).
std::string_view LeadingText(std::string_view bytes, size_t maxBytes);

// The bytes decoded as described above, in UTF-16.
std::u16string DecodeDisplayText(std::string_view bytes);

} // namespace oribel
