#pragma once

#include <QString>
#include <string_view>

namespace oribel {

// Playlist bytes as the user sees them: UTF-8 when valid, otherwise Windows-1251.
QString DisplayText(std::string_view bytes);

} // namespace oribel
