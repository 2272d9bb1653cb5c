/*
 * Writes entries as an extended M3U playlist with CR LF line ends, using the header and info
 * prefix that M3uReader looks for. The text goes to a sink in chunks, and PlaylistBytes gathers
 * those chunks into one string.
 */
#include "core/M3uWriter.h"

#include <charconv>

#include "core/M3uReader.h"

namespace oribel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string& out, std::string_view text)
{
    out.append(text);
    out.append(kLineEnd);
}

} // namespace

namespace {

template <class Entries> bool Write(const Entries& entries, const ByteSink& sink, size_t chunk)
{
    std::string buffer;
    buffer.reserve(chunk + 4096);
    AppendLine(buffer, M3uReader::kHeader);
    for (const PlaylistEntry& e : entries) {
        // An entry without a title is written as its path line alone, which is the form M3uReader
        // reads as a path record.
        if (!e.Title.empty()) {
            buffer.append(M3uReader::kInfoPrefix);
            char digits[16];
            const auto converted = std::to_chars(digits, digits + sizeof digits, e.Seconds);
            buffer.append(digits, converted.ptr);
            buffer.push_back(',');
            AppendLine(buffer, e.Title);
        }
        AppendLine(buffer, e.Path);
        // The check runs after each entry, so a chunk can pass `chunk` by one entry's lines. A
        // false from the sink stops the write.
        if (buffer.size() >= chunk) {
            if (!sink(buffer))
                return false;
            buffer.clear();
        }
    }
    return buffer.empty() || sink(buffer);
}

template <class Entries> std::string Bytes(const Entries& entries)
{
    std::string all;
    // This sink never fails, so the result of Write is not needed.
    Write(entries, [&all](std::string_view piece) {
        all.append(piece);
        return true;
    }, 1024 * 1024);
    return all;
}

} // namespace

bool WritePlaylist(std::span<const PlaylistEntry> entries, const ByteSink& sink, size_t chunk)
{
    return Write(entries, sink, chunk);
}

bool WritePlaylist(const EntryList& entries, const ByteSink& sink, size_t chunk)
{
    return Write(entries, sink, chunk);
}

std::string PlaylistBytes(std::span<const PlaylistEntry> entries)
{
    return Bytes(entries);
}

std::string PlaylistBytes(const EntryList& entries)
{
    return Bytes(entries);
}

} // namespace oribel
