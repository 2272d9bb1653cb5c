#pragma once

#include <string>
#include <string_view>

namespace oribel {

// How path texts of a playlist are completed against the playlist's folder.
//  Posix:   a text beginning with "/" is absolute; any other is appended to the folder.
//  Windows: a text beginning with "\" first takes the drive of the folder ("D:" in front); then a
//           text whose second character is not ":" is appended to the folder.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The folder part of a file's full name, up to and including its last separator ("/" for Posix,
// "\" for Windows); empty when there is none.
std::string PlaylistFolder(std::string_view fullName, PathStyle style);

// Completes one path text. Nothing else changes: "..", "." and doubled separators stay, and the
// path is not checked for existence.
std::string CompletePath(std::string_view path, std::string_view folder, PathStyle style);

} // namespace oribel
