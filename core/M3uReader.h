#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteSource.h"

namespace oribel {

// Splits bytes into lines. A line ends at LF or CR LF; a CR not followed by LF is dropped from
// the line's text and does not end the line. The last line needs no line end, and a final line
// end does not start another line. Lines have no length limit.
class LineReader {
public:
    explicit LineReader(ByteSource& source, size_t bufferSize = 256 * 1024);

    // Stores the next line in `line`; false at the end of the data. With `limit`, reading stops
    // once the line holds more than `limit` bytes (the rest of that line is then left unread).
    bool Next(std::string& line, size_t limit = SIZE_MAX);

private:
    bool Fill();

    ByteSource& m_source;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_atEnd = false;
};

// One record of an extended M3U playlist, before its path is completed.
struct M3uRecord {
    std::string Title;    // after the first comma of the "#EXTINF:" line; empty for a path record
    int32_t Seconds = -1; // -1 for a path record
    std::string Path;     // the path text as it stands in the file
};

// Reads an extended M3U playlist: the header line "#EXTM3U", then info records ("#EXTINF:"
// line followed by a path line) and path records (any other line). Empty path lines give no
// record.
class M3uReader {
public:
    static constexpr std::string_view kHeader = "#EXTM3U";
    static constexpr std::string_view kInfoPrefix = "#EXTINF:";

    explicit M3uReader(ByteSource& source);

    // True when the first line is exactly the header. Reads no further into a long first line
    // than needed to tell.
    bool ReadHeader();

    // The next record; false at the end. A seconds field that does not convert throws
    // ConvertError, a read failure IoError.
    bool Next(M3uRecord& record);

private:
    LineReader m_lines;
    std::string m_line;
};

} // namespace oribel
