#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/PathCompletion.h"

namespace oribel {

// Playlists written by media players name files as "file:" URLs and streams as "http:" and other
// URLs. Such a line is an address, never a path relative to the playlist's folder.

// The length of the URL scheme that `text` begins with, when "://" follows it: a letter, then
// letters, digits, "+", "-" or "."; two characters at least, since a single letter before ":" is
// a drive. "file" (in any case) followed by ":/" counts as well: "file:/path" is the one-slash
// form of "file:///path". 0 when `text` does not begin so.
size_t UrlSchemeLength(std::string_view text);

inline bool HasUrlScheme(std::string_view text)
{
    return UrlSchemeLength(text) != 0;
}

// True for a URL whose scheme is "file", in any case.
bool IsFileUrl(std::string_view text);

// Decodes a "file:" URL of this machine into `path`: "file:///path", "file://localhost/path" or
// "file:/path" (the scheme and the host in any case), every percent escape becoming the byte it stands for
// and every other byte taken as it is; the rest of the text is the path, "?" and "#" included.
// In the Windows style the path must begin with a drive ("file:///C:/path" gives "C:\path").
// False, leaving `path` unspecified, for any other text: another host, a "%" not followed by two
// hexadecimal digits, or an escaped byte that no file name holds (NUL, or a separator, which
// would name another file than the URL does).
bool DecodeFileUrl(std::string_view text, PathStyle style, std::string& path);

} // namespace oribel
