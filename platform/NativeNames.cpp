/*
 * Maps paths as Qt shows them back to file-system bytes. NativePathOf walks an absolute path part
 * by part. It reuses matching parts of a hint, and otherwise lists the folder built so far for the
 * names that decode to the part. Listing stops once that path is not an existing folder.
 */
#include "platform/NativeNames.h"

#include <QFile>
#include <QList>
#include <dirent.h>
#include <sys/stat.h>

namespace oribel {

namespace {

constexpr QChar kReplacement(0xFFFD);

// The names the folder `folder` holds; an empty `folder` is the root.
QList<QByteArray> NamesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.isEmpty() ? "/" : folder.constData());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

QString QtFileText(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

bool NativeExists(const QByteArray& bytes, bool* isFolder)
{
    struct stat st {};
    if (bytes.isEmpty() || bytes.contains('\0') || ::stat(bytes.constData(), &st) != 0)
        return false;
    if (isFolder != nullptr)
        *isFolder = S_ISDIR(st.st_mode);
    return true;
}

std::optional<QByteArray> NativePathOf(const QString& text, const QByteArray& hint)
{
    // Text without U+FFFD came from valid UTF-8, so encoding it again gives the same bytes.
    if (!text.contains(kReplacement))
        return QFile::encodeName(text);
    // A relative text gives no folder to start listing from.
    if (!text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // An absolute path split on '/' has an empty first part, so the loop starts at 1: "/a/b" gives
    // "", "a", "b".
    const QStringList parts = text.split(QLatin1Char('/'));
    const QList<QByteArray> hintParts =
        hint.startsWith('/') ? hint.split('/') : QList<QByteArray>();
    QByteArray path;
    bool followsHint = !hintParts.isEmpty();
    bool listing = true; // while the folder so far exists, its names are looked at
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QByteArray bytes;
        // Once a part differs from the hint, later hint parts lie in another folder, so the hint
        // is dropped for the rest.
        if (followsHint && i < hintParts.size() && QtFileText(hintParts[i]) == part) {
            bytes = hintParts[i];
        } else {
            followsHint = false;
            if (part.contains(kReplacement) && listing) {
                int found = 0;
                for (const QByteArray& name : NamesIn(path)) {
                    if (QtFileText(name) == part) {
                        bytes = name;
                        ++found;
                    }
                }
                if (found > 1)
                    return std::nullopt;
                if (found == 0)
                    bytes = QFile::encodeName(part);
            } else {
                bytes = QFile::encodeName(part);
            }
        }
        path += '/';
        path += bytes;
        bool folder = false;
        // After a missing or non-folder part, nothing below can be listed, so later parts are
        // encoded as typed.
        listing = listing && NativeExists(path, &folder) && folder;
    }
    if (path.isEmpty())
        path = "/";
    return path;
}

} // namespace oribel
