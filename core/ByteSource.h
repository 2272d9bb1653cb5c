#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oribel {

// A stream of bytes the reader pulls from. Read returns the number of bytes stored in `buffer`
// (at most `capacity`), 0 only at the end; a failure throws IoError.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(char* buffer, size_t capacity) = 0;
};

// Bytes held in memory; `chunk` limits each read so tests can split lines across reads.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, size_t chunk = SIZE_MAX);
    size_t Read(char* buffer, size_t capacity) override;

private:
    std::string_view m_bytes;
    size_t m_chunk;
    size_t m_pos = 0;
};

} // namespace oribel
