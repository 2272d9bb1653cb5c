#pragma once

namespace oribel {

// Widths in pixels of an entry's texts as the list shows them.
struct ColumnWidths {
    int Title = 0;
    int Duration = 0;
    int Path = 0;
};

} // namespace oribel
