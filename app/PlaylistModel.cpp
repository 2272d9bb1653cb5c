#include "app/PlaylistModel.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "platform/DisplayText.h"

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
        case PathColumn:
            return ShownText(e.Path);
        default:
            return {};
        }
    case Qt::AccessibleDescriptionRole: {
        // What the colours of the row say, and on the path the size painted after it.
        QString description =
            e.IsMarked() ? QStringLiteral("отмечен") : QStringLiteral("не отмечен");
        if (index.column() == PathColumn && e.Size != -1)
            description += QStringLiteral(", размер ") + QString::number(e.Size);
        return description;
    }
    case SizeRole:
        return QVariant::fromValue<qint64>(e.Size);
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
    if (m_sweeper.joinable())
        m_sweeper.join();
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
        for (int row = std::max(r.First, 0); row <= std::min(r.Last, count - 1); ++row) {
            PlaylistEntry& e = m_entries[static_cast<size_t>(row)];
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
    for (size_t i = 0; i < count; ++i) {
        PlaylistEntry& e = m_entries[i];
        if (flags[i] != 0 && !e.IsMarked()) {
            e.Mark = MarkState::Marked;
            AddToSummary(m_marked, e);
        }
    }
    AllMarksChanged();
}

void PlaylistModel::Clear()
{
    beginResetModel();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_marked = {};
    m_all = {};
    endResetModel();
}

void PlaylistModel::Remove(const RowRemoval& removal)
{
    if (removal.RemovedCount() == 0)
        return;
    beginResetModel();
    // The rows that go leave their texts behind, to be freed on another thread: freeing the
    // texts of half a million rows would hold the window up.
    auto texts = std::make_unique<std::vector<std::string>>();
    texts->reserve(2 * removal.RemovedCount());
    for (size_t row = 0; row < m_entries.size(); ++row) {
        if (!removal.Removed(static_cast<int>(row)))
            continue;
        PlaylistEntry& e = m_entries[row];
        RemoveFromSummary(m_all, e);
        if (e.IsMarked())
            RemoveFromSummary(m_marked, e);
        texts->push_back(std::move(e.Title));
        texts->push_back(std::move(e.Path));
    }
    removal.Apply(m_entries);
    endResetModel();
    if (m_sweeper.joinable())
        m_sweeper.join();
    try {
        m_sweeper = std::thread([texts = std::move(texts)] {});
    } catch (const std::system_error&) {
        // No thread to be had: the texts are freed here.
    }
}

void PlaylistModel::Append(std::vector<PlaylistEntry>&& entries)
{
    if (entries.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    for (const PlaylistEntry& e : entries) {
        AddToSummary(m_all, e);
        if (e.IsMarked())
            AddToSummary(m_marked, e);
    }
    if (m_entries.empty() && m_entries.capacity() < entries.size()) {
        m_entries = std::move(entries);
    } else {
        // Beyond the room made, grow by a quarter: doubling would hold three times the rows'
        // size while a million of them move.
        const size_t needed = m_entries.size() + entries.size();
        if (needed > m_entries.capacity())
            m_entries.reserve(std::max(needed, m_entries.size() + m_entries.size() / 4));
        m_entries.insert(m_entries.end(), std::make_move_iterator(entries.begin()),
                         std::make_move_iterator(entries.end()));
    }
    endInsertRows();
}

} // namespace oribel
