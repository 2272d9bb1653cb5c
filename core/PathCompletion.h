#pragma once

#include <string>
#include <string_view>

#include "core/PlaylistEntry.h"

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

// Completes one path text. A text that begins with a URL scheme ("http://", "file://", see
// HasUrlScheme) is an address and stays as it is. Nothing else changes: "..", "." and doubled
// separators stay, and the path is not checked for existence.
std::string CompletePath(std::string_view path, std::string_view folder, PathStyle style);

// What the path line `line` of a playlist names.
PathKind PathKindOf(std::string_view line, PathStyle style);

// Gives `entry` the path of the path line `line`: its completed text and its kind.
void SetEntryPath(PlaylistEntry& entry, std::string_view line, std::string_view folder,
                  PathStyle style);

// The path of `entry` as the list shows it, the path search looks in it, and the file system is
// asked about it: the local path of a "file:" URL (decoded into `scratch`), any other path text as
// stored. The text of a URL that names no local file has a URL scheme, which the file probes and
// file commands refuse as naming no file.
const std::string& EntryPath(const PlaylistEntry& entry, std::string& scratch,
                             PathStyle style = kNativePathStyle);

} // namespace oribel
