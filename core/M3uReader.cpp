#include "core/M3uReader.h"

#include <cstring>
#include <utility>

#include "core/Duration.h"

namespace oribel {

LineReader::LineReader(ByteSource& source, size_t bufferSize)
    : m_source(source), m_buffer(bufferSize == 0 ? 1 : bufferSize)
{
}

void LineReader::Keep(std::string_view* view)
{
    const char* assembled = m_assembled.data();
    if (view->data() >= assembled && view->data() < assembled + m_assembled.size()) {
        // The next line may need the same storage.
        m_kept.assign(*view);
        *view = m_kept;
        return;
    }
    m_keep = view;
}

bool LineReader::Refill(std::string_view* keep)
{
    if (m_atEnd)
        return false;
    if (keep != nullptr) {
        m_kept.assign(*keep);
        *keep = m_kept;
    }
    const size_t unread = m_end - m_pos;
    m_base += m_pos;
    if (m_pos > 0 && unread > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, unread);
    m_pos = 0;
    m_end = unread;
    if (m_end == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2); // a line longer than the buffer
    m_nextCr = nullptr;
    const size_t n = m_source.Read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n == 0) {
        m_atEnd = true;
        return false;
    }
    m_end += n;
    return true;
}

std::string_view LineReader::WithoutCr(const char* begin, const char* end)
{
    const char* bufferEnd = m_buffer.data() + m_end;
    if (m_nextCr == nullptr || m_nextCr < begin) {
        const void* cr = std::memchr(begin, '\r', static_cast<size_t>(bufferEnd - begin));
        m_nextCr = cr != nullptr ? static_cast<const char*>(cr) : bufferEnd;
    }
    if (m_nextCr >= end)
        return {begin, static_cast<size_t>(end - begin)};
    m_assembled.assign(begin, m_nextCr);
    for (const char* p = m_nextCr + 1; p < end; ++p)
        if (*p != '\r')
            m_assembled.push_back(*p);
    return m_assembled;
}

bool LineReader::CutAfter(const char* begin, size_t count, std::string_view& line)
{
    const char* end = m_buffer.data() + m_end;
    m_assembled.clear();
    const char* p = begin;
    for (; p < end && m_assembled.size() < count; ++p)
        if (*p != '\r')
            m_assembled.push_back(*p);
    if (m_assembled.size() < count)
        return false; // mostly CRs: not enough text yet
    line = m_assembled;
    m_pos = static_cast<size_t>(p - m_buffer.data());
    return true;
}

bool LineReader::Next(std::string_view& line, size_t limit)
{
    std::string_view* keep = std::exchange(m_keep, nullptr);
    size_t searched = 0; // bytes of the current line already known to hold no LF
    for (;;) {
        const char* begin = m_buffer.data() + m_pos;
        const size_t available = m_end - m_pos;
        const void* found = std::memchr(begin + searched, '\n', available - searched);
        if (found != nullptr) {
            const char* lf = static_cast<const char*>(found);
            const char* end = (lf > begin && lf[-1] == '\r') ? lf - 1 : lf;
            line = WithoutCr(begin, end);
            m_pos = static_cast<size_t>(lf - m_buffer.data()) + 1;
            return true;
        }
        searched = available;
        if (limit != SIZE_MAX && available > limit && CutAfter(begin, limit + 1, line))
            return true;
        const bool more = Refill(keep);
        keep = nullptr; // copied aside by the refill
        if (!more) {
            if (available == 0)
                return false;
            begin = m_buffer.data() + m_pos;
            line = WithoutCr(begin, m_buffer.data() + m_end);
            m_pos = m_end;
            return true;
        }
    }
}

bool LineReader::Next(std::string& line, size_t limit)
{
    std::string_view view;
    if (!Next(view, limit)) {
        line.clear();
        return false;
    }
    line.assign(view);
    return true;
}

M3uReader::M3uReader(ByteSource& source) : m_lines(source)
{
}

bool M3uReader::ReadHeader()
{
    std::string_view line;
    if (!m_lines.Next(line, kHeader.size()))
        return false;
    return line == kHeader;
}

bool M3uReader::Next(M3uRecordView& record)
{
    std::string_view line;
    while (m_lines.Next(line)) {
        if (line.starts_with(kInfoPrefix)) {
            const size_t comma = line.find(',', kInfoPrefix.size());
            std::string_view title;
            if (comma == std::string_view::npos) {
                record.Seconds = StrToInt(std::string_view());
            } else {
                record.Seconds =
                    StrToInt(line.substr(kInfoPrefix.size(), comma - kInfoPrefix.size()));
                title = line.substr(comma + 1);
            }
            // The title must survive reading the path line, which may move the buffer.
            m_lines.Keep(&title);
            std::string_view path;
            if (!m_lines.Next(path) || path.empty())
                continue; // no file named: nothing to list
            record.Title = title;
            record.Path = path;
            return true;
        }
        if (line.empty())
            continue;
        record.Title = {};
        record.Seconds = -1;
        record.Path = line;
        return true;
    }
    return false;
}

bool M3uReader::Next(M3uRecord& record)
{
    M3uRecordView view;
    if (!Next(view))
        return false;
    record.Title.assign(view.Title);
    record.Seconds = view.Seconds;
    record.Path.assign(view.Path);
    return true;
}

} // namespace oribel
