// The list's column header: it looks exactly like a stock table header over the same selection,
// and painting it never visits the rows, however many are selected.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTest>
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

} // namespace
