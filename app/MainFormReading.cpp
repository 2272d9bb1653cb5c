// Reading a playlist into the list: the loader, taking its entries in slices, widening the
// columns, and the end of the read.

#include <climits>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "app/Oribel1.h"
#include "reading/PlaylistLoader.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "reading/TextWidths.h"
#include "core/PathCompletion.h"
#include "platform/DisplayText.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBoxes.h"

using namespace oribel;

namespace {

// Entries taken go into the list at most this often (the first at once, the last with the end of
// the read, and sooner when many are held back): every insertion lays out and repaints the list,
// which would otherwise take much of the window's time while a long read hands entries over
// every few milliseconds.
constexpr qint64 kShowEveryMs = 50;
// Entries held back that go into the list at once, bounding the time one insertion takes.
constexpr size_t kShowAtMost = 64 * 1024;
// While a read goes on, the columns widen at most this often (the first rows' at once, the last
// with the end of the read): each widening lays out and repaints the header and the whole list.
// Between, the widths the columns are to have are known, and texts no wider are not measured.
constexpr qint64 kWidenEveryMs = 250;
// Entries are taken from the read at most this often, or three times as long as the list last
// took to paint, so that the window keeps most of its time for the user.
constexpr qint64 kTakeIntervalMs = 20;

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
    m_lastShow.invalidate();
    m_lastWiden.invalidate();
    m_wantedWidths = {};
    // The window is the loader's parent as well, so that a loader handed to deleteLater() is
    // still destroyed, and its threads joined, when the window goes before the event loop turns.
    m_loader = std::make_unique<PlaylistLoader>(std::move(nativeName), std::move(folder),
                                                kNativePathStyle, m_probe, m_advances, this);
    connect(m_loader.get(), &PlaylistLoader::DataReady, this, &TMainForm::TakeLoadedEntries);
    PublishColumnsFit();
    m_loader->Start();
    LookForKeptText(m_readName);
}

void TMainForm::PublishColumnsFit()
{
    if (!m_loader)
        return;
    // The columns as they are, or as they are about to be.
    const QHeaderView* head = lvM3U->header();
    ColumnWidths fit;
    fit.Title = std::max(head->sectionSize(PlaylistModel::TitleColumn), m_wantedWidths.Title);
    fit.Duration =
        std::max(head->sectionSize(PlaylistModel::DurationColumn), m_wantedWidths.Duration);
    fit.Path = std::max(head->sectionSize(PlaylistModel::PathColumn), m_wantedWidths.Path);
    m_loader->SetColumnsFit(fit);
}

const std::shared_ptr<AdvanceTable>& TMainForm::ListAdvances()
{
    // The table's own copy of the font never compares equal to the list's: the font it was made
    // from is kept to tell whether the list's font has changed since.
    const QFont& font = lvM3U->font();
    if (m_advances && m_advancesFont == font)
        return m_advances;
    // The table made ahead as the window was made, unless the font has changed since or it is
    // not made yet (the window never waits for it); then one is made here.
    std::shared_ptr<AdvanceTable> ahead;
    if (m_advancesAhead.valid()) {
        if (m_advancesAhead.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            ahead = m_advancesAhead.get();
        m_advancesAhead = {};
    }
    m_advances = ahead && m_advancesFont == font ? std::move(ahead)
                                                 : std::make_shared<AdvanceTable>(font);
    m_advancesFont = font;
    // The first TextWidths of a table makes the figures every thread measures with, once, before
    // a read's threads would each load the font.
    m_paintWidths = std::make_unique<TextWidths>(m_advances);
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
    // The rows shown keep columns as wide as their texts.
    WidenColumns();
    m_loader.release()->deleteLater();
    // Sizes still being probed will not come.
    m_model->ForgetPendingSizes();
    m_heldParts = {};
    m_heldFigures = {};
    m_heldCount = 0;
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
    // window spends most of its time answering the user.
    // Once the read has ended, what is left comes at once: the list is complete the sooner.
    const qint64 interval = std::max(kTakeIntervalMs, 3 * lvM3U->LastPaintMs());
    if (m_lastTake.isValid() && m_lastTake.elapsed() < interval && !m_loader->Ended()) {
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

    // The list's record of its rows gets room for every row the read is expected to give:
    // growing it as rows come would copy it whole each time. The estimate is refined as the read
    // goes on; should it outgrow the room, the room is made again, most likely while the rows
    // are still few. The first rows are shown before: making the room takes a while, and the
    // first rows, and their first painting, should come at once.
    if (const size_t expected = m_loader->ExpectedEntries(); expected > 0 && m_lastShow.isValid()) {
        const size_t rows = std::max(expected, m_model->Entries().size());
        lvM3U->MakeRoomForRows(static_cast<int>(std::min<size_t>(rows, INT_MAX)));
    }
    // Every entry waiting comes over as the pieces the read handed over, with nothing done per
    // entry; they go into the list together with those of earlier turns not shown yet.
    std::vector<LateSize> late;
    const size_t partsBefore = m_heldParts.size();
    const std::optional<LoadOutcome> outcome = m_loader->TakeParts(m_heldParts, m_heldFigures, &late);
    for (size_t i = partsBefore; i < m_heldParts.size(); ++i)
        m_heldCount += m_heldParts[i].size();
    // Sizes that came late may belong to entries not shown yet: those go in first.
    if (m_heldCount > 0 && (outcome || !late.empty() || !m_lastShow.isValid() ||
                            m_lastShow.elapsed() >= kShowEveryMs || m_heldCount >= kShowAtMost)) {
        EntriesTally tally;
        for (const PartFigures& figures : m_heldFigures) {
            NoteWidths(figures.Widening);
            AddTally(tally, figures.Tally);
        }
        m_model->Append(m_heldParts, tally);
        if (outcome || !m_lastWiden.isValid() || m_lastWiden.elapsed() >= kWidenEveryMs) {
            WidenColumns();
            m_lastWiden.start();
        } else {
            PublishColumnsFit();
        }
        m_heldParts.clear();
        m_heldFigures.clear();
        m_heldCount = 0;
        m_lastShow.start();
    }
    if (!late.empty())
        FillLateSizes(late);
    if (outcome) {
        FinishReading(*outcome);
        return;
    }
    if (m_heldCount > 0 && !m_takeScheduled) {
        // Entries held back are shown when their time comes, whether more come or not; otherwise
        // the loader signals when it has more.
        m_takeScheduled = true;
        const qint64 wait = std::max<qint64>(0, kShowEveryMs - m_lastShow.elapsed());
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

void TMainForm::NoteWidths(const std::vector<ColumnWidths>& widths)
{
    const QHeaderView* head = lvM3U->header();
    const auto note = [&](int column, int ColumnWidths::*field) {
        int size = std::max(head->sectionSize(column), m_wantedWidths.*field);
        for (const ColumnWidths& w : widths) {
            if (w.*field > size)
                size = w.*field + 4;
        }
        m_wantedWidths.*field = size;
    };
    note(PlaylistModel::PathColumn, &ColumnWidths::Path);
    note(PlaylistModel::DurationColumn, &ColumnWidths::Duration);
    note(PlaylistModel::TitleColumn, &ColumnWidths::Title);
}

void TMainForm::WidenColumns()
{
    QHeaderView* head = lvM3U->header();
    const auto widen = [&](int column, int ColumnWidths::*field) {
        if (m_wantedWidths.*field > head->sectionSize(column)) {
            head->resizeSection(column, m_wantedWidths.*field);
            lvM3U->viewport()->update();
        }
    };
    widen(PlaylistModel::PathColumn, &ColumnWidths::Path);
    widen(PlaylistModel::DurationColumn, &ColumnWidths::Duration);
    widen(PlaylistModel::TitleColumn, &ColumnWidths::Title);
}
