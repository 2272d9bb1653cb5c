/*
 * Turns the path lines of a playlist into stored entry paths and gives back the path to use.
 * SetEntryPath classifies a line with PathKindOf and completes only plain paths against the folder
 * that PlaylistFolder yields; URL lines are kept verbatim. EntryPath decodes a file URL on demand
 * into the caller's scratch string.
 */
#include "core/PathCompletion.h"

#include "core/Url.h"

namespace oribel {

std::string PlaylistFolder(std::string_view fullName, PathStyle style)
{
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    const size_t last = fullName.rfind(separator);
    if (last == std::string_view::npos)
        return {};
    // The trailing separator is kept so that the folder can be prefixed directly: "C:\a\list.m3u"
    // gives "C:\a\".
    return std::string(fullName.substr(0, last + 1));
}

std::string CompletePath(std::string_view path, std::string_view folder, PathStyle style)
{
    if (HasUrlScheme(path))
        return std::string(path);
    if (style == PathStyle::Posix) {
        if (!path.empty() && path.front() == '/')
            return std::string(path);
        std::string full;
        full.reserve(folder.size() + path.size());
        full.append(folder).append(path);
        return full;
    }

    std::string p(path);
    // With folder "D:\music\", the path "\x.mp3" becomes "D:\x.mp3" and is then left alone because
    // of its ':'. The path "x.mp3" becomes "D:\music\x.mp3".
    if (!p.empty() && p.front() == '\\' && !folder.empty()) {
        p.insert(0, 1, ':');
        p.insert(0, 1, folder.front());
    }
    if (p.size() < 2 || p[1] != ':')
        p.insert(0, folder);
    return p;
}

PathKind PathKindOf(std::string_view line, PathStyle style)
{
    if (!HasUrlScheme(line))
        return PathKind::Plain;
    std::string path;
    // Only whether decoding succeeds matters; the decoded text is discarded.
    return DecodeFileUrl(line, style, path) ? PathKind::FileUrl : PathKind::Url;
}

void SetEntryPath(PlaylistEntry& entry, std::string_view line, std::string_view folder,
                  PathStyle style)
{
    entry.Kind = PathKindOf(line, style);
    if (entry.Kind == PathKind::Plain)
        entry.Path = CompletePath(line, folder, style);
    else
        entry.Path.assign(line);
}

const std::string& EntryPath(const PlaylistEntry& entry, std::string& scratch, PathStyle style)
{
    // A file URL that fails to decode falls back to its stored text.
    if (entry.Kind == PathKind::FileUrl && DecodeFileUrl(entry.Path, style, scratch))
        return scratch;
    return entry.Path;
}

} // namespace oribel
