// Bounding a text's width cheaply (TextWidths::FitsWithin): from the widest character each of
// its bytes may stand for, summed for both readings of the bytes at once, before any text is
// measured. The figures per byte are made once per table of advances, by the first thread to
// measure; blocks of characters of three bytes are bounded as threads first meet them.

#include "reading/TextWidths.h"

#include <algorithm>

#include "platform/DisplayText.h"
#include "reading/TextWidthsImpl.h"

namespace oribel {

using namespace text_widths_detail;

int64_t TextWidths::FitAdvance(unsigned char byte, bool utf8)
{
    const auto advance = [this](char16_t c) { return BoundOf(Entry(c)); };
    if (byte < 0x80)
        return advance(byte);
    if (!utf8)
        return advance(Cp1251ToUnicode(byte));
    if (byte < 0xC2) {
        // A continuation byte adds nothing to its lead's character; C0 and C1 never begin one.
        return 0;
    }
    if (byte < 0xE0) {
        // The widest of the 64 characters a two-byte lead may begin.
        int64_t widest = 0;
        const char16_t first = static_cast<char16_t>((byte & 0x1F) << 6);
        for (char16_t c = first; c < first + 64 && widest < kFitUnbounded; ++c)
            widest = std::max(widest, advance(c));
        return widest;
    }
    // Three- and four-byte characters: thousands each, not bounded here.
    return kFitUnbounded;
}

const AdvanceTable::Block& TextWidths::MakeBlock(unsigned index)
{
    AdvanceTable::Block& block = m_table->m_blocks[index];
    // Threads that meet a new block at once make the same figures.
    int64_t widest = 0;
    uint64_t unbounded = 0;
    const auto first = static_cast<char16_t>(index << 6);
    for (unsigned k = 0; k < 64; ++k) {
        const int64_t bound = BoundOf(Entry(static_cast<char16_t>(first + k)));
        if (bound == kFitUnbounded)
            unbounded |= uint64_t{1} << k;
        else
            widest = std::max(widest, bound);
    }
    block.unbounded.store(unbounded, std::memory_order_relaxed);
    block.widest.store(widest, std::memory_order_release);
    return block;
}

bool TextWidths::FitsByBlocks(const unsigned char* s, size_t n, int64_t limit)
{
    // Read as strict UTF-8 on the way: a text that is not is shown otherwise, and not told here.
    const std::array<uint64_t, 256>& packedFigures = m_table->m_fitPacked;
    const AdvanceTable::Block* const blocks = m_table->m_blocks.get();
    int64_t sum = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = Utf8SequenceLength(s + i, n - i);
        if (length == 0 || length == 4)
            return false; // not UTF-8, or outside the Basic Multilingual Plane (shaped)
        const unsigned char c = s[i];
        if (length < 3) {
            // One byte, or the lead of two: its own UTF-8 bound.
            const uint64_t packed = packedFigures[c];
            if (((packed >> kFitCountShift) & 0xFF) != 0)
                return false;
            sum += static_cast<int64_t>(packed & kFitLaneMask);
        } else {
            const unsigned index = ((c & 0x0Fu) << 6) | (s[i + 1] & 0x3Fu);
            const AdvanceTable::Block* block = &blocks[index];
            int64_t widest = block->widest.load(std::memory_order_acquire);
            if (widest < 0) {
                block = &MakeBlock(index);
                widest = block->widest.load(std::memory_order_relaxed);
            }
            if (((block->unbounded.load(std::memory_order_relaxed) >> (s[i + 2] & 0x3F)) & 1) != 0)
                return false;
            sum += widest;
        }
        i += length;
        if (sum > limit)
            return false;
    }
    return true;
}

bool TextWidths::FitsWithin(std::string_view bytes, int width)
{
    if (width < 0)
        return false;
    bytes = LeadingText(bytes, kMaxShownBytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The width rounds the sum of the advances half up.
    const int64_t limit = int64_t{width} * 64 + 31;
    // The text is shown as UTF-8 when it is valid UTF-8 and as Windows-1251 otherwise. One pass
    // sums the bounds of both readings; only when one reading fits and the other does not is the
    // text checked for validity. A text of plain bytes only is taken to fit as soon as what is
    // summed so far, and its remaining bytes at the widest a plain byte may be, fit either way it
    // may be read: a long title far narrower than its column is not summed whole.
    // Where the first character beyond ASCII, early in the text, is one of three bytes in UTF-8
    // (Chinese, Japanese, Korean, much punctuation), the bytes cannot bound the text: its
    // characters' blocks do. Long texts of other characters are not looked through for one.
    {
        const size_t early = std::min(n, kFitBlock);
        size_t first = 0;
        while (first < early && s[first] < 0x80)
            ++first;
        if (first < early && s[first] >= 0xE0 && s[first] < 0xF0 &&
            FirstLeadIsUtf8(s + first, n - first))
            return FitsByBlocks(s, n, limit);
    }
    const std::array<uint64_t, 256>& packedFigures = m_table->m_fitPacked;
    const int64_t widestPlain = m_table->m_fitWidestPlain;
    const bool boundRest = n > kFitBlock && widestPlain > 0 && OnlyPlainBytes(s, n);
    bool leadJudged = false;
    int64_t utf8 = 0;
    int64_t cp1251 = 0;
    bool utf8Unbounded = false;
    bool cp1251Unbounded = false;
    for (size_t i = 0; i < n;) {
        const size_t count = std::min(n - i, kFitBlock);
        const uint64_t packed = SumPacked(packedFigures, s + i, count);
        i += count;
        utf8 += static_cast<int64_t>(packed & kFitLaneMask);
        cp1251 += static_cast<int64_t>((packed >> kFitLaneBits) & kFitLaneMask);
        utf8Unbounded = utf8Unbounded || ((packed >> kFitCountShift) & 0xFF) != 0;
        cp1251Unbounded = cp1251Unbounded || (packed >> (kFitCountShift + 8)) != 0;
        if (i == n)
            break;
        if (boundRest &&
            std::max(utf8, cp1251) + static_cast<int64_t>(n - i) * widestPlain <= limit)
            return true;
        if (utf8Unbounded && !leadJudged) {
            // The bytes cannot bound the UTF-8 reading (characters of three bytes and more): a
            // text most likely UTF-8 is bounded by its characters' blocks instead, and the rest
            // tells nothing more when neither reading can fit.
            leadJudged = true;
            if (FirstLeadIsUtf8(s, i))
                return FitsByBlocks(s, n, limit);
            if (cp1251Unbounded || cp1251 > limit)
                return false;
        }
    }
    // A text that begins as UTF-8 is taken to be so without reading it whole: where its bytes
    // cannot bound it, its characters' blocks may.
    if (utf8Unbounded && FirstLeadIsUtf8(s, n))
        return FitsByBlocks(s, n, limit);
    const bool utf8Fits = !utf8Unbounded && utf8 <= limit;
    const bool cp1251Fits = !cp1251Unbounded && cp1251 <= limit;
    if (utf8Fits == cp1251Fits)
        return utf8Fits;
    return IsValidUtf8(bytes) ? utf8Fits : cp1251Fits;
}


} // namespace oribel
