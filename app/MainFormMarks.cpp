// Marks: painting the rows, the summary in the status bar, the mark commands and keys, and
// special marking (missing files, all, none, text in title or path).

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <shared_mutex>
#include <thread>

#include "app/Oribel1.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "reading/TextWidths.h"
#include "core/Marking.h"
#include "core/Parallel.h"
#include "core/PathCompletion.h"
#include "core/Summary.h"
#include "platform/BackgroundWork.h"
#include "platform/DisplayText.h"
#include "platform/FileProbe.h"
#include "platform/InputQuery.h"

using namespace oribel;

namespace {

const QColor kMarkedFill(0, 128, 0);
const QColor kMarkedText(255, 255, 0);
const QColor kPlainFill(255, 255, 255);
const QColor kPlainText(0, 0, 0);
const QColor kSelectedFill(0, 208, 0);

} // namespace

void TMainForm::lvM3UCustomDrawItem(const PlaylistView& sender, QPainter& canvas, int item,
                                    bool& defaultDraw)
{
    defaultDraw = false;
    const QRect r = sender.ItemRect(item);
    const PlaylistEntry& e = m_model->Entry(item);

    QColor fill = e.IsMarked() ? kMarkedFill : kPlainFill;
    const QColor text = e.IsMarked() ? kMarkedText : kPlainText;
    if (sender.IsRowSelected(item))
        fill = kSelectedFill;
    canvas.fillRect(r, fill);

    // Column widths change when the user drags a border: read them on every paint.
    const QHeaderView* head = sender.header();
    const int w0 = head->sectionSize(PlaylistModel::TitleColumn);
    const int w1 = head->sectionSize(PlaylistModel::DurationColumn);
    const int w2 = head->sectionSize(PlaylistModel::PathColumn);

    canvas.setFont(sender.font());
    canvas.setPen(text);
    const QFontMetrics fm(sender.font());
    // Opaque text, not clipped to its column: a text covers what lies under its own character
    // cells and no more, so a long title stays visible where later texts leave room.
    // Of a long text only what reaches into the list is laid out and drawn.
    if (!m_paintWidths) {
        const std::shared_ptr<AdvanceTable>& advances = ListAdvances();
        m_paintWidths = std::make_unique<TextWidths>(advances);
    }
    const int right = sender.viewport()->width();
    const auto write = [&](int x, const QString& whole) {
        if (whole.isEmpty())
            return;
        const QString s = whole.left(m_paintWidths->DrawnLength(whole, right - x));
        canvas.fillRect(QRect(x, r.top(), fm.horizontalAdvance(s), fm.height()), fill);
        canvas.drawText(QPoint(x, r.top() + fm.ascent()), s);
    };
    write(r.left() + 2, ShownText(e.Title));
    write(r.left() + w0 + 4, QString::fromStdString(e.DurationText()));
    std::string decoded;
    write(r.left() + w0 + w1 + 6, ShownText(EntryPath(e, decoded)));
    if (e.HasSize())
        write(r.left() + w0 + w1 + w2 + 6, QString::number(e.Size));
}

void TMainForm::ReCalcTime()
{
    const std::string separator = QLocale().decimalPoint().toStdString();
    SetStatusText(QString::fromStdString(SummaryText(m_model->MarkedTotals(), separator)));
}

void TMainForm::ToggleMark(int row)
{
    m_model->SetMark(row, Toggled(m_model->Entry(row).Mark));
    lvM3U->RepaintRow(row);
}

void TMainForm::list_insClick(QObject* sender)
{
    if (m_working)
        return;
    if (m_model->rowCount() == 0)
        return;
    const int tag = Tag(sender);
    if (tag < 0 || tag > 2)
        return;
    const std::vector<RowRange> selected = lvM3U->SelectedRowRanges();
    m_model->ApplyMarkCommand(selected, static_cast<MarkCommand>(tag));
    ReCalcTime();
    lvM3U->RepaintAll();
}

void TMainForm::lvM3UKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (m_working)
        return;
    if (key != Qt::Key_Insert)
        return;
    const std::vector<RowRange> selected = lvM3U->SelectedRowRanges();
    if (selected.size() != 1 || selected.front().First != selected.front().Last)
        return;
    const int row = selected.front().First;
    ToggleMark(row);
    if (row + 1 < m_model->rowCount()) {
        lvM3U->SelectRow(row + 1);
        // The list moves on as for a typed Down arrow under the modifiers held now: with neither
        // Shift nor Ctrl, the next row becomes the only selected one, current and in view.
        lvM3U->DeliverKey(Qt::Key_Down, shift);
    }
    ReCalcTime();
}

void TMainForm::lvM3UMouseDown(Qt::MouseButton button)
{
    if (m_working)
        return;
    if (button != Qt::RightButton)
        return;
    const int row = lvM3U->FirstSelectedRow();
    if (row < 0)
        return;
    ToggleMark(row);
    ReCalcTime();
}

void TMainForm::list_specins_notexistClick()
{
    if (m_working)
        return;
    const std::optional<std::vector<unsigned char>> missing = FindMissingFiles();
    if (!missing)
        return;
    m_model->MarkFlagged(*missing);
    lvM3U->RepaintAll();
    ReCalcTime();
}

namespace {

// What a search for missing files shares with its threads, which a hung share may keep past the
// search: the list is read only while `entries` is set, and the window clears it before the list
// may change again.
struct MissingSearch {
    std::shared_mutex listMutex;
    const EntryList* entries = nullptr; // guarded by listMutex
    std::vector<unsigned char> missing;
};

} // namespace

std::optional<std::vector<unsigned char>> TMainForm::FindMissingFiles()
{
    auto search = std::make_shared<MissingSearch>();
    search->entries = &m_model->Entries();
    const size_t count = search->entries->size();
    auto control = std::make_shared<WorkControl>();
    control->Total = count;
    const FileProbe* const probe = &m_probe;
    // Each test may wait on the disk or a network share: many at once keep it busy. Only a file
    // the system says is not there counts; one that cannot be looked at stays.
    const bool done = RunAbandonableListWork(
        QStringLiteral("Поиск несуществующих файлов"), control, [search, control, probe, count] {
            search->missing =
                TestEach(count, FileSystemThreads(), *control, [&search, probe](size_t i) {
                    std::string path;
                    {
                        std::shared_lock lock(search->listMutex);
                        if (search->entries == nullptr)
                            return false;
                        std::string decoded;
                        path = EntryPath((*search->entries)[i], decoded);
                    }
                    return probe->FileExists(path) == Existence::Missing;
                });
        });
    {
        // A search left behind reads the list no more.
        std::unique_lock lock(search->listMutex);
        search->entries = nullptr;
    }
    if (!done)
        return std::nullopt;
    return std::move(search->missing);
}

bool TMainForm::RunListWork(const QString& caption, WorkControl& control,
                            const std::function<void()>& work)
{
    m_working = true;
    const bool done = RunInBackground(this, caption, control, work);
    m_working = false;
    TakeAfterListWork();
    return done;
}

bool TMainForm::RunAbandonableListWork(const QString& caption, std::shared_ptr<WorkControl> control,
                                       std::function<void()> work)
{
    m_working = true;
    const bool done = RunAbandonable(this, caption, std::move(control), std::move(work));
    m_working = false;
    TakeAfterListWork();
    return done;
}

void TMainForm::TakeAfterListWork()
{
    if (m_takeAfterWork) {
        m_takeAfterWork = false;
        QTimer::singleShot(0, this, [this] { TakeLoadedEntries(); });
    }
}

void TMainForm::list_specins_allClick()
{
    if (m_working)
        return;
    m_model->SetAllMarks(MarkState::Marked);
    lvM3U->RepaintAll();
    ReCalcTime();
}

void TMainForm::list_specins_noneClick()
{
    if (m_working)
        return;
    m_model->SetAllMarks(MarkState::Unmarked);
    lvM3U->RepaintAll();
    ReCalcTime();
}

bool TMainForm::MarkContaining(bool inPath)
{
    if (m_working)
        return false;
    QString query;
    if (!InputQuery(this, QStringLiteral("Введите строку"), QStringLiteral("Строка для поиска"),
                    query))
        return false;
    const TextQuery search(query.toStdU16String());
    const EntryList& entries = m_model->Entries();
    WorkControl control;
    control.Total = entries.size();
    std::vector<unsigned char> found;
    if (!RunListWork(QStringLiteral("Поиск"), control, [&] {
            found = TestEach(entries.size(), std::max(1U, std::thread::hardware_concurrency()),
                             control, [&](size_t i) {
                                 if (!inPath)
                                     return search.FoundIn(entries[i].Title);
                                 // The path as the column shows it: a file: URL's local path.
                                 std::string decoded;
                                 return search.FoundIn(EntryPath(entries[i], decoded));
                             });
        }))
        return true;
    m_model->MarkFlagged(found);
    lvM3U->RepaintAll();
    ReCalcTime();
    return true;
}

void TMainForm::list_specins_titleClick()
{
    MarkContaining(false);
}

void TMainForm::list_specins_pathClick()
{
    MarkContaining(true);
}
