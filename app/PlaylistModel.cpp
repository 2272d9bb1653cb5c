#include "app/PlaylistModel.h"

#include <QTimer>
#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "core/PathCompletion.h"
#include "platform/DisplayText.h"
#include "platform/ThreadPriority.h"

namespace oribel {

PlaylistModel::PlaylistModel(QObject* parent) : QAbstractTableModel(parent)
{
}

// The list asks for the index of every row each time it lays itself out: answer without the
// virtual calls of the general check.
QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= ColumnCount ||
        static_cast<size_t>(row) >= m_entries.size())
        return {};
    return createIndex(row, column);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int PlaylistModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PlaylistEntry& e = Entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TitleColumn:
            return ShownText(e.Title);
        case DurationColumn:
            return QString::fromStdString(e.DurationText());
        case PathColumn: {
            std::string decoded;
            return ShownText(EntryPath(e, decoded));
        }
        default:
            return {};
        }
    case Qt::AccessibleDescriptionRole: {
        // What the colours of the row say, and on the path the size painted after it.
        QString description =
            e.IsMarked() ? QStringLiteral("отмечен") : QStringLiteral("не отмечен");
        if (index.column() == PathColumn && e.HasSize())
            description += QStringLiteral(", размер ") + QString::number(e.Size);
        return description;
    }
    case SizeRole:
        return QVariant::fromValue<qint64>(e.HasSize() ? e.Size : -1);
    case SecondsRole:
        return e.Seconds;
    case MarkedRole:
        return e.IsMarked();
    default:
        return {};
    }
}

QVariant PlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TitleColumn:
        return QStringLiteral("Композиция");
    case DurationColumn:
        return QStringLiteral("Время");
    case PathColumn:
        return QStringLiteral("Физическое размещение");
    default:
        return {};
    }
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void PlaylistModel::SetMark(int row, MarkState mark)
{
    PlaylistEntry& e = m_entries[static_cast<size_t>(row)];
    if (e.Mark == mark)
        return;
    e.Mark = mark;
    if (mark == MarkState::Marked)
        AddToSummary(m_marked, e);
    else
        RemoveFromSummary(m_marked, e);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1), {MarkedRole});
}

PlaylistModel::~PlaylistModel()
{
    JoinSweeper();
}

void PlaylistModel::MarksChanged()
{
    m_marked = SummarizeMarked(m_entries);
    AllMarksChanged();
}

void PlaylistModel::AllMarksChanged()
{
    if (!m_entries.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {MarkedRole});
}

void PlaylistModel::SetAllMarks(MarkState mark)
{
    oribel::SetAllMarks(m_entries, mark);
    m_marked = mark == MarkState::Marked ? m_all : MarkedSummary{};
    AllMarksChanged();
}

void PlaylistModel::ApplyMarkCommand(const std::vector<RowRange>& ranges, MarkCommand command)
{
    const int count = rowCount();
    for (const RowRange& r : ranges) {
        const int first = std::max(r.First, 0);
        auto it = m_entries.At(static_cast<size_t>(first));
        for (int row = first; row <= std::min(r.Last, count - 1); ++row, ++it) {
            PlaylistEntry& e = *it;
            const MarkState mark = Applied(command, e.Mark);
            if (mark == e.Mark)
                continue;
            e.Mark = mark;
            if (mark == MarkState::Marked)
                AddToSummary(m_marked, e);
            else
                RemoveFromSummary(m_marked, e);
        }
    }
    AllMarksChanged();
}

void PlaylistModel::MarkFlagged(const std::vector<unsigned char>& flags)
{
    const size_t count = std::min(flags.size(), m_entries.size());
    auto it = m_entries.begin();
    for (size_t i = 0; i < count; ++i, ++it) {
        PlaylistEntry& e = *it;
        if (flags[i] != 0 && !e.IsMarked()) {
            e.Mark = MarkState::Marked;
            AddToSummary(m_marked, e);
        }
    }
    AllMarksChanged();
}

void PlaylistModel::Clear()
{
    JoinSweeper();
    EntryList gone;
    beginResetModel();
    gone.swap(m_entries);
    m_mayHavePending = false;
    m_marked = {};
    m_all = {};
    endResetModel();
    // A long list is freed off the UI thread: a million rows' texts take tens of milliseconds
    // to give back, and the list is cleared as another playlist is being opened.
    if (!gone.empty())
        FreeAside(std::move(gone), false);
}

void PlaylistModel::FreeAside(EntryList&& gone, bool afterWindow)
{
    m_sweep = std::promise<void>();
    try {
        m_sweeper = std::thread([gone = std::move(gone), sweep = m_sweep.get_future()]() mutable {
            LowerThreadPriority();
            sweep.wait();
            gone = {};
        });
        m_sweepHeld = true;
        if (afterWindow)
            QTimer::singleShot(100, this, [this] { ReleaseSweeper(); });
        else
            ReleaseSweeper();
    } catch (const std::system_error&) {
        // No thread to be had: the entries are freed here.
    }
}

namespace {

// Storage that carries the texts of removed rows to the thread that frees them. That thread makes
// it, touching every page of it, while the window's thread takes the rows out: half a million
// rows need 32 MB, whose first touch would otherwise hold the window up.
struct TextCarrier {
    std::vector<std::string> Texts;
    std::promise<bool> Made; // true when Texts has the room asked for
};

} // namespace

void PlaylistModel::Remove(const RowRemoval& removal)
{
    if (removal.RemovedCount() == 0)
        return;
    JoinSweeper();
    const size_t carried = 2 * removal.RemovedCount();
    auto carrier = std::make_shared<TextCarrier>();
    std::future<bool> made = carrier->Made.get_future();
    m_sweep = std::promise<void>();
    bool sweeping = false;
    try {
        m_sweeper = std::thread([carrier, carried, sweep = m_sweep.get_future()] {
            bool room = true;
            try {
                carrier->Texts.resize(carried);
            } catch (const std::bad_alloc&) {
                room = false;
            }
            carrier->Made.set_value(room);
            LowerThreadPriority();
            sweep.wait();
            carrier->Texts = {};
        });
        sweeping = true;
        m_sweepHeld = true;
    } catch (const std::system_error&) {
        // No thread to be had: the texts are freed here.
    }

    beginResetModel();
    // One pass: the rows that stay move up in order, and the totals of those that go are summed
    // to be taken away at once.
    SummaryAccumulator goneAll;
    SummaryAccumulator goneMarked;
    size_t kept = 0;
    const size_t rows = m_entries.size();
    uint64_t gone = 0; // the removal bits of the rows from `row` to the end of its word
    // The rows at `row` and `kept`, once they differ.
    EntryList::iterator from;
    EntryList::iterator to;
    for (size_t row = 0; row < rows; ++row, gone >>= 1) {
        if (row % 64 == 0) {
            gone = removal.RemovedWord(row / 64);
            // Rows before the first removed one stay where they are.
            if (gone == 0 && kept == row) {
                kept = std::min(row + 64, rows);
                row = kept - 1;
                continue;
            }
            if (kept == row) {
                from = m_entries.At(row);
                to = from;
            }
        }
        PlaylistEntry& e = *from++;
        if ((gone & 1) != 0) {
            goneAll.Add(e);
            if (e.IsMarked())
                goneMarked.Add(e);
            continue;
        }
        // The texts are swapped, not moved: the row that goes keeps its texts, now behind the
        // kept rows, and no text is copied (moving a short text into a long one would copy it
        // into the long one's storage, elsewhere in memory).
        static_assert(sizeof(PlaylistEntry) == 2 * sizeof(std::string) + 16,
                      "every field of an entry is carried over below");
        if (kept != row) {
            PlaylistEntry& into = *to;
            into.Title.swap(e.Title);
            into.Path.swap(e.Path);
            into.Size = e.Size;
            into.Seconds = e.Seconds;
            into.Mark = e.Mark;
            into.Kind = e.Kind;
            into.SizePending = e.SizePending;
        }
        ++kept;
        ++to;
    }
    SubtractSummary(m_all, goneAll.Totals());
    SubtractSummary(m_marked, goneMarked.Totals());
    // The rows behind the kept ones leave their texts to the sweeper: freeing the texts of half
    // a million rows would hold the window up.
    if (sweeping && made.get()) {
        std::vector<std::string>& texts = carrier->Texts;
        size_t i = 0;
        for (auto it = m_entries.At(kept); it != m_entries.end(); ++it) {
            texts[i++] = std::move(it->Title);
            texts[i++] = std::move(it->Path);
        }
    }
    m_entries.Truncate(kept);
    endResetModel();
    // The sweeper frees once the window has done what follows the removal (restoring the
    // selection, the summary, the layout and paint of the shorter list): a thread freeing a
    // million texts holds the allocator's lock most of the time, and the window's own
    // allocations would wait for it. A tenth of a second leaves room for those turns of the
    // event loop; posted events of their own come after a release posted here.
    if (sweeping)
        QTimer::singleShot(100, this, [this] { ReleaseSweeper(); });
}

PlaylistModel::PreparedRemoval PlaylistModel::PrepareRemoval(const RowRemoval& removal,
                                                             WorkControl& control) const
{
    PreparedRemoval prepared;
    const size_t rows = m_entries.size();
    control.Total = rows;
    if (removal.RowCount() != rows)
        return prepared;
    try {
        prepared.Kept.reserve(rows - removal.RemovedCount());
        SummaryAccumulator goneAll;
        SummaryAccumulator goneMarked;
        constexpr size_t kStep = 64 * 1024;
        auto it = m_entries.begin();
        for (size_t first = 0; first < rows; first += kStep) {
            if (control.Cancelled.load(std::memory_order_relaxed))
                return PreparedRemoval();
            const size_t end = std::min(rows, first + kStep);
            for (size_t row = first; row < end; ++row, ++it) {
                const PlaylistEntry& e = *it;
                if (removal.Removed(static_cast<int>(row))) {
                    goneAll.Add(e);
                    if (e.IsMarked())
                        goneMarked.Add(e);
                } else {
                    prepared.Kept.push_back(e);
                }
            }
            control.Done.store(end, std::memory_order_relaxed);
        }
        prepared.GoneAll = goneAll.Totals();
        prepared.GoneMarked = goneMarked.Totals();
    } catch (const std::bad_alloc&) {
        return PreparedRemoval();
    }
    prepared.From = rows;
    prepared.Made = true;
    return prepared;
}

void PlaylistModel::Remove(const RowRemoval& removal, PreparedRemoval&& prepared)
{
    if (removal.RemovedCount() == 0)
        return;
    if (!prepared.Made || prepared.From != m_entries.size() ||
        prepared.Kept.size() != m_entries.size() - removal.RemovedCount()) {
        Remove(removal);
        return;
    }
    JoinSweeper();
    EntryList gone;
    beginResetModel();
    gone.swap(m_entries);
    EntryList kept(std::move(prepared.Kept));
    m_entries.swap(kept);
    SubtractSummary(m_all, prepared.GoneAll);
    SubtractSummary(m_marked, prepared.GoneMarked);
    endResetModel();
    // The list as it was is freed off the UI thread, after the window has done what follows the
    // removal, as in Remove.
    FreeAside(std::move(gone), true);
}

void PlaylistModel::ReleaseSweeper()
{
    if (m_sweepHeld) {
        m_sweep.set_value();
        m_sweepHeld = false;
    }
}

void PlaylistModel::JoinSweeper()
{
    ReleaseSweeper();
    if (m_sweeper.joinable())
        m_sweeper.join();
}

std::vector<int> PlaylistModel::FillPendingSizes(const std::unordered_map<int64_t, int64_t>& sizes)
{
    std::vector<int> changed;
    if (sizes.empty() || !m_mayHavePending)
        return changed;
    auto it = m_entries.begin();
    for (size_t row = 0; row < m_entries.size() && changed.size() < sizes.size(); ++row, ++it) {
        PlaylistEntry& e = *it;
        if (!e.SizePending)
            continue;
        const auto found = sizes.find(e.Size);
        if (found == sizes.end())
            continue;
        // The entry's figures leave the totals and come back with the size.
        RemoveFromSummary(m_all, e);
        if (e.IsMarked())
            RemoveFromSummary(m_marked, e);
        e.Size = found->second;
        e.SizePending = false;
        AddToSummary(m_all, e);
        if (e.IsMarked())
            AddToSummary(m_marked, e);
        changed.push_back(static_cast<int>(row));
    }
    for (const int row : changed) {
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1),
                           {SizeRole, Qt::AccessibleDescriptionRole});
    }
    return changed;
}

void PlaylistModel::ForgetPendingSizes()
{
    if (!m_mayHavePending)
        return;
    m_mayHavePending = false;
    for (PlaylistEntry& e : m_entries) {
        if (e.SizePending) {
            // Neither a pending size nor an unknown one is in the totals: they stay as they are.
            e.Size = -1;
            e.SizePending = false;
        }
    }
}

void PlaylistModel::AddTotals(const EntriesTally& tally)
{
    AddSummary(m_all, tally.All);
    AddSummary(m_marked, tally.Marked);
    m_mayHavePending = m_mayHavePending || tally.AnyPending;
}

void PlaylistModel::Append(std::vector<PlaylistEntry>&& entries)
{
    if (entries.empty())
        return;
    std::vector<std::vector<PlaylistEntry>> parts;
    parts.push_back(std::move(entries));
    Append(parts);
}

void PlaylistModel::Append(std::vector<std::vector<PlaylistEntry>>& parts)
{
    EntriesTally tally;
    for (const std::vector<PlaylistEntry>& part : parts)
        AddTally(tally, TallyEntries(part.data(), part.data() + part.size()));
    Append(parts, tally);
}

void PlaylistModel::Append(std::vector<std::vector<PlaylistEntry>>& parts,
                           const EntriesTally& tally)
{
    size_t count = 0;
    for (const std::vector<PlaylistEntry>& part : parts)
        count += part.size();
    if (count == 0)
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    // Long parts join the list as they are: a read's million entries come in without one being
    // moved.
    for (std::vector<PlaylistEntry>& part : parts)
        m_entries.Append(std::move(part));
    AddTotals(tally);
    endInsertRows();
}

} // namespace oribel
