#pragma once

#include <vector>

namespace oribel {

// Widths in pixels of an entry's texts as the list shows them.
struct ColumnWidths {
    int Title = 0;
    int Duration = 0;
    int Path = 0;

    friend bool operator==(const ColumnWidths&, const ColumnWidths&) = default;
};

// The widths of [first, last) that are wider, in some column, than every width before them, in
// their order. A column widened by each width in turn wherever it is the wider (to it and a
// margin) ends exactly as wide when widened by these alone: a width no wider than one before it
// can never be wider than the column by then.
inline std::vector<ColumnWidths> WideningWidths(const ColumnWidths* first, const ColumnWidths* last)
{
    std::vector<ColumnWidths> widening;
    ColumnWidths widest{-1, -1, -1};
    for (const ColumnWidths* w = first; w != last; ++w) {
        if (w->Title > widest.Title || w->Duration > widest.Duration || w->Path > widest.Path) {
            widening.push_back(*w);
            widest.Title = w->Title > widest.Title ? w->Title : widest.Title;
            widest.Duration = w->Duration > widest.Duration ? w->Duration : widest.Duration;
            widest.Path = w->Path > widest.Path ? w->Path : widest.Path;
        }
    }
    return widening;
}

} // namespace oribel
