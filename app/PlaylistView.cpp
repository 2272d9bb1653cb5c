#include "app/PlaylistView.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace oribel {

PlaylistView::PlaylistView(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideNone);

    QHeaderView* head = header();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setMinimumSectionSize(1);

    // The selection stays visible when the list does not have the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

QRect PlaylistView::ItemRect(int row) const
{
    const QRect cell = visualRect(model()->index(row, 0));
    const QHeaderView* head = header();
    const int left = head->sectionViewportPosition(0);
    return QRect(left, cell.top(), head->length(), cell.height());
}

void PlaylistView::RepaintRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    // The whole width: the row's texts may run on beyond the last column.
    const QRect r = ItemRect(row);
    viewport()->repaint(QRect(0, r.top(), viewport()->width(), r.height()));
}

void PlaylistView::RepaintAll()
{
    viewport()->repaint();
}

std::vector<RowRange> PlaylistView::SelectedRowRanges() const
{
    std::vector<RowRange> ranges;
    if (!selectionModel())
        return ranges;
    const QItemSelection selection = selectionModel()->selection();
    ranges.reserve(static_cast<size_t>(selection.size()));
    for (const QItemSelectionRange& r : selection)
        ranges.push_back({r.top(), r.bottom()});
    return NormalizeRanges(std::move(ranges));
}

int PlaylistView::FirstSelectedRow() const
{
    if (!selectionModel())
        return -1;
    int first = -1;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (r.isValid() && (first < 0 || r.top() < first))
            first = r.top();
    return first;
}

void PlaylistView::RemoveRows(const RowRemoval& removal, const std::function<void()>& remove)
{
    // The model changes in one reset, which clears the view's state: note it in terms of the rows
    // that stay, then put it back.
    const std::vector<RowRange> selected = removal.MapRanges(SelectedRowRanges());
    const QModelIndex current = currentIndex();
    const int currentRow = current.isValid() ? removal.NearestKept(current.row()) : -1;
    const QModelIndex top = indexAt(QPoint(0, 0));
    const int topRow = top.isValid() ? removal.NearestKept(top.row()) : -1;
    const int across = horizontalScrollBar()->value();

    remove();

    QAbstractItemModel* m = model();
    const int lastColumn = m->columnCount() - 1;
    if (currentRow >= 0) {
        selectionModel()->setCurrentIndex(m->index(currentRow, current.column()),
                                          QItemSelectionModel::NoUpdate);
    }
    QItemSelection selection;
    for (const RowRange& r : selected)
        selection.select(m->index(r.First, 0), m->index(r.Last, lastColumn));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (topRow >= 0)
        scrollTo(m->index(topRow, 0), QAbstractItemView::PositionAtTop);
    horizontalScrollBar()->setValue(across);
}

bool PlaylistView::IsRowSelected(int row) const
{
    return selectionModel() != nullptr && selectionModel()->isSelected(model()->index(row, 0));
}

void PlaylistView::SelectRow(int row)
{
    if (!selectionModel() || row < 0 || row >= model()->rowCount())
        return;
    selectionModel()->select(model()->index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void PlaylistView::DeliverKey(int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    keyPressEvent(&press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    keyReleaseEvent(&release);
}

void PlaylistView::keyPressEvent(QKeyEvent* event)
{
    Q_EMIT KeyDown(event->key(), event->modifiers());
    QTreeView::keyPressEvent(event);
}

void PlaylistView::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    // The list handles a double click on no row as a fresh press; that press is reported once,
    // by mouseDoubleClickEvent.
    if (m_inDoubleClick)
        return;
    m_pressReported = true;
    Q_EMIT MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void PlaylistView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressReported = false;
    QTreeView::mouseReleaseEvent(event);
}

void PlaylistView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_inDoubleClick = true;
    QTreeView::mouseDoubleClickEvent(event);
    m_inDoubleClick = false;
    // The second press of a double click arrives as a press and then as a double click; it is
    // one press. A double click that comes without its press counts as the press.
    if (!m_pressReported)
        Q_EMIT MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    m_pressReported = false;
    if (event->button() == Qt::LeftButton)
        Q_EMIT DoubleClicked();
}

void PlaylistView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    bool defaultDraw = true;
    if (m_drawItem) {
        painter->save();
        m_drawItem(*this, *painter, index.row(), defaultDraw);
        painter->restore();
    }
    if (defaultDraw)
        QTreeView::drawRow(painter, option, index);

    // Grid lines: a border under the row and at the right edge of every column.
    painter->save();
    painter->setPen(palette().color(QPalette::Midlight));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    const QHeaderView* head = header();
    for (int col = 0; col < head->count(); ++col) {
        const int x = head->sectionViewportPosition(col) + head->sectionSize(col) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

void PlaylistView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer clock;
    clock.start();
    QTreeView::paintEvent(event);
    m_lastPaintNs = clock.nsecsElapsed();
}

// The list repaints only the cells of a changed row; its texts may run on beyond the last column,
// so the whole width is repainted instead. (Selection changes already repaint whole rows.)
void PlaylistView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles)
{
    if (topLeft.row() == bottomRight.row()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
    } else {
        // The base class works out the changed region row by row from the first to the last,
        // which takes long over a whole large list; the whole viewport is repainted anyway.
#if QT_CONFIG(accessibility)
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this,
                                                   QAccessibleTableModelChangeEvent::DataChanged);
            event.setFirstRow(topLeft.row());
            event.setFirstColumn(topLeft.column());
            event.setLastRow(bottomRight.row());
            event.setLastColumn(bottomRight.column());
            QAccessible::updateAccessibility(&event);
        }
#endif
    }
    viewport()->update();
}

} // namespace oribel
