/*
 * Decodes a playlist's stored bytes for display. A strict UTF-8 check, with an eight-byte ASCII
 * fast path, decides whether the bytes are converted as UTF-8 to UTF-16 or mapped one by one as
 * Windows-1251. Small helpers read hexadecimal digits and cut a long text without splitting a
 * UTF-8 sequence.
 */
#include "core/Text.h"

#include <cstdint>
#include <cstring>

namespace oribel {

bool IsAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool IsValidUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        while (n - i >= 8) {
            uint64_t word;
            // memcpy reads the eight bytes whatever their alignment. The mask keeps the top bit of
            // each byte, so any nonzero result means a non-ASCII byte somewhere in the word, and
            // the sequence check below takes over at i.
            std::memcpy(&word, s + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            i += 8;
        }
        if (i == n)
            break;
        // A byte at or above 0x80 is judged here, one whole sequence at a time, after which the
        // fast path resumes.
        const size_t length = Utf8SequenceLength(s + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Windows-1251, bytes 0x80 to 0xBF; 0xC0 to 0xFF map to U+0410 to U+044F.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// Decodes without checking continuation bytes or bounds, so the bytes must already have passed
// IsValidUtf8, as DecodeDisplayText makes sure.
void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp;
        if (c < 0x80) {
            cp = c, i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), i += 3;
        } else {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            i += 4;
        }
        // Above U+FFFF a code point becomes a surrogate pair. For U+1F600, 0xF600 remains after
        // the subtraction, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

} // namespace

std::string_view LeadingText(std::string_view bytes, size_t maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    size_t end = maxBytes;
    // Step back over continuation bytes to the lead byte of the sequence that would be cut.
    size_t back = 0;
    // bytes[maxBytes] exists because the text is longer than maxBytes. With maxBytes 3 and the
    // text "a" followed by a four-byte sequence, bytes 3 and 2 are continuation bytes, so end
    // stops at 1 and only "a" is kept.
    while (end > 0 && back < 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    // Three continuation bytes in a row before the cut cannot belong to one sequence, so no lead
    // byte was found.
    if (back == 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        end = maxBytes; // not UTF-8 at all: cut where asked
    return bytes.substr(0, end);
}

char16_t Cp1251ToUnicode(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // These are contiguous in Unicode: 0xC5 gives 0x0410 + 5 = 0x0415.
    if (byte >= 0xC0)
        return static_cast<char16_t>(0x0410 + (byte - 0xC0));
    return kCp1251High[byte - 0x80];
}

std::u16string DecodeDisplayText(std::string_view bytes)
{
    std::u16string out;
    // A UTF-16 result never has more units than the input has bytes (a four-byte sequence gives
    // two units), so this reserve covers either branch.
    out.reserve(bytes.size());
    if (IsValidUtf8(bytes)) {
        AppendUtf8AsUtf16(bytes, out);
    } else {
        for (const char c : bytes)
            out.push_back(Cp1251ToUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace oribel
