#pragma once

// The reference for a save: the same bytes written the way a save writes them, by the plainest
// means. The saved file is read back (from the page cache, where the save just left it, as the
// save had its list in memory) and written to a new file in the same folder, which is flushed to
// disk, renamed to its name, and whose folder is flushed too, as the save does with its own.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oribel::bench {

// Copies `from` to `to` as above; false (with errno) when any step fails or the copy's size is
// not the original's. `to` may exist: it is replaced.
inline bool CopyAsSaved(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const std::string temporary = to + ".copying";
    ::unlink(temporary.c_str());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(size_t{1} << 20);
    bool ok = true;
    long long copied = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t at = 0; ok && at < got;) {
            const ssize_t put = ::write(out, buffer.data() + at, static_cast<size_t>(got - at));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            at += put > 0 ? put : 0;
        }
        if (!ok)
            break;
        copied += got;
    }
    struct stat original {};
    ok = ok && ::fstat(in, &original) == 0 && original.st_size == copied && original.st_size > 0;
    ok = ok && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

} // namespace oribel::bench
