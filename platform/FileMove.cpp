#include <algorithm>
#include <cerrno>
#include <random>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileOperationEngineImpl.h"
#include "platform/HiddenTemporary.h"

namespace oribel::fileop {

Outcome Engine::MoveFile(const std::string& source)
{
    // A symbolic link is moved as itself, whatever it leads to.
    struct stat st {};
    if (m_calls.Lstat(source, &st) != 0)
        return FailWith(errno);
    const bool link = S_ISLNK(st.st_mode);
    if (!link) {
        if (const std::optional<Outcome> refused = Refuse(st))
            return *refused;
    } else if (m_target.empty() || HasNul(m_target)) {
        return Fail(ENOENT, kNoTarget);
    }

    if (!link)
        m_fileBytes = static_cast<int64_t>(st.st_size);

    if (InTargetFolder(source))
        return Outcome::Done; // already where it should go: not renamed to "name (2)"

    const std::string_view name = BaseName(source);
    for (int number = 1; number <= kMaxNumber; ++number) {
        if (m_ui.IsCancelled())
            return Outcome::Cancelled;
        const std::string path = TargetPath(name, number);
        if (m_calls.RenameNoReplace(source, path) == 0)
            return Outcome::Done;
        int error = errno;
        if (error == EEXIST)
            continue;
        if (error == EXDEV)
            return link ? MoveLinkAcross(source, st) : CopyThenRemove(source);
        if (NoReplaceUnsupported(error)) {
            // No rename that refuses to replace here: link the new name, then drop the old.
            if (m_calls.Link(source, path) == 0) {
                if (m_calls.Unlink(source) == 0)
                    return Outcome::Done;
                error = errno;
                m_calls.Unlink(path);
                return FailWith(error);
            }
            error = errno;
            if (error == EEXIST)
                continue;
            if (LinkUnsupported(error))
                return link ? MoveLinkAcross(source, st) : CopyThenRemove(source);
        }
        return RenameFailure(error);
    }
    return Fail(EEXIST, kNoFreeName);
}

// True when the folder holding `path` is the target folder itself.
bool Engine::InTargetFolder(const std::string& path) const
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    struct stat a {};
    struct stat b {};
    return ::stat(folder.c_str(), &a) == 0 && ::stat(m_target.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A rename failed: tell whether the target folder is the reason.
Outcome Engine::RenameFailure(int error)
{
    struct stat st {};
    if (::stat(m_target.c_str(), &st) != 0)
        return FailWith(errno, kTargetPrefix);
    if (!S_ISDIR(st.st_mode))
        return FailWith(ENOTDIR, kTargetPrefix);
    if ((error == EACCES || error == EPERM || error == EROFS) &&
        ::access(m_target.c_str(), W_OK | X_OK) != 0)
        return FailWith(error, kTargetPrefix);
    return FailWith(error);
}

// A move between file systems: copy, then remove the source, but only when sure. Right
// before the source goes, the copy must still be linked under its name and be the file
// written, and the source's name must still refer to the file copied, unchanged in size,
// modification and change time, and not written to since the copy began. Otherwise both stay
// and the failure says what changed. If the source cannot be removed the copy goes again.
Outcome Engine::CopyThenRemove(const std::string& source)
{
    Copied made;
    const Outcome outcome = CopyFile(source, true, &made);
    if (outcome != Outcome::Done)
        return outcome;
    struct Unwatching {
        Engine& engine;
        int watch;
        ~Unwatching() { engine.Unwatch(watch); }
    } unwatching{*this, made.watch};
    // A call that returned after the user cancelled removes no source; the copy goes again.
    if (m_ui.IsCancelled()) {
        RemoveCopy(made.path, made.copy);
        return Outcome::Cancelled;
    }
    if (!StillTheCopy(made))
        return Fail(EAGAIN, kCopyGone + Quoted(made.path));
    struct stat now {};
    if (m_calls.Lstat(source, &now) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return Fail(error, kSourceGone + Quoted(made.path));
        return Fail(error,
                    kSourceUnchecked + FileErrorText(error) + kBothKeptCopy + Quoted(made.path));
    }
    if (!StillTheSource(now, made))
        return Fail(EAGAIN, kSourceReplaced + Quoted(made.path));
    const std::string changed = Changes(now, made, true);
    if (!changed.empty())
        return Fail(EAGAIN, kSourceAltered + changed + kBothKept + Quoted(made.path));
    return RemoveSource(source, made);
}

// What differs between the source as copied and `now`: its size, times (the change time only
// when `withChangeTime`), or a write the watch saw. Empty when nothing does.
std::string Engine::Changes(const struct stat& now, const Copied& made, bool withChangeTime)
{
    std::string changed;
    auto add = [&changed](bool differs, const char* what) {
        if (differs)
            changed += (changed.empty() ? "" : ", ") + std::string(what);
    };
    add(now.st_size != made.source.st_size, "размер");
    add(!SameTime(now.st_mtim, made.source.st_mtim), "время изменения");
    add(withChangeTime && !SameTime(now.st_ctim, made.source.st_ctim),
        "время изменения атрибутов");
    add(SourceWritten(made.watch), "содержимое");
    return changed;
}

// Removes the source of a finished move. Checking a name and then removing it are two steps
// between which another program may put a new file under the name (as editors and taggers save),
// so the source is first taken out of reach, renamed to a private hidden name in its own folder;
// the file under that name is checked once more and only then removed. A file that is not the
// one copied goes back to its name, or beside it where the name is taken again.
Outcome Engine::RemoveSource(const std::string& source, const Copied& made)
{
    const size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    std::string aside;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        aside = HiddenTemporaryName(folder, Random(), ".moved");
        error = m_calls.RenameNoReplace(source, aside) == 0 ? 0 : errno;
        if (error != 0 && NoReplaceUnsupported(error)) {
            struct stat taken {};
            if (m_calls.Lstat(aside, &taken) == 0)
                error = EEXIST;
            else
                error = m_calls.Rename(source, aside) == 0 ? 0 : errno;
        }
    }
    if (error == ENOENT)
        return Fail(error, kSourceGone + Quoted(made.path));
    if (error != 0) {
        FailWith(error, kRemoveSourcePrefix);
        RemoveCopy(made.path, made.copy);
        return Outcome::Failed;
    }

    // The file now under the private name is the one that was under the source's name when the
    // rename happened; the rename itself may have changed its change time.
    struct stat now {};
    std::string changed;
    bool replaced = false;
    if (m_calls.Lstat(aside, &now) != 0) {
        replaced = true;
    } else if (!StillTheSource(now, made) ||
               (made.sourceNumbersMadeUp && !SameEndsAs(aside, made))) {
        replaced = true;
    } else {
        changed = Changes(now, made, false);
    }
    if (replaced || !changed.empty() || m_ui.IsCancelled()) {
        std::string whereNow;
        const bool back = PutBack(aside, source, whereNow);
        if (m_ui.IsCancelled() && !replaced && changed.empty() && back && whereNow == source) {
            RemoveCopy(made.path, made.copy);
            return Outcome::Cancelled;
        }
        std::string reason = replaced ? kSourceReplaced + Quoted(made.path)
                                      : kSourceAltered + changed + kBothKept + Quoted(made.path);
        if (whereNow != source)
            reason += kSourceNowAt + Quoted(whereNow);
        return Fail(EAGAIN, reason);
    }
    if (m_calls.Unlink(aside) == 0)
        return Outcome::Done;
    error = errno;
    std::string whereNow;
    PutBack(aside, source, whereNow);
    FailWith(error, kRemoveSourcePrefix);
    if (whereNow != source)
        m_failure.reason += kSourceNowAt + Quoted(whereNow);
    RemoveCopy(made.path, made.copy);
    return Outcome::Failed;
}

// Gives the file at the private name `aside` its name `source` again, never replacing a file
// there: where the name is taken meanwhile, the first free "name (N)" beside it. `whereNow` tells
// where the file is afterwards. False when it stays under the private name.
bool Engine::PutBack(const std::string& aside, const std::string& source, std::string& whereNow)
{
    const size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    const std::string_view name = BaseName(source);
    for (int number = 1; number <= kMaxNumber; ++number) {
        const std::string path = number == 1 ? source : folder + NumberedName(name, number);
        int error = m_calls.RenameNoReplace(aside, path) == 0 ? 0 : errno;
        if (error != 0 && NoReplaceUnsupported(error)) {
            struct stat taken {};
            if (m_calls.Lstat(path, &taken) == 0)
                error = EEXIST;
            else
                error = m_calls.Rename(aside, path) == 0 ? 0 : errno;
        }
        if (error == 0) {
            whereNow = path;
            return true;
        }
        if (error != EEXIST)
            break;
    }
    whereNow = aside;
    return false;
}

// True when the name the copy was given still holds the copy written. Where the target makes up
// inode numbers, the file under that name must have the copy's size and modification time and
// begin and end with the bytes copied.
bool Engine::StillTheCopy(const Copied& made)
{
    struct stat now {};
    if (m_calls.Lstat(made.path, &now) != 0)
        return false;
    if (SameFile(now, made.copy))
        return true;
    if (!m_targetNumbersMadeUp || now.st_dev != made.copy.st_dev || !S_ISREG(now.st_mode) ||
        now.st_size != made.copy.st_size || !SameTime(now.st_mtim, made.copy.st_mtim))
        return false;
    return SameEndsAs(made.path, made);
}

// True when the file at `path` begins and ends with the bytes copied.
bool Engine::SameEndsAs(const std::string& path, const Copied& made)
{
    if (made.ends.empty() != (made.copy.st_size == 0))
        return false;
    Descriptor named(m_calls, m_calls.Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
    return named.Get() >= 0 && Ends(named.Get(), made.copy.st_size) == made.ends;
}

// True when `now`, what the source's name refers to, is the file that was copied.
bool Engine::StillTheSource(const struct stat& now, const Copied& made) const
{
    if (SameFile(now, made.source))
        return true;
    // Where the source's file system makes up inode numbers, its size and times tell (and are
    // compared after this).
    return made.sourceNumbersMadeUp && now.st_dev == made.source.st_dev && S_ISREG(now.st_mode);
}

// The first and the last 64 KiB of the open file `fd` of `size` bytes (all of it when smaller);
// empty when they cannot be read.
std::string Engine::Ends(int fd, int64_t size)
{
    constexpr int64_t kEnd = 64 * 1024;
    const size_t piece = static_cast<size_t>(std::min(size, kEnd));
    std::string ends(2 * piece, '\0');
    const int64_t offsets[2] = {0, std::max<int64_t>(size - kEnd, 0)};
    for (int i = 0; i < 2; ++i) {
        if (::pread(fd, ends.data() + i * piece, piece, offsets[i]) != static_cast<ssize_t>(piece))
            return {};
    }
    return ends;
}

// A symbolic link moved to another file system: a new link with the same text, then the
// old one removed if it is still the link that was read.
Outcome Engine::MoveLinkAcross(const std::string& source, const struct stat& st)
{
    std::string text;
    if (!ReadLink(source, st, text))
        return FailWith(errno);
    const std::string_view name = BaseName(source);
    std::string path;
    for (int number = 1;; ++number) {
        if (number > kMaxNumber)
            return Fail(EEXIST, kNoFreeName);
        path = TargetPath(name, number);
        if (m_calls.Symlink(text, path) == 0)
            break;
        if (errno != EEXIST)
            return FailWith(errno, kTargetPrefix);
    }
    struct stat made {};
    if (m_calls.Lstat(path, &made) != 0)
        return FailWith(errno, kTargetPrefix);

    struct stat now {};
    std::string textNow;
    if (m_calls.Lstat(source, &now) != 0 || !SameFile(now, st) || !S_ISLNK(now.st_mode) ||
        !ReadLink(source, now, textNow) || textNow != text)
        return Fail(EAGAIN, kLinkChanged + Quoted(path));
    if (m_calls.Unlink(source) == 0)
        return Outcome::Done;
    FailWith(errno, kRemoveSourcePrefix);
    RemoveCopy(path, made);
    return Outcome::Failed;
}

// The text of the symbolic link `path`; false with errno set when it cannot be read whole.
bool Engine::ReadLink(const std::string& path, const struct stat& st, std::string& text)
{
    // One byte more than the link's length tells a complete read from a cut one.
    text.assign(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) >= text.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.resize(static_cast<size_t>(length));
    return true;
}

} // namespace oribel::fileop
