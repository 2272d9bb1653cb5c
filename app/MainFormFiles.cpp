// Acting on the files of the entries: play, copy, move and delete.

#include "app/Oribel1.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/PathCompletion.h"
#include "core/Url.h"
#include "dialogs/Oribel2.h"
#include "platform/BackgroundWork.h"
#include "platform/DisplayText.h"
#include "platform/FileOperation.h"
#include "platform/MessageBoxes.h"
#include "platform/OpenFile.h"

using namespace oribel;

void TMainForm::mp3_playClick()
{
    // Play follows the selection, not the marks: the topmost selected row.
    const int row = lvM3U->FirstSelectedRow();
    if (row < 0)
        return;
    std::string decoded;
    const std::string& path = EntryPath(m_model->Entry(row), decoded);
    // A path with a NUL byte names no file: nothing is opened, least of all the file named by
    // the part before the NUL. Nor does a file: URL that stays one (of another host, or that does
    // not decode): nothing is guessed.
    if (path.find('\0') != std::string::npos || IsFileUrl(path)) {
        ShowMessage(this, QStringLiteral("Файл не найден:\n") + DisplayText(path));
        return;
    }
    // Any other URL (a stream, a web page) goes to the desktop as an address.
    if (HasUrlScheme(path))
        OpenUrlWithDefaultApplication(path);
    else
        OpenWithDefaultApplication(path);
}

void TMainForm::mp3_copy2dirClick(QObject* sender)
{
    if (m_working)
        return;
    if (m_dirForm == nullptr)
        return;
    // The folder comes first, for deleting too, before any row is looked at.
    if (m_dirForm->exec() != 1)
        return;
    std::vector<std::string> sources;
    WorkControl control;
    if (!RunListWork(QStringLiteral("Подготовка списка файлов"), control,
                     [&] { sources = MarkedPathsFromLast(m_model->Entries()); }))
        return;
    if (sources.empty())
        return;
    FileOperationKind operation;
    switch (Tag(sender)) {
    case 0:
        operation = FileOperationKind::Copy;
        break;
    case 1:
        operation = FileOperationKind::Move;
        break;
    case 2:
        operation = FileOperationKind::Delete;
        break;
    default:
        return;
    }
    // The rows stay as they are, whatever the operation did: moved and deleted files keep
    // their rows until "Удалить несуществующие файлы" takes them out.
    ProcessFiles(sources, m_dirForm->SelectedFolderNativePath(), operation);
}

bool TMainForm::ProcessFiles(const std::vector<std::string>& sources, const QByteArray& target,
                             FileOperationKind operation)
{
    return m_fileOperations->Run(
        this, operation, sources,
        std::string(target.constData(), static_cast<size_t>(target.size())));
}
