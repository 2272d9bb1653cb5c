#include "core/M3uReader.h"

#include <cstring>

#include "core/Duration.h"

namespace oribel {

namespace {

// Appends [begin, end) to `line` without its CR bytes.
void AppendWithoutCr(std::string& line, const char* begin, const char* end)
{
    const char* cr =
        static_cast<const char*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)));
    if (cr == nullptr) {
        line.append(begin, end);
        return;
    }
    line.append(begin, cr);
    for (const char* p = cr + 1; p < end; ++p)
        if (*p != '\r')
            line.push_back(*p);
}

} // namespace

LineReader::LineReader(ByteSource& source, size_t bufferSize)
    : m_source(source), m_buffer(bufferSize == 0 ? 1 : bufferSize)
{
}

bool LineReader::Fill()
{
    if (m_atEnd)
        return false;
    m_pos = 0;
    m_end = m_source.Read(m_buffer.data(), m_buffer.size());
    if (m_end == 0)
        m_atEnd = true;
    return m_end > 0;
}

bool LineReader::Next(std::string& line, size_t limit)
{
    line.clear();
    bool started = false;
    for (;;) {
        if (m_pos == m_end && !Fill())
            return started;
        started = true;
        const char* begin = m_buffer.data() + m_pos;
        const char* end = m_buffer.data() + m_end;
        const char* lf =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
        if (lf != nullptr) {
            AppendWithoutCr(line, begin, lf);
            m_pos = static_cast<size_t>(lf - m_buffer.data()) + 1;
            return true;
        }
        AppendWithoutCr(line, begin, end);
        m_pos = m_end;
        if (line.size() > limit)
            return true;
    }
}

M3uReader::M3uReader(ByteSource& source) : m_lines(source)
{
}

bool M3uReader::ReadHeader()
{
    if (!m_lines.Next(m_line, kHeader.size()))
        return false;
    return m_line == kHeader;
}

bool M3uReader::Next(M3uRecord& record)
{
    while (m_lines.Next(m_line)) {
        if (m_line.starts_with(kInfoPrefix)) {
            const size_t comma = m_line.find(',', kInfoPrefix.size());
            if (comma == std::string::npos) {
                record.Seconds = StrToInt(std::string_view());
                record.Title.clear();
            } else {
                record.Seconds = StrToInt(std::string_view(m_line).substr(
                    kInfoPrefix.size(), comma - kInfoPrefix.size()));
                record.Title.assign(m_line, comma + 1);
            }
            m_lines.Next(record.Path);
            if (record.Path.empty())
                continue; // no file named: nothing to list
            return true;
        }
        if (m_line.empty())
            continue;
        record.Title.clear();
        record.Seconds = -1;
        record.Path.swap(m_line);
        return true;
    }
    return false;
}

} // namespace oribel
