/*
 * Serves an in-memory byte view in reads capped by both the caller's capacity and the chunk size,
 * advancing a position through the bytes.
 */
#include "core/ByteSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace oribel {

MemorySource::MemorySource(std::string_view bytes, size_t chunk)
    : m_bytes(bytes), m_chunk(chunk == 0 ? 1 : chunk)
{
}

size_t MemorySource::Read(char* buffer, size_t capacity)
{
    // At the end, size minus position is 0, so Read returns 0.
    const size_t n = std::min({capacity, m_chunk, m_bytes.size() - m_pos});
    if (n > 0)
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
}

} // namespace oribel
