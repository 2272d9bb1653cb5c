#pragma once

#include <QHeaderView>
#include <QTableView>
#include <functional>
#include <vector>

#include "core/Marking.h"
#include "core/RowRemoval.h"

namespace oribel {

// The playlist list: a flat report view with whole-row, multiple selection. It reports key
// presses before its own handling and mouse presses after it, as the window's handlers expect,
// and leaves the painting of its rows to the window. A table underneath, not a tree: a tree lays
// out every row again whenever rows are added or the list is reset, which a list of a million
// rows cannot afford; the table keeps one row height for all.
class PlaylistView : public QTableView {
    Q_OBJECT

public:
    explicit PlaylistView(QWidget* parent = nullptr);

    // The column header above the list.
    QHeaderView* header() const { return horizontalHeader(); }

    // Paints one whole row on `canvas`. Setting `defaultDraw` to false tells the list to paint
    // nothing of the row itself; the grid lines are drawn over the row either way.
    using DrawItemHandler = std::function<void(const PlaylistView& sender, QPainter& canvas,
                                               int row, bool& defaultDraw)>;
    void SetCustomDrawItem(DrawItemHandler handler) { m_drawItem = std::move(handler); }

    // The row's rectangle across all columns, in viewport coordinates: from the left edge of the
    // first column (negative when scrolled sideways) to the right edge of the last one.
    QRect ItemRect(int row) const;

    // Paints one row, or the whole list, at once rather than at the next paint cycle.
    void RepaintRow(int row);
    void RepaintAll();
    // Makes room for `rows` rows in all and an eighth more, unless there is room for `rows`
    // already, so that the list does not move its own record of the rows again each time rows
    // are added while it grows to that many.
    void MakeRoomForRows(int rows);

    // How long the last paint of the list took.
    qint64 LastPaintMs() const { return m_lastPaintNs / 1000000; }

    // The selected rows as sorted ranges without repeats, however the selection was made.
    std::vector<RowRange> SelectedRowRanges() const;
    // The selected row with the lowest index; -1 when none is selected.
    int FirstSelectedRow() const;
    bool IsRowSelected(int row) const;
    // Adds `row` to the selection, leaving the current row and the other selected rows alone.
    void SelectRow(int row);

    // Takes the rows of `removal` out through `remove`, which changes the model accordingly. The
    // rows that stay keep their selection, the current row stays (or moves to the nearest row
    // that stays), and the rows in view stay in view.
    void RemoveRows(const RowRemoval& removal, const std::function<void()>& remove);

    // A key press and release handed straight to the list's own key handling, as if typed with
    // `modifiers` held; window shortcuts and event filters are not consulted.
    void DeliverKey(int key, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    // A key went down on the list (also auto-repeats); sent before the list handles it.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    // A mouse button went down on the list; sent after the list's own handling of the press,
    // also for the second press of a double click.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // A double click with the left button anywhere in the list.
    void DoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

public:
    // The list's selection; the column header is given a selection of its own that stays empty.
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = {}) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

public:
    void reset() override;
    void setRootIndex(const QModelIndex& index) override;
    void doItemsLayout() override;

private:
    // One row: the window's painting (or the list's own when it declines), then the grid lines.
    void DrawRow(QPainter& painter, int row);
    void FitRowHeight();

    // How many rows the viewport holds whole, and the last row at least partly in sight.
    int RowsInViewport() const;
    int LastRowInSight() const;

    DrawItemHandler m_drawItem;
    // Since the last layout, rows have come only after the last row in sight: the layout they
    // ask for changes the scroll bar and nothing shown, and need not repaint the rows.
    bool m_onlyRowsOutOfSight = false;
    bool m_layoutShows = false; // since the last layout, something shown may have changed
    QItemSelectionModel* m_headerSelection = nullptr; // always empty; see setSelectionModel
    qint64 m_lastPaintNs = 0;
    bool m_inDoubleClick = false;
    bool m_pressReported = false; // a press was reported and its button is still down
};

} // namespace oribel
