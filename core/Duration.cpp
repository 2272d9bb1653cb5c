/*
 * Formats a second count as clock-style text and parses integer text into a 32-bit value. StrToInt
 * turns a failed parse into a ConvertError. ParseSeconds first tries a fast path for plain digit
 * strings, then a general parser that accepts leading blanks, a sign and hex prefixes.
 */
#include "core/Duration.h"

#include <charconv>
#include <iterator>

#include "core/Errors.h"
#include "core/Text.h"

namespace oribel {

namespace {

// printf's "%d" (pad = false) or "%2d" with its padding blank already turned into "0".
void AppendNumber(std::string& text, int64_t value, bool pad)
{
    // 24 chars hold any int64, whose longest form, with a minus sign, is 20 chars.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    // The minus sign counts toward the two chars, so 7 gives "07" but -5 stays "-5".
    if (pad && result.ptr - digits < 2)
        text.push_back('0');
    text.append(digits, result.ptr);
}

} // namespace

std::string IntToTime(int64_t seconds)
{
    // For 90061, sec is 1, days 1, hours 1 and minutes 1, giving "1.1:01:01".
    const int64_t sec = seconds % 60;
    int64_t rest = seconds - sec;
    const int64_t days = rest / 86400;
    rest -= days * 86400;
    const int64_t hours = rest / 3600;
    rest -= hours * 3600;
    const int64_t minutes = rest / 60;

    // d.h:mm:ss, h:mm:ss or mm:ss; the two-digit fields are padded with zeros.
    std::string text;
    if (days != 0) {
        AppendNumber(text, days, false);
        text.push_back('.');
    }
    // Hours are shown whenever days are, even when zero: 86400 gives "1.0:00:00".
    if (days != 0 || hours != 0) {
        AppendNumber(text, hours, false);
        text.push_back(':');
    }
    AppendNumber(text, minutes, true);
    text.push_back(':');
    AppendNumber(text, sec, true);
    return text;
}

std::optional<int32_t> ParseSeconds(std::string_view text)
{
    // The usual field: one to nine decimal digits.
    if (!text.empty() && text.size() <= 9) {
        // Nine digits reach at most 999999999, which fits int32, so no overflow check is needed
        // here.
        uint32_t value = 0;
        size_t k = 0;
        for (; k < text.size(); ++k) {
            // A char below '0' wraps to a large unsigned value, so one compare rejects both sides
            // of the digit range.
            const auto digit = static_cast<uint32_t>(text[k] - '0');
            if (digit > 9)
                break;
            value = value * 10 + digit;
        }
        // Any non-digit, as in "-5" or " 12", falls through to the general parser.
        if (k == text.size())
            return static_cast<int32_t>(value);
    }

    size_t i = 0;
    // Only leading blanks are skipped; a trailing blank makes the parse fail.
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // "", "-" and "0x" all end here.
    if (i == text.size())
        return std::nullopt; // no digits at all

    if (hex) {
        uint64_t bits = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            bits = bits * 16 + static_cast<uint64_t>(d);
            // The check runs after each digit, so leading zeros pass but any value beyond 32 bits
            // fails.
            if (bits > 0xFFFFFFFFull)
                return std::nullopt;
        }
        auto value = static_cast<uint32_t>(bits);
        // "-$1" and "$FFFFFFFF" both yield -1.
        if (negative)
            value = 0u - value; // wraps like the 32-bit negation it stands for
        return static_cast<int32_t>(value);
    }

    // Decimal: the magnitude may reach 2^31 only for a negative value.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    const int64_t value =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // The negative limit lets "-2147483648" convert exactly.
    return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text)
{
    if (auto value = ParseSeconds(text))
        return *value;
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace oribel
