#pragma once

#include <string>
#include <string_view>

namespace oribel {

// Titles and paths are kept as the playlist's bytes. For display and text search they are decoded:
// as UTF-8 when the bytes are valid UTF-8, otherwise as Windows-1251, the code page such playlists
// were written in.

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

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
