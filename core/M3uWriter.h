#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/EntryList.h"
#include "core/PlaylistEntry.h"

namespace oribel {

// Takes the written bytes piece by piece; returning false stops the writing.
using ByteSink = std::function<bool(std::string_view)>;

// Writes the playlist file for `entries`: the header line, then for each entry an "#EXTINF:" line
// with its seconds and title when the title is not empty, and the line of its path. Every line
// ends with CR LF. Titles and paths are written byte for byte; marks and sizes are not written.
// The bytes reach `sink` in pieces of about `chunk` bytes. False when `sink` stopped it.
bool WritePlaylist(std::span<const PlaylistEntry> entries, const ByteSink& sink,
                   size_t chunk = 1024 * 1024);

bool WritePlaylist(const EntryList& entries, const ByteSink& sink, size_t chunk = 1024 * 1024);

// The whole file as one string.
std::string PlaylistBytes(std::span<const PlaylistEntry> entries);
std::string PlaylistBytes(const EntryList& entries);

} // namespace oribel
