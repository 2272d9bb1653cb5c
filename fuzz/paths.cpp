// Path completion in both styles over arbitrary texts. Input: a style byte, then the playlist's
// full name, a NUL, the path text, a NUL, another playlist folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/PathCompletion.h"
#include "core/Url.h"
#include "fuzz/Reference.h"

using namespace oribel;
using namespace oribel::fuzz;

namespace {

std::string_view Field(std::string_view& rest)
{
    const size_t nul = rest.find('\0');
    const std::string_view field = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return field;
}

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':';
}

// "C:" and the like: a folder of a playlist on a lettered drive.
bool HasDriveLetter(std::string_view path)
{
    const char c = path.empty() ? '\0' : path[0];
    return HasDrive(path) && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const PathStyle style = (data[0] & 1) != 0 ? PathStyle::Windows : PathStyle::Posix;
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view fullName = Field(rest);
    const std::string_view path = Field(rest);
    const std::string_view otherFolder = Field(rest);

    // The folder is the name up to its last separator, or nothing.
    const std::string folder = PlaylistFolder(fullName, style);
    FUZZ_CHECK(fullName.starts_with(folder));
    FUZZ_CHECK(folder.empty() || folder.back() == separator);
    FUZZ_CHECK(fullName.substr(folder.size()).find(separator) == std::string_view::npos);

    const std::string full = CompletePath(path, folder, style);
    FUZZ_CHECK(full.ends_with(path)); // the path text itself is never changed

    // An address is never completed; a file: URL of this machine decodes to its local path.
    std::string decoded;
    const bool decodes = DecodeFileUrl(path, style, decoded);
    const std::optional<std::string> local =
        ReferenceFileUrlPath(path, style == PathStyle::Windows);
    FUZZ_CHECK(decodes == local.has_value());
    FUZZ_CHECK(!decodes || decoded == *local);
    FUZZ_CHECK(HasUrlScheme(path) == ReferenceIsUrl(path));
    if (ReferenceIsUrl(path)) {
        FUZZ_CHECK(full == path);
        FUZZ_CHECK(PathKindOf(path, style) == (decodes ? PathKind::FileUrl : PathKind::Url));
        return 0;
    }
    FUZZ_CHECK(PathKindOf(path, style) == PathKind::Plain);

    if (style == PathStyle::Posix) {
        FUZZ_CHECK(full ==
                   (path.starts_with('/') ? std::string(path) : folder + std::string(path)));
        // A path completed against an absolute folder is absolute: another playlist (Save As
        // elsewhere, read again) completes it to itself.
        if (folder.starts_with('/')) {
            FUZZ_CHECK(full.starts_with('/'));
            FUZZ_CHECK(CompletePath(full, otherFolder, style) == full);
        }
    } else {
        if (HasDrive(path) && !path.starts_with('\\'))
            FUZZ_CHECK(full == path);
        FUZZ_CHECK(full.size() <= folder.size() + 2 + path.size());
        // Against a folder on a lettered drive every completed path has a drive and completes to
        // itself. (A path beginning with a backslash takes the drive of whatever folder it is
        // completed against, so a folder such as "\\server\share\" gives no such promise.)
        if (HasDriveLetter(folder)) {
            FUZZ_CHECK(HasDrive(full));
            FUZZ_CHECK(CompletePath(full, otherFolder, style) == full);
            if (path.starts_with('\\'))
                FUZZ_CHECK(full == folder.substr(0, 2) + std::string(path));
        }
    }
    return 0;
}
