// The seconds conversion over arbitrary text, compared with the plain reference, and the
// duration text of any 64-bit value read back into that value.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/Duration.h"
#include "core/Errors.h"
#include "fuzz/Reference.h"

using namespace oribel;
using namespace oribel::fuzz;

namespace {

// Reads a duration text "[d.][h:]mm:ss" back into seconds; each field may carry its own sign.
// Also checks the fields stay within their units.
__int128 ReadDuration(const std::string& text)
{
    __int128 fields[4] = {0, 0, 0, 0}; // days, hours, minutes, seconds
    int count = 0;
    bool sawDays = false;
    size_t i = 0;
    while (i <= text.size()) {
        bool negative = false;
        if (i < text.size() && text[i] == '-') {
            negative = true;
            ++i;
        }
        __int128 v = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        FUZZ_CHECK(digits > 0 && count < 4);
        fields[count++] = negative ? -v : v;
        if (i == text.size())
            break;
        if (text[i] == '.') {
            FUZZ_CHECK(count == 1);
            sawDays = true;
        } else {
            FUZZ_CHECK(text[i] == ':');
        }
        ++i;
    }
    // Shift the fields so they line up as days, hours, minutes, seconds.
    __int128 d = 0, h = 0, m = 0, s = 0;
    if (sawDays) {
        FUZZ_CHECK(count == 4);
        d = fields[0], h = fields[1], m = fields[2], s = fields[3];
    } else if (count == 3) {
        h = fields[0], m = fields[1], s = fields[2];
    } else {
        FUZZ_CHECK(count == 2);
        m = fields[0], s = fields[1];
    }
    FUZZ_CHECK(s > -60 && s < 60);
    FUZZ_CHECK(m > -60 && m < 60);
    if (sawDays)
        FUZZ_CHECK(h > -24 && h < 24);
    return ((d * 24 + h) * 60 + m) * 60 + s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::optional<int32_t> parsed = ParseSeconds(text);
    FUZZ_CHECK(parsed == ReferenceSeconds(text));
    bool threw = false;
    try {
        FUZZ_CHECK(StrToInt(text) == parsed.value_or(0));
    } catch (const ConvertError& e) {
        threw = true;
        // what() is a C string: a NUL in the text ends the message there.
        if (text.find('\0') == std::string_view::npos)
            FUZZ_CHECK(std::string(e.what()) ==
                       "'" + std::string(text) + "' is not a valid integer value");
    }
    FUZZ_CHECK(threw == !parsed.has_value());

    if (parsed) {
        FUZZ_CHECK(ReadDuration(IntToTime(*parsed)) == *parsed);
        // What the writer puts in a file converts back to the same value.
        FUZZ_CHECK(ParseSeconds(std::to_string(*parsed)) == parsed);
    }
    if (size >= sizeof(int64_t)) {
        int64_t value = 0;
        std::memcpy(&value, data, sizeof value);
        FUZZ_CHECK(ReadDuration(IntToTime(value)) == value);
    }
    return 0;
}
