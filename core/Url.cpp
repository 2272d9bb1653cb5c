/*
 * Recognises URL schemes at the start of playlist lines and turns local "file:" URLs into native
 * paths. Case folding is ASCII only, so no locale changes the result. UrlSchemeLength gates
 * IsFileUrl, which in turn gates DecodeFileUrl.
 */
#include "core/Url.h"

#include "core/Text.h"

namespace oribel {

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

constexpr std::string_view kFileScheme = "file";
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kOneSlashEnd = ":/";

} // namespace

size_t UrlSchemeLength(std::string_view text)
{
    if (text.empty() || !IsLetter(text[0]))
        return 0;
    size_t n = 1;
    while (n < text.size() && (IsLetter(text[n]) || IsDigit(text[n]) || text[n] == '+' ||
                               text[n] == '-' || text[n] == '.'))
        ++n;
    // A single letter before ":" is a drive, as in "C:/x", never a scheme.
    if (n < 2)
        return 0;
    if (text.substr(n, kSchemeEnd.size()) == kSchemeEnd)
        return n;
    // "file:/path", the one-slash form some players and Java's File.toURI() write.
    if (text.substr(n, kOneSlashEnd.size()) == kOneSlashEnd &&
        EqualsIgnoringCase(text.substr(0, n), kFileScheme))
        return n;
    return 0;
}

bool IsFileUrl(std::string_view text)
{
    return UrlSchemeLength(text) == kFileScheme.size() &&
           EqualsIgnoringCase(text.substr(0, kFileScheme.size()), kFileScheme);
}

bool DecodeFileUrl(std::string_view text, PathStyle style, std::string& path)
{
    if (!IsFileUrl(text))
        return false;
    // Skips "file:/". A second slash after it means the form with a host.
    std::string_view rest = text.substr(kFileScheme.size() + kOneSlashEnd.size());
    if (rest.starts_with('/')) {
        // "file://host/path": the host is this machine's or none.
        rest.remove_prefix(1);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false; // a host and no path
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !EqualsIgnoringCase(host, "localhost"))
            return false;
        rest.remove_prefix(slash);
    } else {
        // "file:/path" has no host: the path begins with its slash.
        rest = text.substr(kFileScheme.size() + 1);
    }

    const bool windows = style == PathStyle::Windows;
    path.clear();
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c != '%') {
            // In the Windows style, literal slashes become backslashes while escaped bytes are
            // taken as they are. That is why an escaped backslash is refused below.
            path.push_back(windows && c == '/' ? '\\' : c);
            continue;
        }
        // The escape needs i + 1 and i + 2 inside the text: "%4" at the end fails, while "%41"
        // gives 'A'.
        if (i + 2 >= rest.size())
            return false; // a truncated escape
        const int high = HexDigit(rest[i + 1]);
        const int low = HexDigit(rest[i + 2]);
        if (high < 0 || low < 0)
            return false;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0' || byte == '/' || (windows && byte == '\\'))
            return false;
        path.push_back(byte);
        // Skips the two hex digits; the loop's ++i skips the '%'.
        i += 2;
    }
    if (windows) {
        // "\C:\path" names the file "C:\path"; without a drive nothing is guessed.
        if (path.size() < 3 || !IsLetter(path[1]) || path[2] != ':' ||
            (path.size() > 3 && path[3] != '\\'))
            return false;
        path.erase(0, 1);
    }
    return true;
}

} // namespace oribel
