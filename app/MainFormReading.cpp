// Reading a playlist into the list: the loader, taking its entries in slices, widening the
// columns, and the end of the read.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <unordered_map>

#include "app/Oribel1.h"
#include "app/PlaylistLoader.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "app/TextWidths.h"
#include "core/PathCompletion.h"
#include "platform/DisplayText.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBoxes.h"

using namespace oribel;

namespace {

// Entries are taken from the read for at most this long at a time, a piece at a time, and then
// go into the list in one insertion, so that the window repaints and takes commands in between.
constexpr qint64 kTakeSliceMs = 5;
constexpr size_t kTakePiece = 512;
// Room for the entries of one slice, made once: most slices take fewer.
constexpr size_t kTakeRoom = 32 * kTakePiece;
// Entries taken go into the list at most this often (the first at once, the last with the end of
// the read, and sooner when a slice's room is full, which bounds the memory held back): every
// insertion lays out and repaints the list, which would otherwise take much of the window's time
// while a long read hands entries over every few milliseconds.
constexpr qint64 kShowEveryMs = 50;
constexpr qint64 kTakeIntervalMs = 20;
// The least pause between slices while entries wait, for the window to repaint and answer.
constexpr qint64 kTakeBehindPauseMs = 4;

} // namespace

void TMainForm::file_openClick()
{
    if (m_working)
        return;
    if (!OpenDialog->Execute())
        return;
    OpenPlaylist(OpenDialog->NativeFileName());
}

void TMainForm::SetPlaylistFileName(const QByteArray& nativeName)
{
    PlaylistNativeName = nativeName;
    PlaylistFileName = DisplayText(nativeName.toStdString());
}

void TMainForm::OpenPlaylist(const QString& fileName)
{
    OpenPlaylist(QFile::encodeName(fileName));
}

void TMainForm::OpenPlaylist(const QByteArray& fileName)
{
    if (m_working)
        return;
    // A read still running belongs to the list about to be replaced: stop it first.
    StopReading();

    SetPlaylistFileName(fileName);
    OpenDialog->SetNativeFileName(fileName);
    m_incompleteName = fileName;
    m_model->Clear();
    SetStatusText(QStringLiteral("Открывается плейлист ") +
                  DisplayText(fileName.mid(fileName.lastIndexOf('/') + 1).toStdString()) +
                  QStringLiteral("..."));

    std::string nativeName(fileName.constData(), static_cast<size_t>(fileName.size()));
    m_readName = nativeName;
    m_knownName = nativeName;
    m_knownIdentity.reset();
    m_partialName = nativeName;
    m_partialIdentity.reset();
    std::string folder = PlaylistFolder(nativeName, kNativePathStyle);
    ListAdvances();
    m_takeBehind = false;
    m_lastShow.invalidate();
    // The window is the loader's parent as well, so that a loader handed to deleteLater() is
    // still destroyed, and its threads joined, when the window goes before the event loop turns.
    m_loader = std::make_unique<PlaylistLoader>(std::move(nativeName), std::move(folder),
                                                kNativePathStyle, m_probe, m_advances, this);
    connect(m_loader.get(), &PlaylistLoader::DataReady, this, &TMainForm::TakeLoadedEntries);
    PublishColumnsFit();
    m_loader->Start();
}

void TMainForm::PublishColumnsFit()
{
    if (!m_loader)
        return;
    const QHeaderView* head = lvM3U->header();
    ColumnWidths fit;
    fit.Title = head->sectionSize(PlaylistModel::TitleColumn);
    fit.Duration = head->sectionSize(PlaylistModel::DurationColumn);
    fit.Path = head->sectionSize(PlaylistModel::PathColumn);
    m_loader->SetColumnsFit(fit);
}

const std::shared_ptr<AdvanceTable>& TMainForm::ListAdvances()
{
    if (!m_advances || m_advances->Font() != lvM3U->font()) {
        m_advances = std::make_shared<AdvanceTable>(lvM3U->font());
        m_paintWidths.reset();
    }
    return m_advances;
}

void TMainForm::NoteReadIdentity()
{
    if (!m_loader)
        return;
    const std::optional<FileIdentity> read = m_loader->ReadIdentity();
    if (!read)
        return;
    if (!m_knownIdentity && m_knownName == m_readName)
        m_knownIdentity = read;
    if (!m_partialIdentity && m_partialName == m_readName)
        m_partialIdentity = read;
}

void TMainForm::StopReading()
{
    if (!m_loader)
        return;
    NoteReadIdentity();
    // Never wait for the read's threads: a probe of a hung share or the open of a pipe may hold
    // them for good. The loader lets them go and they end on their own. It is deleted later,
    // as it may be the sender of the signal being handled.
    m_loader->RequestStop();
    disconnect(m_loader.get(), nullptr, this, nullptr);
    m_loader.release()->deleteLater();
    // Sizes still being probed will not come.
    m_model->ForgetPendingSizes();
    m_takeBatch = {};
    m_takeWidths = {};
}

void TMainForm::TakeLoadedEntries()
{
    if (!m_loader)
        return;
    if (m_working) {
        m_takeAfterWork = true;
        return;
    }
    // Take the entries in few, large batches, but often enough that the rows appear
    // progressively. Should painting the list grow slow, batches come less often, so that the
    // window spends most of its time answering the user. While more entries wait than one slice
    // took, the next slice follows after a short pause only, so that the list keeps up with the
    // read also when the processor is busy with other work.
    const qint64 interval =
        m_takeBehind ? std::max(kTakeSliceMs + kTakeBehindPauseMs, 2 * lvM3U->LastPaintMs())
                     : std::max(kTakeIntervalMs, 3 * lvM3U->LastPaintMs());
    if (m_lastTake.isValid() && m_lastTake.elapsed() < interval) {
        if (!m_takeScheduled) {
            m_takeScheduled = true;
            QTimer::singleShot(static_cast<int>(interval - m_lastTake.elapsed()), this, [this] {
                m_takeScheduled = false;
                TakeLoadedEntries();
            });
        }
        return;
    }
    m_lastTake.start();

    // Room for every row the read is expected to give, and as much again: the room beyond the
    // rows is only reserved, never touched, so it costs no memory, while growing the list once a
    // million rows are in it would move them all in one turn of the event loop. The estimate is
    // refined as the read goes on; should it outgrow the room, the room is made again, most
    // likely while the rows are still few.
    if (const size_t expected = m_loader->ExpectedEntries(); expected > 0) {
        const size_t rows = std::max(expected, m_model->Entries().size());
        if (rows + rows / 8 > m_model->Entries().capacity())
            m_model->Reserve(2 * rows);
    }
    // Entries come over a piece at a time until the slice is used up or none are waiting, the
    // clock checked after every piece; then they go into the list in one insertion.
    // Entries of earlier slices not shown yet are still in the batch.
    std::vector<PlaylistEntry>& batch = m_takeBatch;
    std::vector<ColumnWidths>& widths = m_takeWidths;
    batch.reserve(kTakeRoom);
    widths.reserve(kTakeRoom);
    std::vector<LateSize> late;
    std::optional<LoadOutcome> outcome;
    bool more = true;
    while (more && !outcome && m_lastTake.elapsed() < kTakeSliceMs) {
        const size_t before = batch.size();
        outcome = m_loader->Take(batch, kTakePiece, &widths, &late);
        more = batch.size() - before == kTakePiece;
    }
    // Sizes that came late may belong to entries not shown yet: those go in first.
    if (!batch.empty() && (outcome || !late.empty() || !m_lastShow.isValid() ||
                           m_lastShow.elapsed() >= kShowEveryMs || batch.size() >= kTakeRoom)) {
        WidenColumns(widths);
        m_model->Append(std::move(batch));
        batch.clear(); // emptied by the move, or its room taken for the list's
        widths.clear();
        m_lastShow.start();
    }
    if (!late.empty())
        FillLateSizes(late);
    if (outcome) {
        FinishReading(*outcome);
        return;
    }
    m_takeBehind = more;
    if ((more || !batch.empty()) && !m_takeScheduled) {
        // Let the window repaint and take commands, then go on; otherwise the loader signals
        // when it has more. Entries held back are shown when their time comes, more or not.
        m_takeScheduled = true;
        const qint64 wait = more ? 0 : std::max<qint64>(0, kShowEveryMs - m_lastShow.elapsed());
        QTimer::singleShot(static_cast<int>(wait), this, [this] {
            m_takeScheduled = false;
            TakeLoadedEntries();
        });
    }
}

void TMainForm::FillLateSizes(const std::vector<LateSize>& late)
{
    std::unordered_map<int64_t, int64_t> sizes;
    sizes.reserve(late.size());
    for (const LateSize& l : late)
        sizes.emplace(l.Ticket, l.Size);
    bool marked = false;
    for (const int row : m_model->FillPendingSizes(sizes)) {
        lvM3U->RepaintRow(row);
        marked = marked || m_model->Entry(row).IsMarked();
    }
    // The summary shows only when rows are marked; the read's own text stays otherwise.
    if (marked)
        ReCalcTime();
}

void TMainForm::FinishReading(const LoadOutcome& outcome)
{
    StopReading();
    switch (outcome.kind) {
    case LoadOutcome::Kind::Completed:
        m_incompleteName.clear();
        m_partialName.clear();
        m_partialIdentity.reset();
        SetStatusText({});
        break;
    case LoadOutcome::Kind::NotM3u:
        ShowMessage(this, QStringLiteral("Выбранный файл не является M3U-плейлистом!"));
        SetStatusText({});
        break;
    case LoadOutcome::Kind::Failed:
        SetStatusText({});
        ShowError(this, DisplayText(outcome.message));
        break;
    }
    Q_EMIT ReadFinished();
}

void TMainForm::WidenColumns(const std::vector<ColumnWidths>& widths)
{
    QHeaderView* head = lvM3U->header();
    const auto widen = [&](int column, int ColumnWidths::*field) {
        const int current = head->sectionSize(column);
        int size = current;
        for (const ColumnWidths& w : widths) {
            if (w.*field > size)
                size = w.*field + 4;
        }
        if (size != current) {
            head->resizeSection(column, size);
            lvM3U->viewport()->update();
        }
    };
    widen(PlaylistModel::PathColumn, &ColumnWidths::Path);
    widen(PlaylistModel::DurationColumn, &ColumnWidths::Duration);
    widen(PlaylistModel::TitleColumn, &ColumnWidths::Title);
}
