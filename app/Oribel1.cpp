#include "app/Oribel1.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "app/PlaylistLoader.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "app/TextWidths.h"
#include "components/KirrScrollText.h"
#include "core/Duration.h"
#include "core/Errors.h"
#include "core/M3uWriter.h"
#include "core/Marking.h"
#include "core/Parallel.h"
#include "core/PathCompletion.h"
#include "core/RowRemoval.h"
#include "core/Summary.h"
#include "dialogs/Oribel2.h"
#include "dialogs/Oribel3.h"
#include "platform/BackgroundWork.h"
#include "platform/DisplayText.h"
#include "platform/FileDialogs.h"
#include "platform/FileOperation.h"
#include "platform/FileProbe.h"
#include "platform/FileWriter.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/OpenFile.h"
#include "platform/WindowFont.h"

using namespace oribel;

namespace {

// Layout at 96 pixels per inch: the list is 688 x 415, the status bar 19 high.
constexpr int kListWidth = 688;
constexpr int kListHeight = 415;
constexpr int kStatusHeight = 19;

// Entries are taken from the read for at most this long at a time, a piece at a time, and then
// go into the list in one insertion, so that the window repaints and takes commands in between.
constexpr qint64 kTakeSliceMs = 5;
constexpr size_t kTakePiece = 512;
constexpr qint64 kTakeIntervalMs = 20;
// The least pause between slices while entries wait, for the window to repaint and answer.
constexpr qint64 kTakeBehindPauseMs = 4;

} // namespace

TMainForm::TMainForm(const FileProbe& probe, QWidget* parent)
    : QMainWindow(parent), m_probe(probe), m_writer(&SystemFileWriter()),
      m_fileOperations(&SystemFileOperations())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Oribel"));
    setFont(WindowFont());

    CreateMenu();

    OpenDialog = std::make_unique<FileDialog>(FileDialog::Kind::Open, this);
    SaveDialog = std::make_unique<FileDialog>(FileDialog::Kind::Save, this);

    sbStatus = statusBar();
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setFixedHeight(kStatusHeight);
    sbStatus->setAccessibleName(QStringLiteral("Строка состояния"));
    m_statusText = new QLabel(sbStatus);
    m_statusText->setObjectName(QStringLiteral("sbStatusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setMinimumWidth(1);
    sbStatus->addPermanentWidget(m_statusText, 1);

    lvM3U = new PlaylistView(this);
    lvM3U->setObjectName(QStringLiteral("lvM3U"));
    lvM3U->setAccessibleName(QStringLiteral("Плейлист"));
    // Drawn and measured in the same font, one whose texts can be measured off this thread.
    lvM3U->setFont(ListFont(lvM3U->font()));
    m_model = new PlaylistModel(lvM3U);
    lvM3U->setModel(m_model);
    for (int column = 0; column < PlaylistModel::ColumnCount; ++column)
        lvM3U->header()->resizeSection(column, 1);
    setCentralWidget(lvM3U);
    lvM3U->setFocus();

    lvM3U->SetCustomDrawItem(
        [this](const PlaylistView& sender, QPainter& canvas, int item, bool& defaultDraw) {
            lvM3UCustomDrawItem(sender, canvas, item, defaultDraw);
        });
    connect(lvM3U, &PlaylistView::KeyDown, this, &TMainForm::lvM3UKeyDown);
    connect(lvM3U, &PlaylistView::MouseDown, this,
            [this](Qt::MouseButton button) { lvM3UMouseDown(button); });
    connect(lvM3U, &PlaylistView::DoubleClicked, this, &TMainForm::mp3_playClick);

    resize(kListWidth, kListHeight + MainMenu->sizeHint().height() + kStatusHeight);
}

TMainForm::~TMainForm()
{
    StopReading();
    m_retiredLoaders.clear(); // waits for the workers
}

void TMainForm::SetForms(TDirForm* dirForm, TAboutForm* aboutForm)
{
    m_dirForm = dirForm;
    m_aboutForm = aboutForm;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const QString& caption, int tag,
                            const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    item->setProperty("Tag", tag);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

int TMainForm::Tag(const QObject* item)
{
    return item ? item->property("Tag").toInt() : 0;
}

void TMainForm::CreateMenu()
{
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));

    m_file = MainMenu->addMenu(QStringLiteral("Файл"));
    m_file->setObjectName(QStringLiteral("m_file"));
    file_open = AddItem(m_file, "file_open", QStringLiteral("Открыть..."));
    file_save = AddItem(m_file, "file_save", QStringLiteral("Сохранить"));
    file_saveas = AddItem(m_file, "file_saveas", QStringLiteral("Сохранить как..."));
    N5 = m_file->addSeparator();
    N5->setObjectName(QStringLiteral("N5"));
    file_exit = AddItem(m_file, "file_exit", QStringLiteral("Выход"));

    m_mp3 = MainMenu->addMenu(QStringLiteral("MP3"));
    m_mp3->setObjectName(QStringLiteral("m_mp3"));
    mp3_play = AddItem(m_mp3, "mp3_play", QStringLiteral("Проиграть файл"), 0, Qt::Key_F2);
    mp3_copy2dir = AddItem(m_mp3, "mp3_copy2dir", QStringLiteral("Копировать файлы в папку..."), 0,
                           Qt::Key_F5);
    mp3_move2dir = AddItem(m_mp3, "mp3_move2dir", QStringLiteral("Переместить файлы в папку..."), 1,
                           Qt::Key_F6);
    mp3_del = AddItem(m_mp3, "mp3_del", QStringLiteral("Удалить файлы"), 2,
                      QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    m_list = MainMenu->addMenu(QStringLiteral("Список"));
    m_list->setObjectName(QStringLiteral("m_list"));
    list_ins = AddItem(m_list, "list_ins", QStringLiteral("Выделить"), 0,
                       QKeySequence(Qt::CTRL | Qt::Key_Insert));
    list_desel = AddItem(m_list, "list_desel", QStringLiteral("Снять выделение"), 1,
                         QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    list_invert = AddItem(m_list, "list_invert", QStringLiteral("Инвертировать выделение"), 2,
                          Qt::Key_Insert);
    list_specins = m_list->addMenu(QStringLiteral("Специальное выделение"));
    list_specins->setObjectName(QStringLiteral("list_specins"));
    list_specins->menuAction()->setObjectName(QStringLiteral("list_specins"));
    list_specins_notexist =
        AddItem(list_specins, "list_specins_notexist", QStringLiteral("Несуществующие файлы"));
    list_specins_all =
        AddItem(list_specins, "list_specins_all", QStringLiteral("Отметить все файлы"));
    list_specins_none = AddItem(list_specins, "list_specins_none",
                                QStringLiteral("Снять выделение со всех файлов"));
    list_specins_title = AddItem(list_specins, "list_specins_title",
                                 QStringLiteral("В заголовке которых есть строка..."));
    list_specins_path =
        AddItem(list_specins, "list_specins_path", QStringLiteral("В пути которых есть строка..."));
    N1 = m_list->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    list_del = AddItem(m_list, "list_del", QStringLiteral("Удалить из списка"), 0, Qt::Key_Delete);
    list_delnotexist =
        AddItem(m_list, "list_delnotexist", QStringLiteral("Удалить несуществующие файлы"), 0,
                QKeySequence(Qt::CTRL | Qt::Key_Insert));
    // Ctrl+Ins belongs to "Выделить", which comes first in the menu. This item shows the key
    // but must never take it (two live actions on one key would make Qt fire neither).
    list_delnotexist->setShortcutContext(Qt::WidgetShortcut);

    m_help = MainMenu->addMenu(QStringLiteral("Помощь"));
    m_help->setObjectName(QStringLiteral("m_help"));
    help_about = AddItem(m_help, "help_about", QStringLiteral("О программе..."));

    // A screen reader names an open menu by its title.
    for (QMenu* menu : {m_file, m_mp3, m_list, list_specins, m_help})
        menu->setAccessibleName(menu->title());

    connect(file_open, &QAction::triggered, this, &TMainForm::file_openClick);
    connect(file_save, &QAction::triggered, this, &TMainForm::file_saveClick);
    connect(file_saveas, &QAction::triggered, this, &TMainForm::file_saveasClick);
    connect(file_exit, &QAction::triggered, this, &TMainForm::file_exitClick);
    connect(mp3_play, &QAction::triggered, this, &TMainForm::mp3_playClick);
    for (QAction* item : {mp3_copy2dir, mp3_move2dir, mp3_del})
        connect(item, &QAction::triggered, this, [this, item] { mp3_copy2dirClick(item); });
    for (QAction* item : {list_ins, list_desel, list_invert})
        connect(item, &QAction::triggered, this, [this, item] { list_insClick(item); });
    connect(list_specins_notexist, &QAction::triggered, this,
            &TMainForm::list_specins_notexistClick);
    connect(list_specins_all, &QAction::triggered, this, &TMainForm::list_specins_allClick);
    connect(list_specins_none, &QAction::triggered, this, &TMainForm::list_specins_noneClick);
    connect(list_specins_title, &QAction::triggered, this, &TMainForm::list_specins_titleClick);
    connect(list_specins_path, &QAction::triggered, this, &TMainForm::list_specins_pathClick);
    connect(list_del, &QAction::triggered, this, &TMainForm::list_delClick);
    connect(list_delnotexist, &QAction::triggered, this, &TMainForm::list_delnotexistClick);
    connect(help_about, &QAction::triggered, this, &TMainForm::help_aboutClick);
}

const std::vector<PlaylistEntry>& TMainForm::Entries() const
{
    return m_model->Entries();
}

QString TMainForm::StatusText() const
{
    return m_statusText->text();
}

void TMainForm::SetStatusText(const QString& text)
{
    m_statusText->setText(text);
}

std::string TMainForm::IntToTime(int64_t seconds) const
{
    return oribel::IntToTime(seconds);
}

void TMainForm::showEvent(QShowEvent* event)
{
    if (!m_shown) {
        m_shown = true;
        if (const QScreen* s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
        lvM3U->setFocus();
    }
    QMainWindow::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Work running on the list (a save among it) finishes first; its progress window offers to
    // cancel it.
    if (m_working) {
        event->ignore();
        return;
    }
    // Closing ends the program without a question; a running read simply stops.
    StopReading();
    QMainWindow::closeEvent(event);
}

void TMainForm::file_exitClick()
{
    close();
}

// ---- Reading a playlist ---------------------------------------------------------------------

void TMainForm::file_openClick()
{
    if (m_working)
        return;
    if (!OpenDialog->Execute())
        return;
    OpenPlaylist(OpenDialog->FileName());
}

void TMainForm::OpenPlaylist(const QString& fileName)
{
    if (m_working)
        return;
    // A read still running belongs to the list about to be replaced: stop it first.
    StopReading();

    PlaylistFileName = fileName;
    m_incompleteName = fileName;
    m_model->Clear();
    SetStatusText(QStringLiteral("Открывается плейлист ") + QFileInfo(PlaylistFileName).fileName() +
                  QStringLiteral("..."));

    const QByteArray name = QFile::encodeName(PlaylistFileName);
    std::string nativeName(name.constData(), static_cast<size_t>(name.size()));
    std::string folder = PlaylistFolder(nativeName, kNativePathStyle);
    ListAdvances();
    m_reserved = false;
    m_takeBehind = false;
    // The window is the loader's parent as well, so that a loader handed to deleteLater() is
    // still destroyed, and its threads joined, when the window goes before the event loop turns.
    m_loader = std::make_unique<PlaylistLoader>(std::move(nativeName), std::move(folder),
                                                kNativePathStyle, m_probe, m_advances, this);
    connect(m_loader.get(), &PlaylistLoader::DataReady, this, &TMainForm::TakeLoadedEntries);
    m_loader->Start();
}

const std::shared_ptr<AdvanceTable>& TMainForm::ListAdvances()
{
    if (!m_advances || m_advances->Font() != lvM3U->font()) {
        m_advances = std::make_shared<AdvanceTable>(lvM3U->font());
        m_paintWidths.reset();
    }
    return m_advances;
}

void TMainForm::StopReading()
{
    if (!m_loader)
        return;
    // Never wait for the worker here: it may be held by a slow probe, and the window must stay
    // live. It is kept until it has ended.
    m_loader->RequestStop();
    disconnect(m_loader.get(), nullptr, this, nullptr);
    m_retiredLoaders.push_back(std::move(m_loader));
    ReleaseEndedLoaders();
}

void TMainForm::ReleaseEndedLoaders()
{
    auto ended = std::stable_partition(m_retiredLoaders.begin(), m_retiredLoaders.end(),
                                       [](const auto& loader) { return !loader->Finished(); });
    // A loader may be the sender of the signal being handled: delete it later.
    for (auto it = ended; it != m_retiredLoaders.end(); ++it)
        it->release()->deleteLater();
    m_retiredLoaders.erase(ended, m_retiredLoaders.end());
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
    // window spends most of its time answering the user. While more entries wait than one slice
    // took, the next slice follows after a short pause only, so that the list keeps up with the
    // read also when the processor is busy with other work.
    const qint64 interval =
        m_takeBehind ? std::max(kTakeSliceMs + kTakeBehindPauseMs, 2 * lvM3U->LastPaintMs())
                     : std::max(kTakeIntervalMs, 3 * lvM3U->LastPaintMs());
    if (m_lastTake.isValid() && m_lastTake.elapsed() < interval) {
        if (!m_takeScheduled) {
            m_takeScheduled = true;
            QTimer::singleShot(static_cast<int>(interval - m_lastTake.elapsed()), this,
                               [this] {
                                   m_takeScheduled = false;
                                   TakeLoadedEntries();
                               });
        }
        return;
    }
    m_lastTake.start();

    if (!m_reserved && m_loader->ExpectedEntries() > 0) {
        m_reserved = true;
        const size_t expected = m_loader->ExpectedEntries();
        m_model->Reserve(m_model->Entries().size() + expected + expected / 32);
    }
    // Entries come over a piece at a time until the slice is used up or none are waiting, the
    // clock checked after every piece; then they go into the list in one insertion.
    std::vector<PlaylistEntry> batch;
    std::vector<ColumnWidths> widths;
    std::optional<LoadOutcome> outcome;
    bool more = true;
    while (more && !outcome && m_lastTake.elapsed() < kTakeSliceMs) {
        const size_t before = batch.size();
        outcome = m_loader->Take(batch, kTakePiece, &widths);
        more = batch.size() - before == kTakePiece;
    }
    if (!batch.empty()) {
        WidenColumns(widths);
        m_model->Append(std::move(batch));
    }
    if (outcome) {
        FinishReading(*outcome);
        return;
    }
    m_takeBehind = more;
    if (more && !m_takeScheduled) {
        // Let the window repaint and take commands, then go on; otherwise the loader signals
        // when it has more.
        m_takeScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_takeScheduled = false;
            TakeLoadedEntries();
        });
    }
}

void TMainForm::FinishReading(const LoadOutcome& outcome)
{
    StopReading();
    switch (outcome.kind) {
    case LoadOutcome::Kind::Completed:
        m_incompleteName.clear();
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

void TMainForm::WidenColumns(const std::vector<ColumnWidths>& widths)
{
    QHeaderView* head = lvM3U->header();
    const auto widen = [&](int column, int ColumnWidths::*field) {
        const int current = head->sectionSize(column);
        int size = current;
        for (const ColumnWidths& w : widths) {
            if (w.*field > size)
                size = w.*field + 4;
        }
        if (size != current) {
            head->resizeSection(column, size);
            lvM3U->viewport()->update();
        }
    };
    widen(PlaylistModel::PathColumn, &ColumnWidths::Path);
    widen(PlaylistModel::DurationColumn, &ColumnWidths::Duration);
    widen(PlaylistModel::TitleColumn, &ColumnWidths::Title);
}

// ---- Marks -------------------------------------------------------------------------------------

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
    write(r.left() + w0 + w1 + 6, ShownText(e.Path));
    if (e.Size != -1)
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

std::optional<std::vector<unsigned char>> TMainForm::FindMissingFiles()
{
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    WorkControl control;
    control.Total = entries.size();
    std::vector<unsigned char> missing;
    // Each test may wait on the disk or a network share: many at once keep it busy.
    const bool done = RunListWork(QStringLiteral("Поиск несуществующих файлов"), control, [&] {
        missing = TestEach(entries.size(), FileSystemThreads(), control,
                           [&](size_t i) { return !m_probe.FileExists(entries[i].Path); });
    });
    if (!done)
        return std::nullopt;
    return missing;
}

bool TMainForm::RunListWork(const QString& caption, WorkControl& control,
                            const std::function<void()>& work)
{
    m_working = true;
    const bool done = RunInBackground(this, caption, control, work);
    m_working = false;
    if (m_takeAfterWork) {
        m_takeAfterWork = false;
        QTimer::singleShot(0, this, [this] { TakeLoadedEntries(); });
    }
    return done;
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

bool TMainForm::MarkContaining(std::string PlaylistEntry::*field)
{
    if (m_working)
        return false;
    QString query;
    if (!InputQuery(this, QStringLiteral("Введите строку"), QStringLiteral("Строка для поиска"),
                    query))
        return false;
    const TextQuery search(query.toStdU16String());
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    WorkControl control;
    control.Total = entries.size();
    std::vector<unsigned char> found;
    if (!RunListWork(QStringLiteral("Поиск"), control, [&] {
            found = TestEach(entries.size(), std::max(1U, std::thread::hardware_concurrency()),
                             control, [&](size_t i) { return search.FoundIn(entries[i].*field); });
        }))
        return true;
    m_model->MarkFlagged(found);
    lvM3U->RepaintAll();
    ReCalcTime();
    return true;
}

void TMainForm::list_specins_titleClick()
{
    MarkContaining(&PlaylistEntry::Title);
}

void TMainForm::list_specins_pathClick()
{
    MarkContaining(&PlaylistEntry::Path);
}

// ---- Pruning ---------------------------------------------------------------------------------

void TMainForm::RemoveFlaggedRows(std::vector<bool> removed)
{
    const RowRemoval removal(std::move(removed));
    if (removal.RemovedCount() > 0)
        lvM3U->RemoveRows(removal, [&] { m_model->Remove(removal); });
    ReCalcTime();
}

void TMainForm::list_delClick()
{
    if (m_working)
        return;
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    std::vector<bool> removed(entries.size());
    for (size_t row = 0; row < entries.size(); ++row)
        removed[row] = entries[row].IsMarked();
    RemoveFlaggedRows(std::move(removed));
}

void TMainForm::list_delnotexistClick()
{
    if (m_working)
        return;
    const std::optional<std::vector<unsigned char>> missing = FindMissingFiles();
    if (!missing)
        return;
    RemoveFlaggedRows(std::vector<bool>(missing->begin(), missing->end()));
}

// ---- Saving ----------------------------------------------------------------------------------

void TMainForm::file_saveClick()
{
    if (m_working)
        return;
    // The file is still being read, or its read was rejected or broke off: the list lacks some
    // of its entries, and writing the list over it would lose them. Ask for a name instead; the
    // save dialog asks before replacing an existing file.
    if (!m_incompleteName.isEmpty() && m_incompleteName == PlaylistFileName) {
        file_saveasClick();
        return;
    }
    SavePlaylist();
}

void TMainForm::file_saveasClick()
{
    if (m_working)
        return;
    if (!SaveDialog->Execute())
        return;
    // The new name stays, even if the save fails: a later "Сохранить" tries it again.
    PlaylistFileName = SaveDialog->FileName();
    m_incompleteName.clear();
    file_save->trigger();
}

void TMainForm::SavePlaylist()
{
    const QString failure = QStringLiteral("Ошибка при сохранении файла ");
    if (PlaylistFileName.isEmpty()) {
        ShowMessage(this, failure);
        return;
    }
    const QByteArray name = QFile::encodeName(PlaylistFileName);
    const std::string nativeName(name.constData(), static_cast<size_t>(name.size()));
    const std::vector<PlaylistEntry>& entries = m_model->Entries();
    WorkControl control;
    for (const PlaylistEntry& e : entries)
        control.Total += e.Title.size() + e.Path.size() + 24; // about the bytes of its lines
    FileWriter::Outcome outcome;
    // The list is written as it stands; it cannot change until the file is complete.
    const bool done = RunListWork(QStringLiteral("Сохранение плейлиста"), control, [&] {
        outcome = m_writer->WriteFile(nativeName, [&](const ByteSink& sink) {
            return WritePlaylist(entries, [&](std::string_view piece) {
                if (control.Cancelled.load())
                    return false;
                control.Done.fetch_add(piece.size(), std::memory_order_relaxed);
                return sink(piece);
            });
        });
    });
    // Cancelled: the old file stays as it was, and the user knows why.
    if (!done)
        return;
    switch (outcome.kind) {
    case FileWriter::Outcome::Kind::Written:
        break;
    case FileWriter::Outcome::Kind::NotCreated:
        ShowMessage(this, failure + PlaylistFileName);
        break;
    case FileWriter::Outcome::Kind::WriteFailed:
        ShowError(this, DisplayText(IoErrorText(outcome.error)));
        break;
    }
}

// ---- Acting on the files ---------------------------------------------------------------------

void TMainForm::mp3_playClick()
{
    // Play follows the selection, not the marks: the topmost selected row.
    const int row = lvM3U->FirstSelectedRow();
    if (row < 0)
        return;
    const std::string& path = m_model->Entry(row).Path;
    // A path with a NUL byte names no file: nothing is opened, least of all the file named by
    // the part before the NUL.
    if (path.find('\0') != std::string::npos) {
        ShowMessage(this, QStringLiteral("Файл не найден:\n") + DisplayText(path));
        return;
    }
    OpenWithDefaultApplication(path);
}

void TMainForm::mp3_copy2dirClick(QObject* sender)
{
    if (m_working)
        return;
    if (m_dirForm == nullptr)
        return;
    // The folder comes first, for deleting too, before any row is looked at.
    if (m_dirForm->exec() != 1)
        return;
    std::vector<std::string> sources;
    WorkControl control;
    if (!RunListWork(QStringLiteral("Подготовка списка файлов"), control,
                     [&] { sources = MarkedPathsFromLast(m_model->Entries()); }))
        return;
    if (sources.empty())
        return;
    FileOperationKind operation;
    switch (Tag(sender)) {
    case 0:
        operation = FileOperationKind::Copy;
        break;
    case 1:
        operation = FileOperationKind::Move;
        break;
    case 2:
        operation = FileOperationKind::Delete;
        break;
    default:
        return;
    }
    // The rows stay as they are, whatever the operation did: moved and deleted files keep
    // their rows until "Удалить несуществующие файлы" takes them out.
    ProcessFiles(sources, m_dirForm->SelectedFolderNativePath(), operation);
}

bool TMainForm::ProcessFiles(const std::vector<std::string>& sources, const QByteArray& target,
                             FileOperationKind operation)
{
    return m_fileOperations->Run(this, operation, sources,
                                 std::string(target.constData(), static_cast<size_t>(target.size())));
}

// ---- About -----------------------------------------------------------------------------------

void TMainForm::help_aboutClick()
{
    if (m_aboutForm == nullptr)
        return;
    // The text scrolls only while the box is shown, and from the bottom edge every time.
    m_aboutForm->kstAbout->SetActive(true);
    m_aboutForm->exec();
    m_aboutForm->kstAbout->SetActive(false);
}
