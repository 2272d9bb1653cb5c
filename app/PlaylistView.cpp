#include "app/PlaylistView.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>

namespace oribel {

namespace {

// The rows' header, hidden: it holds an item per row, which the table reads each row's place
// from. Qt grows that record to the exact count each time rows come, copying it whole: the
// header can be made to grow it at once to a count expected.
class RowHeader : public QHeaderView {
public:
    explicit RowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    void MakeRoom(int rows)
    {
        const int count = this->count();
        if (model() == nullptr || rows <= std::max(count, m_room))
            return;
        m_room = rows + std::min(rows / 8, INT_MAX - rows);
        // Grown to the room's count of items and cut back at once, before anything is painted:
        // the room stays, as a record cut back keeps its room.
        initializeSections(count, m_room - 1);
        if (count == 0)
            initializeSections();
        else
            initializeSections(count - 1, count - 1);
    }

    void reset() override
    {
        // A new list: the record made anew, its room with it.
        m_room = 0;
        QHeaderView::reset();
    }

private:
    int m_room = 0; // rows the record was last given room for
};

// The column header. The style paints a section into a picture as wide as the section, anew
// for each width: a column of titles kilobytes long is tens of thousands of pixels wide, and each
// widening during a read would paint a picture of megabytes, lines drawn along all of it. A
// section is painted only as far as the header shows it, and beyond each end by enough that
// neither its edges nor its label (at its left) can come into sight: the header looks the same.
class ColumnHeader : public QHeaderView {
public:
    explicit ColumnHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QRect shown = rect;
        if (isRightToLeft() || model() == nullptr) {
            QHeaderView::paintSection(painter, shown, logicalIndex);
            return;
        }
        const QString label = model()->headerData(logicalIndex, orientation()).toString();
        const int beyond = 2 * (fontMetrics().horizontalAdvance(label) +
                                style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this)) +
                           64;
        shown.setRight(std::min(shown.right(), viewport()->width() + beyond));
        shown.setLeft(std::max(shown.left(), -beyond));
        QHeaderView::paintSection(painter, shown, logicalIndex);
    }
};

} // namespace

PlaylistView::PlaylistView(QWidget* parent) : QTableView(parent)
{
    setVerticalHeader(new RowHeader(this));
    setHorizontalHeader(new ColumnHeader(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(false); // drawn with the rows
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    FitRowHeight();

    QHeaderView* head = header();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    head->setHighlightSections(false);
    head->setStretchLastSection(false);
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setMinimumSectionSize(1);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The selection stays visible when the list does not have the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

void PlaylistView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // The table hands its selection to the header, which on every repaint asks for each section
    // whether its whole column is selected. With every row selected that question visits every
    // row (a million rows: tens of milliseconds per header paint, e.g. on each change of the
    // active window). The header's sections are neither clickable nor highlighted, so it is
    // given an empty selection over the same model instead, and never walks the rows.
    QHeaderView* head = header();
    if (!head || !selectionModel)
        return;
    if (!m_headerSelection || m_headerSelection->model() != selectionModel->model()) {
        delete m_headerSelection;
        m_headerSelection = new QItemSelectionModel(selectionModel->model(), this);
    }
    head->setSelectionModel(m_headerSelection);
}

void PlaylistView::MakeRoomForRows(int rows)
{
    static_cast<RowHeader*>(verticalHeader())->MakeRoom(rows);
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
    QTableView::keyPressEvent(event);
}

void PlaylistView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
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
    QTableView::mouseReleaseEvent(event);
}

void PlaylistView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_inDoubleClick = true;
    QTableView::mouseDoubleClickEvent(event);
    m_inDoubleClick = false;
    // The second press of a double click arrives as a press and then as a double click; it is
    // one press. A double click that comes without its press counts as the press.
    if (!m_pressReported)
        Q_EMIT MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    m_pressReported = false;
    if (event->button() == Qt::LeftButton)
        Q_EMIT DoubleClicked();
}

void PlaylistView::FitRowHeight()
{
    // One line of text per row, as tall as the list's font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height());
}

void PlaylistView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitRowHeight();
}

QModelIndex PlaylistView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QAbstractItemModel* m = model();
    if (m == nullptr || m->rowCount() == 0)
        return QTableView::moveCursor(cursorAction, modifiers);
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    switch (cursorAction) {
    case MoveHome:
        return m->index(0, column);
    case MoveEnd:
        return m->index(m->rowCount() - 1, column);
    case MoveLeft:
    case MoveRight: {
        // The rows are selected whole: the arrows scroll the list sideways instead.
        QScrollBar* bar = horizontalScrollBar();
        const int step = cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep();
        bar->setValue(bar->value() + step);
        return current;
    }
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

void PlaylistView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Rows just added or a list just reset are laid out first, so that the scroll range holds
    // them.
    executeDelayedItemsLayout();
    QTableView::scrollTo(index, hint);
}

// The rows whose selection changed are repainted across the whole width: their texts may run on
// beyond the last column.
void PlaylistView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    const int width = viewport()->width();
    const int height = viewport()->height();
    for (const QItemSelection* changes : {&selected, &deselected}) {
        for (const QItemSelectionRange& range : *changes) {
            const int top = rowViewportPosition(range.top());
            const int bottom = rowViewportPosition(range.bottom()) + rowHeight(range.bottom());
            if (bottom < 0 || top > height)
                continue;
            viewport()->update(QRect(0, top, width, bottom - top));
        }
    }
}

void PlaylistView::DrawRow(QPainter& painter, int row)
{
    bool defaultDraw = true;
    if (m_drawItem) {
        painter.save();
        m_drawItem(*this, painter, row, defaultDraw);
        painter.restore();
    }
    const QRect r = ItemRect(row);
    if (defaultDraw) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int col = 0; col < model()->columnCount(); ++col) {
            const QModelIndex index = model()->index(row, col);
            option.rect = visualRect(index);
            option.state = QStyle::State_Enabled;
            if (IsRowSelected(row))
                option.state |= QStyle::State_Selected;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    // Grid lines: a border under the row, across the list, and at the right edge of every
    // column, one pixel wide. Filled as rectangles: the raster engine draws a line longer than
    // a few dozen pixels a piece per pixel, on helper threads the window's thread then waits
    // for, where a rectangle is filled at once.
    const QColor grid = palette().color(QPalette::Midlight);
    const int bottom = r.bottom();
    painter.fillRect(QRect(0, bottom, viewport()->width(), 1), grid);
    const QHeaderView* head = header();
    for (int col = 0; col < head->count(); ++col) {
        const int x = head->sectionViewportPosition(col) + head->sectionSize(col) - 1;
        painter.fillRect(QRect(x, r.top(), 1, bottom - r.top() + 1), grid);
    }
}

void PlaylistView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer clock;
    clock.start();
    QAbstractItemModel* m = model();
    if (m != nullptr && m->rowCount() > 0) {
        // Only the rows that meet the area to paint.
        const QRect area = event->rect();
        int first = rowAt(area.top());
        if (first < 0)
            first = area.top() < 0 ? 0 : -1;
        int last = rowAt(area.bottom());
        if (last < 0)
            last = m->rowCount() - 1;
        if (first >= 0) {
            QPainter painter(viewport());
            for (int row = first; row <= last; ++row)
                DrawRow(painter, row);
        }
    }
    m_lastPaintNs = clock.nsecsElapsed();
}

int PlaylistView::RowsInViewport() const
{
    // Every row is as tall as the rows' default.
    return viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize());
}

int PlaylistView::LastRowInSight() const
{
    // The scroll bar counts rows.
    return verticalScrollBar()->value() + RowsInViewport();
}

void PlaylistView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    // Rows added at the end, below the rows in sight (a long read fills the list this way, a
    // few times a second): only the scroll bar changes. Anything else makes the next layout
    // repaint the rows as usual.
    const bool outOfSight = !parent.isValid() && model() != nullptr &&
                            end == model()->rowCount() - 1 && start > LastRowInSight() + 1;
    if (outOfSight)
        m_onlyRowsOutOfSight = true;
    else
        m_layoutShows = true;
}

void PlaylistView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    m_layoutShows = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void PlaylistView::reset()
{
    m_layoutShows = true;
    QTableView::reset();
}

void PlaylistView::setRootIndex(const QModelIndex& index)
{
    m_layoutShows = true;
    QTableView::setRootIndex(index);
}

void PlaylistView::doItemsLayout()
{
    const bool repaint = m_layoutShows || !m_onlyRowsOutOfSight;
    m_layoutShows = false;
    m_onlyRowsOutOfSight = false;
    if (repaint) {
        QTableView::doItemsLayout();
        return;
    }
    // The scroll range takes the new rows, as the table would set it, every row being as tall as
    // the rows' default. Nothing else changes: the rows in sight stay as painted, and the rows
    // before the new ones keep their places, which the table would otherwise have the header
    // work out again for every row (a pass over a million rows at each insertion).
    const int inViewport = std::max(1, RowsInViewport());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, verticalHeader()->count() - inViewport));
    bar->setPageStep(inViewport);
    QAbstractItemView::updateGeometries();
    // The table holds off the row header's painting when it loses rows (the room made for rows
    // is cut back so) until its next layout: this is that layout.
    if (!verticalHeader()->updatesEnabled())
        verticalHeader()->setUpdatesEnabled(true);
}

// The list repaints only the cells of a changed row; its texts may run on beyond the last column,
// so the whole width is repainted instead.
void PlaylistView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles)
{
    QTableView::dataChanged(topLeft, bottomRight, roles);
    viewport()->update();
}

} // namespace oribel
