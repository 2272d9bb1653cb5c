// Pruning the list and saving the playlist.

#include <QFile>

#include "app/Oribel1.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/Errors.h"
#include "core/M3uWriter.h"
#include "core/RowRemoval.h"
#include "platform/BackgroundWork.h"
#include "platform/DisplayText.h"
#include "platform/FileDialogs.h"
#include "platform/FileWriter.h"
#include "platform/MessageBoxes.h"

using namespace oribel;

void TMainForm::RemoveFlaggedRows(const RowRemoval& removal)
{
    if (removal.RemovedCount() > 0)
        lvM3U->RemoveRows(removal, [&] { m_model->Remove(removal); });
    ReCalcTime();
}

void TMainForm::list_delClick()
{
    if (m_working)
        return;
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    RemoveFlaggedRows(RowRemoval::Where(entries.size(),
                                        [&entries](size_t row) { return entries[row].IsMarked(); }));
}

void TMainForm::list_delnotexistClick()
{
    if (m_working)
        return;
    const std::optional<std::vector<unsigned char>> missing = FindMissingFiles();
    if (!missing)
        return;
    RemoveFlaggedRows(RowRemoval::Where(missing->size(),
                                        [&missing](size_t row) { return (*missing)[row] != 0; }));
}

void TMainForm::file_saveClick()
{
    if (m_working)
        return;
    // The file is still being read, or its read was rejected or broke off: the list lacks some
    // of its entries, and writing the list over it would lose them. Ask for a name instead; the
    // save dialog asks before replacing an existing file.
    if (!m_incompleteName.isEmpty() && m_incompleteName == PlaylistNativeName) {
        file_saveasClick();
        return;
    }
    SavePlaylist();
}

void TMainForm::file_saveasClick()
{
    if (m_working)
        return;
    if (!SaveDialog->Execute())
        return;
    // The new name stays, even if the save fails: a later "Сохранить" tries it again.
    SetPlaylistFileName(SaveDialog->NativeFileName());
    m_incompleteName.clear();
    file_save->trigger();
}

void TMainForm::SavePlaylist()
{
    const QString failure = QStringLiteral("Ошибка при сохранении файла ");
    if (PlaylistNativeName.isEmpty()) {
        ShowMessage(this, failure);
        return;
    }
    const std::string nativeName(PlaylistNativeName.constData(),
                                 static_cast<size_t>(PlaylistNativeName.size()));
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    WorkControl control;
    for (const PlaylistEntry& e : entries)
        control.Total += e.Title.size() + e.Path.size() + 24; // about the bytes of its lines
    FileWriter::Outcome outcome;
    // The list is written as it stands; it cannot change until the file is complete.
    const bool done = RunListWork(QStringLiteral("Сохранение плейлиста"), control, [&] {
        outcome = m_writer->WriteFile(nativeName, [&](const ByteSink& sink) {
            return WritePlaylist(entries, [&](std::string_view piece) {
                if (control.Cancelled.load())
                    return false;
                control.Done.fetch_add(piece.size(), std::memory_order_relaxed);
                return sink(piece);
            });
        });
    });
    // Cancelled: the old file stays as it was, and the user knows why.
    if (!done)
        return;
    switch (outcome.kind) {
    case FileWriter::Outcome::Kind::Written:
        break;
    case FileWriter::Outcome::Kind::NotCreated:
        ShowMessage(this, failure + PlaylistFileName);
        break;
    case FileWriter::Outcome::Kind::WriteFailed:
        ShowError(this, DisplayText(IoErrorText(outcome.error)));
        break;
    }
}
