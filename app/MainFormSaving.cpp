// Pruning the list and saving the playlist.

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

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
#include "platform/QueuedCall.h"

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
    enum class Ask { Nothing, Changed, Partial, Kept };

    std::string name;
    const EntryList* entries = nullptr;
    std::shared_ptr<WorkControl> control = std::make_shared<WorkControl>();
    // What the file must still be for the save to go ahead unasked, and the file whose read did
    // not take it whole; each is let go once the user said yes.
    std::optional<FileIdentity> expected;
    std::optional<FileIdentity> partial;
    Ask ask = Ask::Nothing; // the question to ask before writing; nothing was written
    // Whether to look for the old text that a broken-off save kept, and the one found.
    bool lookForKept = true;
    std::optional<KeptText> kept;
    FileWriter::Outcome outcome;
    std::mutex listLock;
    bool abandoned = false; // under listLock
};

// The thread's part of a save: first the checks of what is on disk now (a call that may wait on
// a share, so never on the window's thread), then the writing.
void RunSave(const std::shared_ptr<SaveJob>& job, const FileWriter& writer)
{
    if (job->lookForKept) {
        job->kept = FindKeptText(job->name);
        if (job->kept) {
            job->ask = SaveJob::Ask::Kept;
            return;
        }
    }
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
    bool lookForKept = true;
    for (;;) {
        auto job = std::make_shared<SaveJob>();
        job->name = nativeName;
        job->lookForKept = lookForKept;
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
        // A save broke off before and left the old text: the user decides before anything is
        // written over it.
        if (job->ask == SaveJob::Ask::Kept) {
            if (OfferKeptText(nativeName, *job->kept) != KeptChoice::Removed)
                return;
            lookForKept = false;
            continue;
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

namespace {

enum class KeptAnswer { PutBack, Remove, Later };

// The question about a kept old text. "Да" and "Нет" each change a file, so neither is taken
// by Escape or the close box: those leave both files, and the question comes again next time.
KeptAnswer AskAboutKeptText(QWidget* parent, const QString& playlist, const KeptText& kept)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(
        QStringLiteral("Сохранение плейлиста %1 не было завершено (возможно, отключилось "
                       "питание), и файл может быть испорчен. Осталась копия его прежнего текста "
                       "от %2. Вернуть прежний текст?")
            .arg(playlist, QDateTime::fromSecsSinceEpoch(kept.modified)
                               .toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("bYes"));
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("bNo"));
    QPushButton* later = box.addButton(QMessageBox::Cancel);
    later->hide();
    box.setDefaultButton(yes);
    box.setEscapeButton(later);
    box.exec();
    if (box.clickedButton() == yes)
        return KeptAnswer::PutBack;
    if (box.clickedButton() == no)
        return KeptAnswer::Remove;
    return KeptAnswer::Later;
}

} // namespace

TMainForm::KeptChoice TMainForm::OfferKeptText(const std::string& nativeName, const KeptText& kept)
{
    const KeptAnswer answer = AskAboutKeptText(this, DisplayText(nativeName), kept);
    if (answer == KeptAnswer::Later)
        return KeptChoice::Left;
    auto control = std::make_shared<WorkControl>();
    if (answer == KeptAnswer::Remove) {
        RunAbandonableListWork(QStringLiteral("Сохранение плейлиста"), control,
                               [path = kept.path] { RemoveKeptText(path); });
        return KeptChoice::Removed;
    }
    // The read of the damaged text stops; the playlist is read again once its old text is back.
    StopReading();
    auto outcome = std::make_shared<FileWriter::Outcome>();
    const FileWriter* writer = m_writer;
    if (!RunAbandonableListWork(QStringLiteral("Восстановление плейлиста"), control,
                                [outcome, writer, nativeName, path = kept.path] {
                                    *outcome = PutKeptTextBack(*writer, nativeName, path);
                                }))
        return KeptChoice::Left;
    if (outcome->kind != FileWriter::Outcome::Kind::Written) {
        ReportSave(*outcome, nativeName);
        return KeptChoice::Left;
    }
    OpenPlaylist(QByteArray(nativeName.data(), static_cast<qsizetype>(nativeName.size())));
    return KeptChoice::PutBack;
}

void TMainForm::OfferKeptTextWhenFree(const std::string& nativeName, const KeptText& kept)
{
    if (m_readName != nativeName)
        return;
    if (m_working || QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(100, this,
                           [this, nativeName, kept] { OfferKeptTextWhenFree(nativeName, kept); });
        return;
    }
    OfferKeptText(nativeName, kept);
}

void TMainForm::LookForKeptText(const std::string& nativeName)
{
    // The look may wait on a share that hangs: never on the window's thread. The window may be
    // gone when it ends.
    const QPointer<TMainForm> self(this);
    std::thread([self, nativeName] {
        std::optional<KeptText> kept = FindKeptText(nativeName);
        if (!kept)
            return;
        PostCall(QCoreApplication::instance(), [self, nativeName, kept = *kept] {
            if (self)
                self->OfferKeptTextWhenFree(nativeName, kept);
        });
    }).detach();
}
