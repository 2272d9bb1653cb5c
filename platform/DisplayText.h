#pragma once

#include <QString>
#include <string_view>

namespace oribel {

// Playlist bytes as the user sees them: UTF-8 when valid, otherwise Windows-1251.
QString DisplayText(std::string_view bytes);

// How much of a title or path the list shows and measures: far more than any screen holds, but
// a line of megabytes is not laid out on every repaint.
inline constexpr size_t kMaxShownBytes = 8192;

// DisplayText of at most the first kMaxShownBytes.
QString ShownText(std::string_view bytes);

} // namespace oribel
