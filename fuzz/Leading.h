#pragma once

// The leading bytes of a fuzz input that choose how the rest of it is read and written, so that
// each input is handled one way and costs in proportion to its size, while a campaign reaches
// every way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oribel::fuzz {

struct LeadingBytes {
    uint8_t first = 0;
    uint8_t second = 0;
};

// Takes the first two bytes off `bytes`; 0 for each the input is too short to have.
inline LeadingBytes TakeLeadingBytes(std::string_view& bytes)
{
    LeadingBytes leading;
    if (bytes.size() > 0)
        leading.first = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() > 1)
        leading.second = static_cast<uint8_t>(bytes[1]);
    bytes.remove_prefix(std::min<size_t>(bytes.size(), 2));
    return leading;
}

// Whether `byte` lets the sizes that cost far more than a short input needs be chosen (a buffer
// zero-filled or reserved whole, whatever the input's size): its bits 5-7 are 100, 0x80 to 0x9F.
// The fuzzer also moves text and the dictionary's tokens to the front of an input, and none of
// their bytes is in that range (text bytes have bit 7 clear, the byte-order marks' bytes bit 5
// set), while a random byte is in one case in 8.
inline bool AllowsCostly(uint8_t byte)
{
    return (byte & 0xE0) == 0x80;
}

// The index into a table of sizes whose entries `first` to `last` are costly: when `costly` is
// false, the entry before them stands for them.
inline size_t SizeIndex(size_t index, size_t first, size_t last, bool costly)
{
    return index >= first && index <= last && !costly ? first - 1 : index;
}

// The most bytes one read of the source gives for `size` bytes when `chosen` was asked for. Each
// read moves the unread part of the current line to the front of the buffer, so the pieces of a
// long input are made long enough that a line crosses at most about 128 reads.
inline size_t ReadPiece(size_t chosen, size_t size)
{
    return std::max(chosen, size / 128);
}

} // namespace oribel::fuzz
