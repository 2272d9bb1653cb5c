// The list's column header: it looks exactly like a stock table header over the same selection,
// and painting it never visits the rows, however many are selected.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>

#include "app/PlaylistView.h"

using namespace oribel;

namespace {

// Rows without data; counts how often the rows' flags are asked for.
class CountingModel : public QAbstractTableModel {
public:
    explicit CountingModel(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const names[] = {"Название", "Время", "Физическое размещение"};
        return QString::fromUtf8(names[section]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        ++FlagQueries;
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    mutable long FlagQueries = 0;

private:
    int m_rows;
};

QImage HeaderPixels(QTableView& view)
{
    QHeaderView* head = view.horizontalHeader();
    head->repaint();
    return head->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A plain table set up as the list sets up its header and selection.
void LikeTheList(QTableView& view, const PlaylistView& list)
{
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.verticalHeader()->hide();
    QHeaderView* head = view.horizontalHeader();
    head->setSectionsClickable(false);
    head->setHighlightSections(false);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(1);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view.setPalette(list.palette());
    view.setFont(list.font());
}

} // namespace

TEST(PlaylistViewTest, HeaderLooksAsAStockHeaderAndNeverVisitsTheRows)
{
    constexpr int kRows = 200000;
    CountingModel listModel(kRows);
    CountingModel stockModel(kRows);
    PlaylistView list;
    QTableView stock;
    LikeTheList(stock, list);
    list.setModel(&listModel);
    stock.setModel(&stockModel);
    for (QTableView* view : {static_cast<QTableView*>(&list), &stock}) {
        view->resize(520, 200);
        for (int c = 0; c < 3; ++c)
            view->horizontalHeader()->resizeSection(c, 60 + 70 * c);
        view->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stock));

    struct Case {
        const char* name;
        std::function<void(QTableView&)> select;
    };
    const Case cases[] = {
        {"nothing selected", [](QTableView& v) { v.clearSelection(); }},
        {"one row", [](QTableView& v) { v.selectRow(7); }},
        {"every row", [](QTableView& v) { v.selectAll(); }},
        {"every row but one",
         [](QTableView& v) {
             v.selectAll();
             v.selectionModel()->select(v.model()->index(kRows / 2, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.select(list);
        c.select(stock);
        listModel.FlagQueries = 0;
        const QImage mine = HeaderPixels(list);
        EXPECT_LT(listModel.FlagQueries, 100);
        EXPECT_EQ(mine, HeaderPixels(stock));
    }
    // The stock header does visit every row when every row is selected, which is what the
    // list's header avoids.
    stock.selectAll();
    stockModel.FlagQueries = 0;
    HeaderPixels(stock);
    EXPECT_GE(stockModel.FlagQueries, kRows);

    // A new model brings a new selection; the header again keeps out of it.
    CountingModel second(kRows);
    list.setModel(&second);
    list.selectAll();
    second.FlagQueries = 0;
    HeaderPixels(list);
    EXPECT_LT(second.FlagQueries, 100);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), kRows);
}

// Columns far wider than the window, as titles of kilobytes make them: the header still looks
// as a stock header does, wherever the list is scrolled to.
TEST(PlaylistViewTest, HeaderOfVeryWideColumnsLooksAsAStockHeader)
{
    CountingModel listModel(50);
    CountingModel stockModel(50);
    PlaylistView list;
    QTableView stock;
    LikeTheList(stock, list);
    list.setModel(&listModel);
    stock.setModel(&stockModel);
    const int widths[] = {40000, 70, 25000};
    for (QTableView* view : {static_cast<QTableView*>(&list), &stock}) {
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->resize(520, 200);
        for (int c = 0; c < 3; ++c)
            view->horizontalHeader()->resizeSection(c, widths[c]);
        view->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stock));
    // The first column's left end and label, its middle, its right end meeting the second
    // column, the second whole, the third's left end, and the far right.
    for (const int x : {0, 300, 20000, 39700, 39950, 40050, 50000, 65520}) {
        SCOPED_TRACE(x);
        list.horizontalScrollBar()->setValue(x);
        stock.horizontalScrollBar()->setValue(x);
        ASSERT_EQ(list.horizontalScrollBar()->value(), stock.horizontalScrollBar()->value());
        EXPECT_EQ(HeaderPixels(list), HeaderPixels(stock));
    }
}

// The grid: a line of the grid's colour under every row across the list, and down every row at
// the right edge of each column; nothing else of a row in that colour.
TEST(PlaylistViewTest, GridLinesLieUnderEachRowAndAtEachColumnsEdge)
{
    CountingModel model(40);
    PlaylistView view;
    view.setModel(&model);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Midlight, QColor(0x12, 0x34, 0x56));
    palette.setColor(QPalette::Base, Qt::white);
    view.setPalette(palette);
    view.resize(500, 240);
    for (int c = 0; c < 3; ++c)
        view.header()->resizeSection(c, 90 + 40 * c);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb grid = palette.color(QPalette::Midlight).rgb();
    std::vector<int> edges;
    for (int c = 0; c < 3; ++c)
        edges.push_back(view.header()->sectionViewportPosition(c) + view.header()->sectionSize(c) - 1);
    int rowsSeen = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect r = view.ItemRect(row);
        if (r.bottom() >= image.height())
            break;
        ++rowsSeen;
        SCOPED_TRACE(row);
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, r.bottom()), grid) << x;
        for (int y = r.top(); y < r.bottom(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool edge = std::find(edges.begin(), edges.end(), x) != edges.end();
                ASSERT_EQ(image.pixel(x, y) == grid, edge) << x << "," << y;
            }
        }
    }
    EXPECT_GT(rowsSeen, 5);
}

namespace {

// Rows that can be added, as a read adds them.
class GrowingModel : public CountingModel {
public:
    explicit GrowingModel(int rows) : CountingModel(0), m_count(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_count;
    }
    void Add(int rows)
    {
        beginInsertRows({}, m_count, m_count + rows - 1);
        m_count += rows;
        endInsertRows();
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    int m_count;
};

// Room made for many rows changes nothing the list shows: it has the model's rows, each in its
// place, before and after rows come, from an empty list or not.
TEST(PlaylistViewTest, RoomForRowsKeepsEveryRowInItsPlace)
{
    for (const int first : {0, 10}) {
        SCOPED_TRACE(first);
        GrowingModel model(first);
        PlaylistView view;
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        view.MakeRoomForRows(100000);
        QHeaderView* rows = view.verticalHeader();
        EXPECT_EQ(rows->count(), first);
        const int height = rows->defaultSectionSize();
        for (int i = 0; i < 10; ++i)
            model.Add(5000);
        const int total = first + 50000;
        ASSERT_EQ(rows->count(), total);
        EXPECT_EQ(rows->length(), total * height);
        for (const int row : {0, 1, total / 2, total - 1}) {
            EXPECT_EQ(rows->sectionPosition(row), row * height) << row;
            EXPECT_EQ(rows->sectionSize(row), height) << row;
        }
        view.scrollToBottom();
        QCoreApplication::processEvents();
        const QModelIndex last = view.indexAt(QPoint(5, view.viewport()->height() - 2));
        EXPECT_EQ(last.row(), total - 1);
        // And past the room made, rows still come in their places.
        model.Add(60000);
        EXPECT_EQ(rows->count(), total + 60000);
        EXPECT_EQ(rows->sectionPosition(total + 59999), (total + 59999) * height);
    }
}

// A read adds rows below those in sight a few times a second: those rows need no painting again,
// only the scroll range grows. Rows that come into sight are painted, and so is everything after
// any other change.
TEST(PlaylistViewTest, RowsAddedBelowTheRowsInSightRepaintOnlyWhatChanges)
{
    GrowingModel model(5);
    PlaylistView view;
    std::vector<int> drawn;
    view.SetCustomDrawItem([&](const PlaylistView&, QPainter&, int row, bool&) { drawn.push_back(row); });
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    };
    const auto drew = [&](int row) { return std::find(drawn.begin(), drawn.end(), row) != drawn.end(); };
    settle();
    ASSERT_TRUE(drew(4));
    const int inSight = view.viewport()->height() / view.verticalHeader()->defaultSectionSize();
    ASSERT_GT(inSight, 8);

    // Into sight: painted.
    drawn.clear();
    model.Add(3);
    settle();
    EXPECT_TRUE(drew(5) && drew(7));

    // Filling the list and beyond: the rows that came into sight are painted.
    drawn.clear();
    model.Add(200);
    settle();
    EXPECT_TRUE(drew(inSight - 1));
    QScrollBar* bar = view.verticalScrollBar();
    const int range = bar->maximum();
    EXPECT_GT(range, 0);

    // Below the rows in sight, again and again: nothing is painted, the scroll range follows;
    // room made for the rows first, as a read makes it, changes nothing of that.
    view.MakeRoomForRows(model.rowCount() + 5000);
    for (int round = 0; round < 3; ++round) {
        drawn.clear();
        model.Add(1000);
        settle();
        EXPECT_TRUE(drawn.empty()) << round << ": row " << drawn.front() << " painted";
    }
    EXPECT_EQ(bar->maximum(), range + 3000);
    EXPECT_TRUE(view.verticalHeader()->updatesEnabled());
    // The range and step a stock table of the same size sets for as many rows.
    {
        GrowingModel same(model.rowCount());
        QTableView stock;
        stock.verticalHeader()->hide();
        stock.verticalHeader()->setMinimumSectionSize(1);
        stock.verticalHeader()->setDefaultSectionSize(view.verticalHeader()->defaultSectionSize());
        stock.setModel(&same);
        stock.resize(view.size());
        stock.show();
        settle();
        ASSERT_EQ(stock.viewport()->size(), view.viewport()->size());
        EXPECT_EQ(bar->maximum(), stock.verticalScrollBar()->maximum());
        EXPECT_EQ(bar->pageStep(), stock.verticalScrollBar()->pageStep());
    }
    // Every row where it belongs once looked for, the last ones at the bottom of the range.
    const int height = view.verticalHeader()->defaultSectionSize();
    const int last = model.rowCount() - 1;
    EXPECT_EQ(view.verticalHeader()->sectionPosition(last), last * height);
    bar->setValue(bar->maximum());
    settle();
    EXPECT_TRUE(drew(last));
    const int lastTop = view.rowViewportPosition(last);
    EXPECT_GE(lastTop, 0);
    EXPECT_LE(lastTop + height, view.viewport()->height());
    EXPECT_EQ(view.rowAt(lastTop + 1), last);
    bar->setValue(0);
    settle();

    // Any other change paints the rows, also when it comes with rows added below.
    for (const bool withRows : {false, true}) {
        SCOPED_TRACE(withRows);
        drawn.clear();
        if (withRows)
            model.Add(10);
        model.Reset();
        settle();
        EXPECT_TRUE(drew(0) && drew(inSight - 1));
    }
    drawn.clear();
    view.scrollToBottom();
    settle();
    EXPECT_TRUE(drew(model.rowCount() - 1));
}

} // namespace
