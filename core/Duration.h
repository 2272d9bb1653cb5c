#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oribel {

// Whole seconds as duration text: mm:ss, h:mm:ss or d.h:mm:ss. Division truncates toward zero and
// padding blanks become zeros, so negative values keep their minus signs (-5 gives "00:-5").
// Takes 64 bits so that totals of long playlists never wrap.
std::string IntToTime(int64_t seconds);

// Converts the seconds field of an "#EXTINF:" line. Accepted: leading blanks, an optional sign,
// then decimal digits within the signed 32-bit range, or after "$", "x", "X", "0x" or "0X"
// hexadecimal digits whose value fits in 32 bits (taken as the bits of a signed value).
// Nothing may follow. Returns no value for anything else.
std::optional<int32_t> ParseSeconds(std::string_view text);

// As ParseSeconds, but a failure throws ConvertError with "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

} // namespace oribel
