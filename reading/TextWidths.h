#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oribel {

// The font the list draws and measures its texts in: `base` without kerning, and without
// shaping where the writing system does not need it. A list of titles and paths gains nothing
// from either, and without them the width of most texts is the plain sum of their characters'
// advances, which is cheap to compute on any thread.
QFont ListFont(const QFont& base);

// What the advances of one font's characters are, shared by every thread that measures texts in
// that font. Each character is looked up in the font once, by whichever thread meets it first.
class AdvanceTable {
public:
    explicit AdvanceTable(const QFont& font);

    const QFont& Font() const { return m_font; }

private:
    friend class TextWidths;

    // A copy made only for other threads to copy from; never used for measuring.
    const QFont m_font;
    // FitsWithin's figures per byte, made once by the first TextWidths of the table.
    std::once_flag m_fitOnce;
    std::array<uint64_t, 256> m_fitPacked{};
    int64_t m_fitWidestPlain = 0;
    // Per character of the Basic Multilingual Plane: kUnknown, kShaped, or the advance in
    // 1/64 pixel shifted left by two, with the flags below in the low bits.
    std::unique_ptr<std::atomic<int32_t>[]> m_entries;
    // Per block of the 64 characters of three bytes in UTF-8 that share their first two bytes:
    // the widest advance among them in 1/64 pixel, -1 until made, and a bit for each of them
    // whose advance cannot be summed. Made by the first thread to bound a text with one of them.
    struct Block {
        std::atomic<int64_t> widest{-1};
        std::atomic<uint64_t> unbounded{0};
    };
    std::unique_ptr<Block[]> m_blocks;
};

// Makes the table of `font`'s advances and, on a thread of its own, the figures every thread that
// measures in it needs first (the bounds FitsWithin takes each byte by, the ASCII characters'
// advances): the window's first read then finds them made instead of making them on the window's
// thread. The thread is left to end on its own (CountAsBackgroundThread).
std::shared_future<std::shared_ptr<AdvanceTable>> PrepareAdvanceTable(const QFont& font);

// Measures the shown text of playlist bytes (ShownText) in one font, on one thread: each
// thread that measures has its own TextWidths, made on that thread. The width is the font's own
// measure (QFontMetrics::horizontalAdvance) of the shown text, as the list draws it. Texts
// whose width is the sum of their characters' advances (Latin, Greek, Cyrillic, Chinese,
// Japanese, Korean syllables and common symbols, in the font or a fallback font) are summed
// from the table; texts that need shaping (combining marks, right-to-left and Indic scripts,
// characters outside the Basic Multilingual Plane such as emoji, tabs and control characters)
// are measured by the font.
class TextWidths {
public:
    explicit TextWidths(std::shared_ptr<AdvanceTable> table);
    // With a table of its own.
    explicit TextWidths(const QFont& font);

    // The width of the shown text of `bytes`.
    int Width(std::string_view bytes);
    // The same from the sum of the advances; nothing when the text needs shaping.
    std::optional<int> SumWidth(std::string_view bytes);
    // The font's own measure of the shown text of `bytes`.
    int ExactWidth(std::string_view bytes) const;
    // True when the shown text of `bytes` is surely no wider than `width` pixels: a bound from
    // the widest character each byte may stand for, in a pass far cheaper than measuring. False
    // when that cannot be told so cheaply (the text may still fit).
    bool FitsWithin(std::string_view bytes, int width);
    // The width of the duration text shown for `seconds` (IntToTime, "00:-1" when unknown); the
    // usual durations are measured once per thread.
    int DurationWidth(int32_t seconds);

    // How much of `text` (in UTF-16 units) to draw so that the first `width` pixels from its
    // start look exactly as when the whole text is drawn: a text laid out character by
    // character is cut a few characters past that width, any other text is drawn whole. Saves
    // laying out kilobytes of a title of which a screen shows the start.
    qsizetype DrawnLength(const QString& text, int width);

private:
    // The table's entry of `c`, learned from the font the first time.
    int32_t Entry(char16_t c)
    {
        const int32_t e = m_entries[c].load(std::memory_order_relaxed);
        return e != kUnknownEntry ? e : Learn(c);
    }
    int32_t Learn(char16_t c);
    int32_t Lookup(char16_t c) const;
    // The advance in 1/64 pixel of `c`, with table entry `entry`, in a run of text of the script
    // class `scriptClass`; negative when it cannot be summed.
    int32_t InRun(int32_t scriptClass, char16_t c, int32_t entry);

    // An entry of the table not learned yet.
    static constexpr int32_t kUnknownEntry = -1;
    std::shared_ptr<AdvanceTable> m_table;
    std::atomic<int32_t>* m_entries; // the table's
    QFont m_font; // this thread's own font
    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    // The table's entries of the ASCII characters, copied at hand.
    std::array<int32_t, 128> m_ascii{};
    // Advances of common characters from fallback fonts in runs of other scripts.
    std::unordered_map<uint32_t, int32_t> m_inRun;
    // For FitsWithin, in 1/64 pixel: the widest `byte` may be as part of a UTF-8 text (the widest
    // character a lead byte may begin, nothing for a continuation byte) or, with `utf8` false, as
    // a Windows-1251 character; kFitUnbounded-large when it cannot be told. Asked once per byte,
    // when the table's figures are made.
    int64_t FitAdvance(unsigned char byte, bool utf8);
    // FitsWithin for a text of `n` bytes taken to be valid UTF-8 whose bytes alone cannot bound
    // it: each character of three bytes is bounded by the widest of its block instead.
    bool FitsByBlocks(const unsigned char* s, size_t n, int64_t limit);
    // Makes the figures of block `index` of the table's blocks (AdvanceTable::m_blocks).
    const AdvanceTable::Block& MakeBlock(unsigned index);
    // Widths of the duration texts of -1 up to a little over an hour, by seconds + 1; -1 until
    // measured.
    std::vector<int> m_durationWidths;
};

} // namespace oribel
