#pragma once

#include <QAbstractTableModel>
#include <future>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/EntryList.h"
#include "core/Marking.h"
#include "core/Parallel.h"
#include "core/PlaylistEntry.h"
#include "core/RowRemoval.h"
#include "core/Summary.h"

namespace oribel {

// The rows of the playlist list: one PlaylistEntry per row, three columns (title, duration text,
// path). The display role gives each cell's text as the user sees it; the accessible description
// tells a screen reader whether the row is marked and, on the path, the file's size.
class PlaylistModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, DurationColumn = 1, PathColumn = 2, ColumnCount = 3 };
    enum Role { SizeRole = Qt::UserRole + 1, MarkedRole, SecondsRole };

    explicit PlaylistModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const EntryList& Entries() const { return m_entries; }
    const PlaylistEntry& Entry(int row) const { return m_entries[static_cast<size_t>(row)]; }

    // Totals over the marked entries, kept up to date through every change of marks or rows, so
    // that the summary costs nothing however long the list is.
    const MarkedSummary& MarkedTotals() const { return m_marked; }

    void SetMark(int row, MarkState mark);
    // Lets `change` set the marks of any entries, then reports all rows as changed. `change` must
    // leave everything but the marks alone.
    template <class Change> void ChangeMarks(Change&& change)
    {
        change(m_entries);
        MarksChanged();
    }
    // Marks every row, or none; the totals follow without a pass of their own.
    void SetAllMarks(MarkState mark);
    // Applies `command` to the rows of `ranges` (normalised), the totals following row by row.
    void ApplyMarkCommand(const std::vector<RowRange>& ranges, MarkCommand command);
    // Marks the rows whose flag is set (one flag per row); other marks stay.
    void MarkFlagged(const std::vector<unsigned char>& flags);

    void Clear();
    // Takes the rows of `removal` out in one reset of the model; the rest keep their order.
    void Remove(const RowRemoval& removal);

    // The list as it is to be once the rows of `removal` are taken out: copies of the entries
    // that stay and the totals of those that go. Made only from reading the list, so another
    // thread may make it while nothing changes the list.
    struct PreparedRemoval {
        std::vector<PlaylistEntry> Kept;
        MarkedSummary GoneAll;
        MarkedSummary GoneMarked;
        size_t From = 0;   // rows of the list it was made from
        bool Made = false; // false when cancelled or out of memory
    };
    // `control` counts the rows looked at (its Total set to the rows) and may cancel.
    PreparedRemoval PrepareRemoval(const RowRemoval& removal, WorkControl& control) const;
    // Takes the rows of `removal` out as Remove does, in one exchange with `prepared` when that
    // was made from the list as it is; the entries taken out are freed off the UI thread.
    void Remove(const RowRemoval& removal, PreparedRemoval&& prepared);
    // Adds `entries` at the end of the list as one insertion.
    void Append(std::vector<PlaylistEntry>&& entries);
    // Adds the entries of every part of `parts`, in order, at the end of the list as one
    // insertion; long parts are taken over as they are (EntryList), and the parts left empty.
    void Append(std::vector<std::vector<PlaylistEntry>>& parts);
    // The same, `tally` being the tally of the parts' entries (TallyEntries over each, added),
    // made where the parts were: the list then need not go over them again.
    void Append(std::vector<std::vector<PlaylistEntry>>& parts, const EntriesTally& tally);
    // Gives the rows whose size is pending the sizes that came, `sizes` mapping the number a
    // pending row holds to its size; the totals follow. Returns the rows changed, in order.
    std::vector<int> FillPendingSizes(const std::unordered_map<int64_t, int64_t>& sizes);
    // Rows whose size is still pending get none: its probe will not be heard of again.
    void ForgetPendingSizes();

    ~PlaylistModel() override;

private:
    // Adds the tally of rows that come into the list to its totals, and notes a pending size.
    void AddTotals(const EntriesTally& tally);
    void MarksChanged();
    // Tells the views that marks anywhere in the list may have changed.
    void AllMarksChanged();

    EntryList m_entries;
    MarkedSummary m_marked;
    MarkedSummary m_all; // the same totals over every row, marked or not
    // Whether a row may still hold a pending size; while false, nothing looks for them.
    bool m_mayHavePending = false;
    // Frees `gone` on a sweeper thread of its own: at once, or with `afterWindow` once the window
    // has done what follows the change (100 ms later, or at the next JoinSweeper). Call with no
    // sweeper running (JoinSweeper first).
    void FreeAside(EntryList&& gone, bool afterWindow);
    // Lets the sweeper free the texts it holds; JoinSweeper then waits until it has.
    void ReleaseSweeper();
    void JoinSweeper();

    // Frees the texts of removed rows off the UI thread, once m_sweep is set.
    std::thread m_sweeper;
    std::promise<void> m_sweep;
    bool m_sweepHeld = false; // m_sweep is not set yet
};

} // namespace oribel
