#include "core/M3uReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Duration.h"

namespace oribel {

namespace {

constexpr size_t RoundUp(size_t n, size_t multiple)
{
    return (n + multiple - 1) / multiple * multiple;
}

// One bit per byte of the 64 bytes at `p` (bit i for p[i]): for CR and LF bytes, and for CR
// bytes alone.
struct LineEndBits {
    uint64_t any = 0;
    uint64_t cr = 0;
};

inline LineEndBits ScanBlock(const char* p)
{
    LineEndBits bits;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    __m128i crs[4];
    __m128i anyCr = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        crs[i] = _mm_cmpeq_epi8(v, cr);
        anyCr = _mm_or_si128(anyCr, crs[i]);
        const auto mask =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), crs[i])));
        bits.any |= static_cast<uint64_t>(mask) << (16 * i);
    }
    if (_mm_movemask_epi8(anyCr) == 0)
        return bits; // the usual block of a file with LF line ends
    for (int i = 0; i < 4; ++i) {
        const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(crs[i]));
        bits.cr |= static_cast<uint64_t>(mask) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        bits.any |= static_cast<uint64_t>(p[i] == '\n' || p[i] == '\r') << i;
        bits.cr |= static_cast<uint64_t>(p[i] == '\r') << i;
    }
#endif
    return bits;
}

inline size_t CountBits(uint64_t bits)
{
#if defined(__POPCNT__)
    return static_cast<size_t>(std::popcount(bits));
#else
    // Without the instruction std::popcount is a library call.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
#endif
}

// The index of the lowest set bit; 63 for none, with no branch.
inline uint32_t LowestBit(uint64_t bits)
{
    return static_cast<uint32_t>(std::countr_zero(bits | uint64_t{1} << 63));
}

} // namespace

LineReader::LineReader(ByteSource& source, size_t bufferSize)
    : m_source(source), m_capacity(bufferSize == 0 ? 1 : bufferSize)
{
    m_buffer.resize(RoundUp(m_capacity, kBlock));
    // A block adds up to kBlock line ends past the room, two of them written unconditionally.
    m_ends.resize(kIndexRoom + kBlock);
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
    if (m_end == m_capacity) {
        // A line longer than the buffer.
        m_capacity *= 2;
        m_buffer.resize(RoundUp(m_capacity, kBlock));
    }
    const size_t n = m_source.Read(m_buffer.data() + m_end, m_capacity - m_end);
    if (n == 0) {
        m_atEnd = true;
        return false;
    }
    m_end += n;
    return true;
}

std::string_view LineReader::WithoutCr(const char* begin, const char* end)
{
    const void* found = std::memchr(begin, '\r', static_cast<size_t>(end - begin));
    if (found == nullptr)
        return {begin, static_cast<size_t>(end - begin)};
    const char* cr = static_cast<const char*>(found);
    m_assembled.assign(begin, cr);
    for (const char* p = cr + 1; p < end; ++p)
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

void LineReader::IndexMore()
{
    const char* data = m_buffer.data();
    const size_t from = m_indexed;
    size_t block = from / kBlock * kBlock;
    const size_t stop = std::min(m_end, block + kIndexSpan);
    m_indexBase = block;
    uint32_t* ends = m_ends.data();
    size_t count = 0;
    uint64_t skip = ~uint64_t{0} << (from - block); // bytes before `from` are indexed already
    uint64_t afterCr = 0;                           // the last byte of the block before was CR
    do {
        // Every LF and every CR is listed, but for the LF of a CR LF: the CR stands for both.
        const LineEndBits found = ScanBlock(data + block);
        const size_t valid = m_end - block;
        uint64_t bits = found.any & ~(found.cr << 1 | afterCr) & skip;
        afterCr = found.cr >> 63;
        if (valid < kBlock)
            bits &= (uint64_t{1} << valid) - 1;
        skip = ~uint64_t{0};

        // The first two slots are written whether or not there are as many line ends, so that
        // the usual block of a line end or two takes no branch.
        const auto offset = static_cast<uint32_t>(block - m_indexBase);
        const size_t n = CountBits(bits);
        uint32_t* out = ends + count;
        for (size_t i = 0; i < 2; ++i) {
            out[i] = offset + LowestBit(bits);
            bits &= bits - 1;
        }
        for (size_t i = 2; i < n; ++i) {
            out[i] = offset + LowestBit(bits);
            bits &= bits - 1;
        }
        count += n;
        block += kBlock;
    } while (block < stop && count <= kIndexRoom - kBlock);
    m_indexed = std::min(block, m_end);
    m_next = 0;
    m_count = count;
}

std::string_view LineReader::NextSlow(size_t limit)
{
    if (m_indexed < m_pos)
        m_indexed = m_pos; // a CR LF whose LF was not indexed yet
    while (m_next == m_count && m_indexed < m_end) {
        IndexMore();
        if (const std::string_view line = NextIndexed(); line.data() != nullptr)
            return line;
    }
    const uint64_t base = m_base;
    const size_t end = m_end;
    std::string_view line;
    const bool found = NextUnindexed(line, limit);
    if (m_base == base && m_end == end && m_pos <= m_indexed) {
        // The bytes stayed in place: the rest of the index still holds.
        while (m_next < m_count && m_indexBase + m_ends[m_next] < m_pos)
            ++m_next;
    } else {
        m_indexed = m_pos;
        m_next = 0;
        m_count = 0;
    }
    return found ? line : std::string_view();
}

bool LineReader::NextUnindexed(std::string_view& line, size_t limit)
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

namespace {

// The usual "#EXTINF:" line: a seconds field of one to nine decimal digits, perhaps after a minus
// sign, up to the first comma. Gives the seconds and the title after that comma; false for any
// other line, which the full conversion then judges.
inline bool QuickSeconds(std::string_view line, int32_t& seconds, std::string_view& title)
{
    constexpr size_t kPrefix = M3uReader::kInfoPrefix.size();
    if constexpr (std::endian::native == std::endian::little) {
        if (line.size() >= kPrefix + 8) {
            // The eight bytes after the prefix at once: a minus sign perhaps, one to seven
            // digits, the comma.
            uint64_t word = 0;
            std::memcpy(&word, line.data() + kPrefix, sizeof word);
            const size_t negative = (word & 0xFF) == '-' ? 1 : 0;
            word >>= 8 * negative;
            const uint64_t values = word ^ 0x3030303030303030u; // a digit byte becomes its value
            // The top bit of each byte that is not a digit. Carries from such a byte may mark
            // the bytes after it, which do not matter.
            const uint64_t others = (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
            const auto count = static_cast<size_t>(std::countr_zero(others)) / 8;
            if (count > 0 && count < 8 && static_cast<char>(word >> (8 * count)) == ',') {
                // The digits alone, most significant first, after leading zeros: pairs, then
                // fours, then all eight.
                uint64_t n = values << (8 * (8 - count));
                n = n * 10 + (n >> 8);
                n = ((n & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
                     ((n >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
                    32;
                const auto value = static_cast<int32_t>(n);
                seconds = negative != 0 ? -value : value;
                title = line.substr(kPrefix + negative + count + 1);
                return true;
            }
        }
    }

    const char* p = line.data() + kPrefix;
    const char* end = line.data() + line.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char* digits = p;
    uint32_t value = 0;
    for (; p < end && p - digits < 9; ++p) {
        const auto digit = static_cast<uint32_t>(*p - '0');
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    if (p == digits || p == end || *p != ',')
        return false; // no digits, more than nine, or something else before the comma
    seconds = negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    title = std::string_view(p + 1, static_cast<size_t>(end - p - 1));
    return true;
}

} // namespace

M3uReader::M3uReader(ByteSource& source, size_t bufferSize) : m_lines(source, bufferSize)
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
            if (!QuickSeconds(line, record.Seconds, record.Title)) {
                const size_t comma = line.find(',', kInfoPrefix.size());
                if (comma == std::string_view::npos) {
                    record.Seconds = StrToInt(std::string_view());
                    record.Title = {};
                } else {
                    record.Seconds =
                        StrToInt(line.substr(kInfoPrefix.size(), comma - kInfoPrefix.size()));
                    record.Title = line.substr(comma + 1);
                }
            }
            // The title must survive reading the path line, which may move the buffer.
            m_lines.Keep(&record.Title);
            std::string_view path;
            if (!m_lines.Next(path) || path.empty())
                continue; // no file named: nothing to list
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
