#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"

namespace oribel {

// Splits bytes into lines. A line ends at LF or CR LF; a CR not followed by LF is dropped from
// the line's text and does not end the line. The last line needs no line end, and a final line
// end does not start another line. Lines have no length limit.
class LineReader {
public:
    // The default buffer: large enough that reads are few, small enough to stay in the cache
    // between being filled and being scanned.
    static constexpr size_t kDefaultBufferSize = 256 * 1024;

    explicit LineReader(ByteSource& source, size_t bufferSize = kDefaultBufferSize);

    // The next line as a view, valid until the next call; false at the end of the data. Most
    // lines are views into the read buffer, so reading copies nothing. With `limit`, a line
    // whose end is not yet at hand once more than `limit` bytes of it are is cut after
    // `limit` + 1 bytes; the next call continues it.
    bool Next(std::string_view& line, size_t limit = SIZE_MAX)
    {
        // Lines travel as values, with a null view for none, so that they stay in registers.
        std::string_view found = NextIndexed();
        if (found.data() == nullptr)
            found = NextSlow(limit);
        line = found;
        return found.data() != nullptr;
    }

    // The same, copied into `line`.
    bool Next(std::string& line, size_t limit = SIZE_MAX);

    // Keeps `*view`, a view returned by the last call, valid through the next call: should that
    // call have to move the buffer, the text is copied aside and `*view` made to point there.
    void Keep(std::string_view* view);

    // Bytes of the source taken up by the lines returned so far.
    uint64_t Position() const { return m_base + m_pos; }

private:
    // The buffer is scanned in blocks of this many bytes, each giving one bit per byte.
    static constexpr size_t kBlock = 64;
    // At most this many bytes are indexed at a time, and room is kept for this many line ends.
    static constexpr size_t kIndexSpan = 16 * 1024;
    static constexpr size_t kIndexRoom = 1024;

    // The usual line: its end is the next indexed byte, an LF or a CR followed by LF. A null
    // view for anything else: nothing indexed, a lone CR, a CR whose follower is not read yet. A
    // line found here was read up to its end, so it is never one that a limit would cut.
    std::string_view NextIndexed()
    {
        if (m_next == m_count)
            return {};
        const char* data = m_buffer.data();
        const size_t begin = m_pos;
        const size_t at = m_indexBase + m_ends[m_next];
        if (data[at] == '\n')
            m_pos = at + 1;
        else if (at + 1 < m_end && data[at + 1] == '\n')
            m_pos = at + 2;
        else
            return {};
        ++m_next;
        m_keep = nullptr;
        return {data + begin, at - begin};
    }
    // Indexes more of the read bytes when the index is used up; reads the lines NextIndexed
    // leaves with a plain search, keeping the index when the bytes stay in place.
    std::string_view NextSlow(size_t limit);
    bool NextUnindexed(std::string_view& line, size_t limit);
    // Indexes up to kIndexSpan more of the read bytes.
    void IndexMore();
    // Moves the unread bytes to the front (growing the buffer when they fill it) and reads more.
    // False when the source has ended.
    bool Refill(std::string_view* keep);
    // For a line longer than a limit: its first `count` bytes of text, leaving the rest unread.
    // False when the buffer does not hold that much text yet.
    bool CutAfter(const char* begin, size_t count, std::string_view& line);
    // The text of [begin, end) without its CR bytes.
    std::string_view WithoutCr(const char* begin, const char* end);

    ByteSource& m_source;
    std::vector<char> m_buffer; // m_capacity bytes rounded up to whole blocks
    size_t m_capacity;          // bytes a read may fill
    uint64_t m_base = 0;        // bytes of the source before the buffer's first byte
    size_t m_pos = 0;           // first unread byte
    size_t m_end = 0;           // end of the bytes read
    // Offsets from m_indexBase of the CR and LF bytes among the read bytes before m_indexed,
    // save the LF of each CR LF, in order; those before m_next are used up.
    std::vector<uint32_t> m_ends;
    size_t m_indexBase = 0;
    size_t m_indexed = 0;
    size_t m_next = 0;
    size_t m_count = 0;
    bool m_atEnd = false;
    std::string m_assembled; // a line whose lone CRs had to be removed
    std::string m_kept;      // text kept aside by Keep
    std::string_view* m_keep = nullptr;
};

// One record of an extended M3U playlist, before its path is completed.
struct M3uRecord {
    std::string Title;    // after the first comma of the "#EXTINF:" line; empty for a path record
    int32_t Seconds = -1; // -1 for a path record
    std::string Path;     // the path text as it stands in the file
};

// The same as views, valid until the next record is read.
struct M3uRecordView {
    std::string_view Title;
    int32_t Seconds = -1;
    std::string_view Path;
};

// Reads an extended M3U playlist: the header line "#EXTM3U", then info records ("#EXTINF:"
// line followed by a path line) and path records (any other line). Empty path lines give no
// record.
class M3uReader {
public:
    static constexpr std::string_view kHeader = "#EXTM3U";
    static constexpr std::string_view kInfoPrefix = "#EXTINF:";

    // `bufferSize` is the line reader's starting buffer; the default suits files, a small one
    // suits short inputs read many times over.
    explicit M3uReader(ByteSource& source, size_t bufferSize = LineReader::kDefaultBufferSize);

    // True when the first line is exactly the header. Reads no further into a long first line
    // than needed to tell.
    bool ReadHeader();

    // The next record; false at the end. A seconds field that does not convert throws
    // ConvertError, a read failure IoError.
    bool Next(M3uRecordView& record);
    bool Next(M3uRecord& record);

    // Bytes of the source taken up by the records read so far.
    uint64_t Position() const { return m_lines.Position(); }

private:
    LineReader m_lines;
};

} // namespace oribel
