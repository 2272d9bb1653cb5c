// Playlists dropped on the main window: a file manager's drag of a local file is read as
// "Открыть..." reads the file chosen in its dialog.

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/Oribel1.h"

namespace {

// The file a drag carries: its first address, when that is a file on this machine (a file: URL
// without a host, or with localhost) and not a folder. Empty for anything else.
QString DroppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return {};
    const QUrl& url = urls.front();
    if (!url.isLocalFile() ||
        !(url.host().isEmpty() ||
          url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        return {};
    const QString name = url.path(QUrl::FullyDecoded);
    if (!name.startsWith(QLatin1Char('/')) || QFileInfo(name).isDir())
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

QString TMainForm::TakeDrop(QDropEvent* event)
{
    // Nothing is dropped while a modal window is open or work on the list runs, as no command
    // is given then.
    const bool busy = m_working || QApplication::activeModalWidget() != nullptr;
    const Qt::DropAction action = ReadingAction(event->possibleActions());
    const QString name =
        busy || action == Qt::IgnoreAction ? QString() : DroppedFile(event->mimeData());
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
    const QString name = TakeDrop(event);
    if (!name.isEmpty())
        OpenPlaylist(name);
}
