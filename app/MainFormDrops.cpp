// Playlists dropped on the main window: a file manager's drag of a local file is read as
// "Открыть..." reads the file chosen in its dialog.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/Oribel1.h"
#include "core/Url.h"
#include "platform/NativeNames.h"

namespace {

// The first address of a drag as the sender wrote it. A URL list is read as its bytes: QUrl
// would mend a bad escape into an escaped "%" and so name a file the sender did not.
QByteArray FirstAddress(const QMimeData* data)
{
    const QString uriList = QStringLiteral("text/uri-list");
    if (data->hasFormat(uriList)) {
        // One address a line, lines starting with "#" are comments.
        for (QByteArray line : data->data(uriList).split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty() && !line.startsWith('#'))
                return line;
        }
        return {};
    }
    const QList<QUrl> urls = data->urls();
    return urls.isEmpty() ? QByteArray() : urls.front().toEncoded();
}

// Whether an escape of `address` stands for a backslash.
bool EscapesBackslash(const QByteArray& address)
{
    for (qsizetype i = 0; i + 2 < address.size(); ++i) {
        if (address[i] != '%')
            continue;
        if (address[i + 1] == '5' && (address[i + 2] == 'C' || address[i + 2] == 'c'))
            return true;
        i += 2;
    }
    return false;
}

// The file a drag carries, as the file system's bytes: its first address, when that is a file
// on this machine and not a folder. The address follows the rule of a playlist's file: URL
// lines: no host or localhost, escapes decoded to the bytes they stand for, and an address whose
// escapes are bad or stand for NUL, "/" or a backslash names no file. Empty for anything else.
QByteArray DroppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QByteArray address = FirstAddress(data);
    std::string path;
    if (!oribel::DecodeFileUrl(address.toStdString(), oribel::PathStyle::Posix, path) ||
        EscapesBackslash(address))
        return {};
    const QByteArray name(path.data(), static_cast<qsizetype>(path.size()));
    bool folder = false;
    if (!name.startsWith('/') || (oribel::NativeExists(name, &folder) && folder))
        return {};
    return name;
}

// A drop only reads the file: it is taken as a copy (or a link), never as a move, after which
// the source would remove its file.
Qt::DropAction ReadingAction(Qt::DropActions possible)
{
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace

QByteArray TMainForm::TakeDrop(QDropEvent* event)
{
    // Nothing is dropped while a modal window is open or work on the list runs, as no command
    // is given then.
    const bool busy = m_working || QApplication::activeModalWidget() != nullptr;
    const Qt::DropAction action = ReadingAction(event->possibleActions());
    const QByteArray name =
        busy || action == Qt::IgnoreAction ? QByteArray() : DroppedFile(event->mimeData());
    if (name.isEmpty()) {
        event->ignore();
        return {};
    }
    event->setDropAction(action);
    event->accept();
    return name;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    TakeDrop(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    TakeDrop(event);
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QByteArray name = TakeDrop(event);
    if (!name.isEmpty())
        OpenPlaylist(name);
}
