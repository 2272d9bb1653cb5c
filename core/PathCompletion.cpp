#include "core/PathCompletion.h"

namespace oribel {

std::string PlaylistFolder(std::string_view fullName, PathStyle style)
{
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    const size_t last = fullName.rfind(separator);
    if (last == std::string_view::npos)
        return {};
    return std::string(fullName.substr(0, last + 1));
}

std::string CompletePath(std::string_view path, std::string_view folder, PathStyle style)
{
    if (style == PathStyle::Posix) {
        if (!path.empty() && path.front() == '/')
            return std::string(path);
        std::string full;
        full.reserve(folder.size() + path.size());
        full.append(folder).append(path);
        return full;
    }

    std::string p(path);
    if (!p.empty() && p.front() == '\\' && !folder.empty()) {
        p.insert(0, 1, ':');
        p.insert(0, 1, folder.front());
    }
    if (p.size() < 2 || p[1] != ':')
        p.insert(0, folder);
    return p;
}

} // namespace oribel
