// The main window: construction, menu and shortcuts, the status text, showing and closing,
// and the about box.

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "app/Oribel1.h"
#include "platform/ThreadPriority.h"
#include "reading/PlaylistLoader.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "reading/TextWidths.h"
#include "components/KirrScrollText.h"
#include "core/Duration.h"
#include "dialogs/Oribel2.h"
#include "dialogs/Oribel3.h"
#include "platform/FileDialogs.h"
#include "platform/FileOperation.h"
#include "platform/FileWriter.h"
#include "platform/WindowFont.h"

using namespace oribel;

namespace {

// Layout at 96 pixels per inch: the list is 688 x 415, the status bar 19 high.
constexpr int kListWidth = 688;
constexpr int kListHeight = 415;
constexpr int kStatusHeight = 19;

} // namespace

TMainForm::TMainForm(const FileProbe& probe, QWidget* parent)
    : QMainWindow(parent), m_probe(probe), m_writer(&SystemFileWriter()),
      m_fileOperations(&SystemFileOperations())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Oribel"));
    // The window's thread is the one the user waits on: short turns at the processor.
    InteractiveThreadPriority();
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
    // The table of its advances is made meanwhile, so that the first read need not wait for it.
    m_advancesFont = lvM3U->font();
    m_advancesAhead = PrepareAdvanceTable(m_advancesFont);
    m_model = new PlaylistModel(lvM3U);
    lvM3U->setModel(m_model);
    for (int column = 0; column < PlaylistModel::ColumnCount; ++column)
        lvM3U->header()->resizeSection(column, 1);
    setCentralWidget(lvM3U);
    lvM3U->setFocus();
    // A read in progress measures only the texts that may widen a column, whether the column
    // was widened by the read or resized by the user.
    connect(lvM3U->header(), &QHeaderView::sectionResized, this, &TMainForm::PublishColumnsFit);

    lvM3U->SetCustomDrawItem(
        [this](const PlaylistView& sender, QPainter& canvas, int item, bool& defaultDraw) {
            lvM3UCustomDrawItem(sender, canvas, item, defaultDraw);
        });
    connect(lvM3U, &PlaylistView::KeyDown, this, &TMainForm::lvM3UKeyDown);
    connect(lvM3U, &PlaylistView::MouseDown, this,
            [this](Qt::MouseButton button) { lvM3UMouseDown(button); });
    connect(lvM3U, &PlaylistView::DoubleClicked, this, &TMainForm::mp3_playClick);

    resize(kListWidth, kListHeight + MainMenu->sizeHint().height() + kStatusHeight);
    // A playlist dragged from a file manager may be dropped anywhere on the window; the list
    // and the bars take no drops of their own and leave them to it.
    setAcceptDrops(true);
}

TMainForm::~TMainForm()
{
    // Threads of the read still held by a call are left to end on their own.
    StopReading();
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

const EntryList& TMainForm::Entries() const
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

void TMainForm::help_aboutClick()
{
    if (m_aboutForm == nullptr)
        return;
    // The text scrolls only while the box is shown, and from the bottom edge every time.
    m_aboutForm->kstAbout->SetActive(true);
    m_aboutForm->exec();
    m_aboutForm->kstAbout->SetActive(false);
}
