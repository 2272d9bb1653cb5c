#include "core/Duration.h"

#include <cstdio>

#include "core/Errors.h"

namespace oribel {

std::string IntToTime(int64_t seconds)
{
    const int64_t sec = seconds % 60;
    int64_t rest = seconds - sec;
    const int64_t days = rest / 86400;
    rest -= days * 86400;
    const int64_t hours = rest / 3600;
    rest -= hours * 3600;
    const int64_t minutes = rest / 60;

    char buf[96];
    if (days != 0)
        std::snprintf(buf, sizeof buf, "%lld.%lld:%2lld:%2lld", static_cast<long long>(days),
                      static_cast<long long>(hours), static_cast<long long>(minutes),
                      static_cast<long long>(sec));
    else if (hours != 0)
        std::snprintf(buf, sizeof buf, "%lld:%2lld:%2lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(sec));
    else
        std::snprintf(buf, sizeof buf, "%2lld:%2lld", static_cast<long long>(minutes),
                      static_cast<long long>(sec));

    std::string text(buf);
    for (char& c : text)
        if (c == ' ')
            c = '0';
    return text;
}

namespace {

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

} // namespace

std::optional<int32_t> ParseSeconds(std::string_view text)
{
    size_t i = 0;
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

    if (i == text.size())
        return std::nullopt; // no digits at all

    if (hex) {
        uint64_t bits = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            bits = bits * 16 + static_cast<uint64_t>(d);
            if (bits > 0xFFFFFFFFull)
                return std::nullopt;
        }
        auto value = static_cast<uint32_t>(bits);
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
    return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text)
{
    if (auto value = ParseSeconds(text))
        return *value;
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace oribel
