// Pruning the list and saving the playlist.

#include <QFile>
#include <sys/stat.h>
#include <memory>
#include <mutex>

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

void TMainForm::RemoveFlaggedRows(const RowRemoval& removal, const QString& caption)
{
    if (removal.RemovedCount() > 0) {
        // The list as it is to be is made beside the window while the list stays as it is, and
        // then taken in at once: the window never stops for the rows moving up. Cancelled, it
        // takes nothing out.
        PlaylistModel::PreparedRemoval prepared;
        WorkControl control;
        if (!RunListWork(caption, control,
                         [&] { prepared = m_model->PrepareRemoval(removal, control); }))
            return;
        lvM3U->RemoveRows(removal, [&] { m_model->Remove(removal, std::move(prepared)); });
    }
    ReCalcTime();
}

void TMainForm::list_delClick()
{
    if (m_working)
        return;
    const EntryList& entries = m_model->Entries();
    RemoveFlaggedRows(RowRemoval::Where(entries.size(),
                                        [&entries](size_t row) { return entries[row].IsMarked(); }),
                      QStringLiteral("Удалить из списка"));
}

void TMainForm::list_delnotexistClick()
{
    if (m_working)
        return;
    const std::optional<std::vector<unsigned char>> missing = FindMissingFiles();
    if (!missing)
        return;
    RemoveFlaggedRows(RowRemoval::Where(missing->size(),
                                        [&missing](size_t row) { return (*missing)[row] != 0; }),
                      QStringLiteral("Удалить несуществующие файлы"));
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

namespace {

// One save, shared by the window and the thread that writes. The thread co-owns it, so a thread
// stuck in a write or a flush that the window stopped waiting for (a share that hangs) still finds
// it when the call returns. The list is read only under `listLock`, which the thread lets go
// around every call that reaches the disk; the window takes it before it stops waiting, so once
// it has given up, the thread never reads the list again.
struct SaveJob {
    enum class Ask { Nothing, Changed, Partial };

    std::string name;
    const EntryList* entries = nullptr;
    std::shared_ptr<WorkControl> control = std::make_shared<WorkControl>();
    // What the file must still be for the save to go ahead unasked, and the file whose read did
    // not take it whole; each is let go once the user said yes.
    std::optional<FileIdentity> expected;
    std::optional<FileIdentity> partial;
    Ask ask = Ask::Nothing; // the question to ask before writing; nothing was written
    FileWriter::Outcome outcome;
    std::mutex listLock;
    bool abandoned = false; // under listLock
};

// The thread's part of a save: first the checks of what is on disk now (a call that may wait on
// a share, so never on the window's thread), then the writing.
void RunSave(const std::shared_ptr<SaveJob>& job, const FileWriter& writer)
{
    struct stat now {};
    if (::stat(job->name.c_str(), &now) == 0) {
        const FileIdentity there = FileIdentity::Of(now);
        if (job->partial && job->partial->SameFile(there)) {
            job->ask = SaveJob::Ask::Partial;
            return;
        }
        if (job->expected && !(*job->expected == there)) {
            job->ask = SaveJob::Ask::Changed;
            return;
        }
    }
    const auto cancelled = [&job] { return job->control->Cancelled.load(); };
    job->outcome = writer.WriteFile(
        job->name,
        [&job, &cancelled](const ByteSink& sink) {
            std::unique_lock list(job->listLock);
            if (job->abandoned)
                return false;
            return WritePlaylist(*job->entries, [&](std::string_view piece) {
                if (cancelled())
                    return false;
                job->control->Done.fetch_add(piece.size(), std::memory_order_relaxed);
                list.unlock();
                const bool written = sink(piece);
                list.lock();
                return written && !job->abandoned && !cancelled();
            });
        },
        cancelled);
}

} // namespace

void TMainForm::SavePlaylist()
{
    const QString failure = QStringLiteral("Ошибка при сохранении файла ");
    if (PlaylistNativeName.isEmpty()) {
        ShowMessage(this, failure);
        return;
    }
    const std::string nativeName(PlaylistNativeName.constData(),
                                 static_cast<size_t>(PlaylistNativeName.size()));
    NoteReadIdentity();
    const EntryList& entries = m_model->Entries();
    const QString partialQuestion =
        QStringLiteral("Плейлист %1 прочитан не полностью: в списке %2 записей. Записать в него "
                       "только их?")
            .arg(PlaylistFileName)
            .arg(entries.size());
    // The list lacks some of the file it was read from: writing it there loses the rest.
    bool partialAllowed = false;
    if (!m_partialName.empty() && nativeName == m_partialName) {
        if (!AskYesNo(this, partialQuestion))
            return;
        partialAllowed = true;
    }
    bool changeAllowed = false;
    for (;;) {
        auto job = std::make_shared<SaveJob>();
        job->name = nativeName;
        job->entries = &entries;
        if (nativeName == m_knownName && !changeAllowed)
            job->expected = m_knownIdentity;
        if (!m_partialName.empty() && !partialAllowed)
            job->partial = m_partialIdentity;
        for (const PlaylistEntry& e : entries)
            job->control->Total += e.Title.size() + e.Path.size() + 24; // about its lines' bytes
        // The list is written as it stands; it cannot change until the file is complete.
        const FileWriter* writer = m_writer;
        const bool done = RunAbandonableListWork(
            QStringLiteral("Сохранение плейлиста"), job->control, [shared = job, writer] {
                // The thread's own hold on the job, whatever becomes of the function it runs in.
                const std::shared_ptr<SaveJob> own = shared;
                RunSave(own, *writer);
            });
        // Cancelled: the old file stays as it was, and the user knows why. A thread still
        // writing never reads the list again.
        if (!done) {
            const std::lock_guard list(job->listLock);
            job->abandoned = true;
            return;
        }
        if (job->ask == SaveJob::Ask::Partial) {
            if (!AskYesNo(this, partialQuestion))
                return;
            partialAllowed = true;
            continue;
        }
        if (job->ask == SaveJob::Ask::Changed) {
            if (!AskYesNo(this, QStringLiteral("Файл %1 изменён другой программой после того, как "
                                               "был открыт. Заменить его?")
                                    .arg(PlaylistFileName)))
                return;
            changeAllowed = true;
            continue;
        }
        ReportSave(job->outcome, nativeName);
        return;
    }
}

void TMainForm::ReportSave(const FileWriter::Outcome& outcome, const std::string& nativeName)
{
    const QString failure = QStringLiteral("Ошибка при сохранении файла ");
    switch (outcome.kind) {
    case FileWriter::Outcome::Kind::Written:
        // What is on disk now is the list's own: a later save asks only if someone changes it.
        m_knownName = nativeName;
        m_knownIdentity = outcome.written;
        break;
    case FileWriter::Outcome::Kind::NotCreated:
        ShowMessage(this, failure + PlaylistFileName);
        break;
    case FileWriter::Outcome::Kind::WriteFailed:
        // A save in place that could not put the old text back says where its copy is.
        if (!outcome.backup.empty())
            ShowError(this, DisplayText(IoErrorText(outcome.error)) +
                                QStringLiteral("\nПрежний текст плейлиста сохранён в файле ") +
                                DisplayText(outcome.backup));
        else
            ShowError(this, DisplayText(IoErrorText(outcome.error)));
        break;
    }
}
