#pragma once

#include <cstdint>
#include <string>

#include "core/Duration.h"

namespace oribel {

// Whether an entry is marked. Toggling negates the value, so the two states stay exactly 1 and -1.
enum class MarkState : int8_t { Unmarked = -1, Marked = 1 };

inline MarkState Toggled(MarkState m)
{
    return static_cast<MarkState>(-static_cast<int>(m));
}

// What an entry's path text is. A URL keeps the text of its line; the local path of a "file:" URL
// is decoded where it is used (cheap), so an entry holds one text either way.
enum class PathKind : uint8_t {
    Plain,   // a path of the file system, completed against the playlist's folder when read
    FileUrl, // a "file:" URL of a file on this machine
    Url,     // any other URL, and a "file:" URL of another host or that does not decode: an
             // address that names no local file
};

// One playlist entry, one row of the list. Title and Path hold the bytes of the playlist file
// unchanged; numbers are kept as numbers and turned into text only where they are shown.
struct PlaylistEntry {
    std::string Title; // text after the first comma of the "#EXTINF:" line; empty if none
    std::string Path;  // full path of the media file, as completed when read; a URL as read
    // The numbers after the texts, widest first, so a million rows waste no padding.
    // File size in bytes when the row was made; -1 when unknown. While SizePending, the size is
    // still being probed and this holds the number the read gave the entry instead (its place in
    // the playlist file), by which the size finds its row when it comes.
    int64_t Size = -1;
    int32_t Seconds = -1; // duration in whole seconds; -1 when unknown
    MarkState Mark = MarkState::Unmarked;
    PathKind Kind = PathKind::Plain; // in the padding after Mark: entries stay as large
    bool SizePending = false;        // likewise

    // The title is kept once; the copy exists for code that addresses the fields by position.
    const std::string& TitleCopy() const { return Title; }

    // Duration text shown in the "Время" column: empty exactly when the seconds are unknown.
    std::string DurationText() const { return Seconds == -1 ? std::string() : IntToTime(Seconds); }

    bool IsMarked() const { return Mark == MarkState::Marked; }

    // Whether Size is a size to show and count: known, and not a pending probe's number.
    bool HasSize() const { return Size != -1 && !SizePending; }

    friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

} // namespace oribel
