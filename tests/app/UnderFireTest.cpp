// Every command of the window, fired many times in a seeded random order while a large playlist
// loads, with every dialog answered. Afterwards the program still runs, the rows are those of the
// playlist (each as the plain sequential reader gives it), the marks agree with the status text,
// and no music file was lost or changed except by the operations that were confirmed.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/ByteSource.h"
#include "core/M3uReader.h"
#include "core/M3uWriter.h"
#include "core/PathCompletion.h"
#include "core/Summary.h"
#include "dialogs/Oribel2.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;

namespace {

constexpr unsigned kSeed = 20240611;
constexpr int kCommands = 200;
constexpr int kRows = 20000;
constexpr int kRealFiles = 400; // every (kRows / kRealFiles)-th row names a file that exists
constexpr int kOtherRows = 3000;

std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromBytes(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The entries of a playlist file as the plain sequential reader gives them, by path (every
// path of the generated playlists is unique).
struct Reference {
    std::vector<PlaylistEntry> entries;
    std::unordered_map<std::string, size_t> index;
};

Reference ReadReference(const QString& fileName)
{
    Reference ref;
    const std::string bytes = test::ReadBytes(fileName);
    MemorySource source(bytes);
    M3uReader reader(source);
    EXPECT_TRUE(reader.ReadHeader()) << fileName.toStdString();
    const std::string folder = PlaylistFolder(Bytes(fileName), kNativePathStyle);
    M3uRecord record;
    while (reader.Next(record)) {
        PlaylistEntry e;
        e.Title = record.Title;
        e.Seconds = record.Seconds;
        e.Path = CompletePath(record.Path, folder, kNativePathStyle);
        EXPECT_TRUE(ref.index.emplace(e.Path, ref.entries.size()).second) << e.Path;
        ref.entries.push_back(std::move(e));
    }
    return ref;
}

// What the test decided for the dialogs of the command about to run, and what they showed.
struct Plan {
    bool chooseFolder = true;   // folder chooser: "Выбрать" on the target, or "Отмена"
    bool confirmDelete = false; // "Удалить безвозвратно файлы (N)?"
    QString openName;           // open dialog: the file to choose; empty: cancel
    QString saveName;           // save dialog: the name to type; empty: cancel
    QString query;              // text query: the text; empty: cancel

    bool chooserShown = false;
    bool saveShown = false;
    bool deleteConfirmed = false;
};

// Answers every modal window the commands open, as the plan says. Runs on a timer, so it also
// answers inside the modal loops of the dialogs themselves.
class Responder : public QObject {
public:
    Responder(TMainForm* window, QString target, std::mt19937& random)
        : m_window(window), m_target(std::move(target)), m_random(random)
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { Answer(); });
        m_timer.start();
    }

    Plan plan;
    std::set<std::string> confirmedDeletes; // paths marked when a delete was confirmed
    std::vector<std::string> unexpected;    // boxes no command should have shown
    int failureBoxes = 0;

private:
    // The answer runs from the event loop, not inside this timer's handler: a window it opens in
    // turn (a question of the file dialog) must find the timer free to answer it.
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_busy || modal == nullptr || !modal->isVisible())
            return;
        m_busy = true;
        QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
            m_busy = false;
            if (modal != nullptr && modal == QApplication::activeModalWidget() &&
                modal->isVisible())
                AnswerNow(modal);
        });
    }

    void AnswerNow(QWidget* modal)
    {
        const QString name = modal->objectName();
        if (auto* chooser = qobject_cast<TDirForm*>(modal)) {
            plan.chooserShown = true;
            if (plan.chooseFolder && chooser->SelectFolder(m_target))
                chooser->bOk->click();
            else
                chooser->bCancel->click();
        } else if (name == QStringLiteral("ConfirmDeleteBox")) {
            auto* box = static_cast<QMessageBox*>(modal);
            if (plan.confirmDelete) {
                plan.deleteConfirmed = true;
                for (const PlaylistEntry& e : m_window->Entries())
                    if (e.IsMarked())
                        confirmedDeletes.insert(e.Path);
            }
            box->findChild<QPushButton*>(plan.confirmDelete ? QStringLiteral("bYes")
                                                            : QStringLiteral("bNo"))
                ->click();
        } else if (name == QStringLiteral("FileFailureBox")) {
            ++failureBoxes;
            static const char* const answers[] = {"bRetry", "bSkip", "bSkipAll", "bSkipAll",
                                                  "bCancel"};
            const char* answer = answers[m_random() % std::size(answers)];
            modal->findChild<QPushButton*>(QLatin1String(answer))->click();
        } else if (name == QStringLiteral("FileOperationProgress")) {
            // Runs on its own; its questions come on top of it.
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const bool saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            const QString chosen = saving ? plan.saveName : plan.openName;
            plan.saveShown = plan.saveShown || saving;
            if (chosen.isEmpty())
                dialog->reject();
            else
                test::ChooseInFileDialog(dialog, chosen);
        } else if (auto* query = qobject_cast<QInputDialog*>(modal)) {
            if (plan.query.isEmpty()) {
                query->reject();
            } else {
                query->setTextValue(plan.query);
                query->accept();
            }
        } else if (name == QStringLiteral("AboutForm")) {
            modal->findChild<QPushButton*>(QStringLiteral("bOk"))->click();
        } else {
            unexpected.push_back(modal->objectName().toStdString() + ": " +
                                 modal->windowTitle().toStdString());
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                unexpected.back() += " " + box->text().toStdString();
                box->buttons().front()->click();
            } else {
                modal->close();
            }
        }
    }

    TMainForm* m_window;
    QString m_target;
    std::mt19937& m_random;
    QTimer m_timer;
    bool m_busy = false;
};

class UnderFireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("music")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("saved")));
        root = Bytes(dir.path());
        MakeMusic();
        pristine = BigPlaylist();
        other = dir.filePath(QStringLiteral("other.m3u"));
        ASSERT_TRUE(test::WriteBytes(other, OtherPlaylist()));
        // Every copy of the big playlist lies in the same folder: one reference serves all.
        const QString first = FreshBigCopy();
        bigRef = ReadReference(first);
        ASSERT_EQ(bigRef.entries.size(), size_t{kRows});
        otherRef = ReadReference(other);

        forms = CreateForms();
        w = forms.MainForm.get();
        lv = w->lvM3U;
        test::ShowActive(w);
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
    }

    // Small music files of distinct contents.
    void MakeMusic()
    {
        for (int i = 0; i < kRealFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/music/track%05d.mp3", i);
            std::string bytes(static_cast<size_t>(1000 + (i * 7919) % 20000), '\0');
            unsigned x = static_cast<unsigned>(i) * 2654435761u + 1;
            for (char& c : bytes) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 16);
            }
            const std::string path = root + name;
            ASSERT_TRUE(test::WriteBytes(FromBytes(path), bytes));
            music[path] = bytes;
        }
    }

    // Titles in Windows-1251 and UTF-8, relative and absolute paths, path-only records, CR LF.
    std::string BigPlaylist() const
    {
        std::string text = "#EXTM3U\r\n";
        const int step = kRows / kRealFiles;
        for (int i = 0; i < kRows; ++i) {
            char path[64];
            if (i % step == 0)
                std::snprintf(path, sizeof path, "music/track%05d.mp3", i / step);
            else
                std::snprintf(path, sizeof path, "missing/m%05d.mp3", i);
            const std::string seconds = std::to_string(60 + i % 500);
            switch (i % 4) {
            case 0:
                text += "#EXTINF:" + seconds + ",Track " + std::to_string(i) + "\r\n" + path;
                break;
            case 1: // "Песня" in Windows-1251
                text += "#EXTINF:" + seconds + ",\xcf\xe5\xf1\xed\xff " + std::to_string(i) +
                        "\r\n" + path;
                break;
            case 2:
                text += "#EXTINF:" + seconds + ",Вечер " + std::to_string(i) + "\r\n" + root + "/" +
                        path;
                break;
            default:
                text += path;
                break;
            }
            text += "\r\n";
        }
        return text;
    }

    std::string OtherPlaylist() const
    {
        std::string text = "#EXTM3U\n";
        for (int i = 0; i < kOtherRows; ++i) {
            text += "#EXTINF:" + std::to_string(i) + ",Other " + std::to_string(i) + "\n";
            char path[64];
            if (i % 10 == 0)
                std::snprintf(path, sizeof path, "/music/track%05d.mp3", i / 10 % kRealFiles);
            else
                std::snprintf(path, sizeof path, "/elsewhere/o%05d.mp3", i);
            text += (i % 10 == 0 ? root + path : std::string(path + 1)) + "\n";
        }
        return text;
    }

    // A new copy of the big playlist, so that saves over an earlier copy change nothing here.
    QString FreshBigCopy()
    {
        const QString name = dir.filePath(QStringLiteral("big%1.m3u").arg(++bigCopies));
        EXPECT_TRUE(test::WriteBytes(name, pristine));
        return name;
    }

    // The rows must be rows of the playlist being read, in its order, each as the sequential
    // reader gives it; the size is the file's when the row was made, or unknown. Empty when so.
    std::string CheckRows(const Reference& ref) const
    {
        const EntryList& rows = w->Entries();
        long previous = -1;
        for (size_t r = 0; r < rows.size(); ++r) {
            const PlaylistEntry& e = rows[r];
            const auto it = ref.index.find(e.Path);
            if (it == ref.index.end())
                return "row " + std::to_string(r) + " is no row of the playlist: " + e.Path;
            if (static_cast<long>(it->second) <= previous)
                return "row " + std::to_string(r) + " out of order: " + e.Path;
            previous = static_cast<long>(it->second);
            const PlaylistEntry& want = ref.entries[it->second];
            if (e.Title != want.Title || e.Seconds != want.Seconds)
                return "row " + std::to_string(r) + " differs from the file: " + e.Path;
            const auto file = music.find(e.Path);
            const int64_t size =
                file == music.end() ? -1 : static_cast<int64_t>(file->second.size());
            if (e.Size != -1 && e.Size != size)
                return "row " + std::to_string(r) + " has size " + std::to_string(e.Size);
        }
        return {};
    }

    // The list's own totals agree with a fresh count; after a command that recomputes the
    // summary the status tells it. (The end of a read clears the status: not checked then.)
    void CheckMarks(bool recalculated) const
    {
        const MarkedSummary fresh = SummarizeMarked(w->Entries());
        EXPECT_EQ(w->Model()->MarkedTotals(), fresh);
        if (recalculated) {
            EXPECT_EQ(w->StatusText().toStdString(),
                      SummaryText(fresh, QLocale().decimalPoint().toStdString()));
        }
    }

    std::vector<bool> Marks() const
    {
        std::vector<bool> marks;
        for (const PlaylistEntry& e : w->Entries())
            marks.push_back(e.IsMarked());
        return marks;
    }

    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(w->windowHandle(), key, modifiers);
    }

    // Makes a random run of rows the selection, the current row its first.
    void SelectSomething(std::mt19937& random)
    {
        const int count = w->Model()->rowCount();
        if (count == 0)
            return;
        static const int lengths[] = {1, 1, 1, 3, 40, 2000};
        const int first = static_cast<int>(random() % static_cast<unsigned>(count));
        const int last = std::min(count - 1, first + lengths[random() % std::size(lengths)] - 1);
        lv->selectionModel()->clearSelection();
        lv->setCurrentIndex(w->Model()->index(first, 0));
        lv->selectionModel()->select(
            QItemSelection(w->Model()->index(first, 0),
                           w->Model()->index(last, PlaylistModel::ColumnCount - 1)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        lv->scrollTo(w->Model()->index(first, 0));
    }

    QTemporaryDir dir;
    std::string root;
    std::map<std::string, std::string> music; // path -> contents, as made
    std::string pristine;
    QString other;
    Reference bigRef;
    Reference otherRef;
    int bigCopies = 0;
    Forms forms;
    TMainForm* w = nullptr;
    PlaylistView* lv = nullptr;
};

enum Command {
    KeyInsert,
    KeyCtrlInsert,
    KeyShiftInsert,
    KeyAltInsert,
    RightClick,
    MenuMark,
    MenuUnmark,
    MenuInvert,
    MarkMissing,
    MarkAll,
    MarkNone,
    MarkTitle,
    MarkPath,
    KeyDelete,
    PruneMissing,
    Open,
    Save,
    SaveAs,
    KeyCopy,
    KeyMove,
    KeyDeleteFiles,
    MenuCopy,
    KeyPlay,
    MenuPlay,
    About,
    CommandCount
};

const char* const kCommandNames[] = {"Ins",
                                     "Ctrl+Ins",
                                     "Shift+Ins",
                                     "Alt+Ins",
                                     "right click",
                                     "Выделить",
                                     "Снять выделение",
                                     "Инвертировать",
                                     "Несуществующие",
                                     "Отметить все",
                                     "Снять со всех",
                                     "В заголовке",
                                     "В пути",
                                     "Del",
                                     "Удалить несуществующие",
                                     "Открыть",
                                     "Сохранить",
                                     "Сохранить как",
                                     "F5",
                                     "F6",
                                     "Shift+Del",
                                     "Копировать (меню)",
                                     "F2",
                                     "Проиграть (меню)",
                                     "О программе"};
static_assert(std::size(kCommandNames) == CommandCount);

TEST_F(UnderFireTest, EveryCommandWhileALargePlaylistLoads)
{
    std::printf("seed %u\n", kSeed);
    RecordProperty("seed", static_cast<int>(kSeed));
    std::mt19937 random(kSeed);
    test::UrlCatcher catcher({QStringLiteral("file")});
    const QString target = dir.filePath(QStringLiteral("target"));
    Responder responder(w, target, random);

    QSignalSpy readsFinished(w, &TMainForm::ReadFinished);
    const Reference* current = &bigRef;
    w->OpenPlaylist(FreshBigCopy());
    std::map<int, int> fired;
    int firedWhileReading = 0;
    int saves = 0;
    int savedCount = 0;
    QStringList saved;

    // Every command once in a shuffled order first, so that each surely runs, then any.
    std::vector<int> firstRound(CommandCount);
    std::iota(firstRound.begin(), firstRound.end(), 0);
    std::shuffle(firstRound.begin(), firstRound.end(), random);
    for (int n = 0; n < kCommands; ++n) {
        const auto command = static_cast<Command>(
            n < CommandCount ? firstRound[static_cast<size_t>(n)] : random() % CommandCount);
        SCOPED_TRACE(::testing::Message() << "command " << n << ": " << kCommandNames[command]);
        if (random() % 3 == 0)
            SelectSomething(random);
        responder.plan = Plan{};
        Plan& plan = responder.plan;
        const std::vector<bool> marksBefore = Marks();
        const qsizetype finishedBefore = readsFinished.count();
        const int openedBefore = static_cast<int>(catcher.opened.size());
        const int topSelected = lv->FirstSelectedRow();
        const std::string topPath =
            topSelected < 0 ? std::string() : w->Entries()[static_cast<size_t>(topSelected)].Path;
        firedWhileReading += w->IsReading() ? 1 : 0;
        ++fired[command];

        switch (command) {
        case KeyInsert:
            Type(Qt::Key_Insert);
            break;
        case KeyCtrlInsert:
            Type(Qt::Key_Insert, Qt::ControlModifier);
            break;
        case KeyShiftInsert:
            Type(Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case KeyAltInsert:
            Type(Qt::Key_Insert, Qt::AltModifier);
            break;
        case RightClick: {
            const QModelIndex at = lv->indexAt(QPoint(10, 10 + static_cast<int>(random() % 200)));
            if (at.isValid())
                QTest::mouseClick(w->windowHandle(), Qt::RightButton, Qt::NoModifier,
                                  lv->viewport()->mapTo(w, lv->visualRect(at).center()));
            break;
        }
        case MenuMark:
            w->list_ins->trigger();
            break;
        case MenuUnmark:
            w->list_desel->trigger();
            break;
        case MenuInvert:
            w->list_invert->trigger();
            break;
        case MarkMissing:
            w->list_specins_notexist->trigger();
            break;
        case MarkAll:
            w->list_specins_all->trigger();
            break;
        case MarkNone:
            w->list_specins_none->trigger();
            break;
        case MarkTitle:
        case MarkPath: {
            static const char* const texts[] = {"",         "Track 1",    "Песня 2",        "Вечер",
                                                "track000", "missing/m1", "nothing like it"};
            plan.query = QString::fromUtf8(texts[random() % std::size(texts)]);
            (command == MarkTitle ? w->list_specins_title : w->list_specins_path)->trigger();
            break;
        }
        case KeyDelete:
            Type(Qt::Key_Delete);
            break;
        case PruneMissing:
            w->list_delnotexist->trigger();
            break;
        case Open: {
            const unsigned pick = random() % 4;
            if (pick == 0 || (pick == 3 && saved.isEmpty())) {
                plan.openName.clear(); // cancelled
            } else if (pick == 1) {
                plan.openName = FreshBigCopy();
            } else if (pick == 2) {
                plan.openName = other;
            } else {
                plan.openName = saved[static_cast<qsizetype>(random() % saved.size())];
            }
            const Reference* next = current;
            Reference savedRef;
            const bool openingSaved = !plan.openName.isEmpty() && saved.contains(plan.openName);
            if (plan.openName == other)
                next = &otherRef;
            else if (openingSaved)
                savedRef = ReadReference(plan.openName);
            else if (!plan.openName.isEmpty())
                next = &bigRef;
            w->file_open->trigger();
            if (openingSaved) {
                // A saved list is read to its end here, so that its reference can go.
                QSignalSpy finished(w, &TMainForm::ReadFinished);
                ASSERT_TRUE(!w->IsReading() || finished.wait(20000));
                EXPECT_EQ(CheckRows(savedRef), "");
                EXPECT_EQ(w->Entries().size(), savedRef.entries.size());
                w->OpenPlaylist(FreshBigCopy());
                next = &bigRef;
            }
            current = next;
            break;
        }
        case Save:
        case SaveAs:
            plan.saveName =
                random() % 4 == 0
                    ? QString()
                    : dir.filePath(QStringLiteral("saved/list%1.m3u").arg(++savedCount));
            (command == Save ? w->file_save : w->file_saveas)->trigger();
            if (plan.saveShown && !plan.saveName.isEmpty())
                saved << plan.saveName;
            if (!w->PlaylistFileName.isEmpty() && (!plan.saveShown || !plan.saveName.isEmpty())) {
                ++saves;
                EXPECT_TRUE(test::ReadBytes(w->PlaylistFileName) == PlaylistBytes(w->Entries()))
                    << "the saved file does not hold the list";
            }
            break;
        case KeyCopy:
        case KeyMove:
        case KeyDeleteFiles:
        case MenuCopy: {
            // Moves are let through seldom, so that files stay for the other commands.
            // A move goes ahead one time in four, so that files stay for the other commands; the
            // others go ahead three times in four.
            const unsigned roll = random() % 4;
            plan.chooseFolder = command == KeyMove ? roll == 0 : roll != 0;
            plan.confirmDelete = random() % 2 == 0;
            if (command == KeyCopy)
                Type(Qt::Key_F5);
            else if (command == KeyMove)
                Type(Qt::Key_F6);
            else if (command == KeyDeleteFiles)
                Type(Qt::Key_Delete, Qt::ShiftModifier);
            else
                w->mp3_copy2dir->trigger();
            EXPECT_TRUE(plan.chooserShown) << "the folder chooser did not come";
            break;
        }
        case KeyPlay:
        case MenuPlay:
            if (command == KeyPlay)
                Type(Qt::Key_F2);
            else
                w->mp3_play->trigger();
            if (topSelected < 0) {
                EXPECT_EQ(catcher.opened.size(), openedBefore);
            } else {
                ASSERT_EQ(catcher.opened.size(), openedBefore + 1);
                EXPECT_EQ(Bytes(catcher.opened.back().toLocalFile()), topPath);
            }
            break;
        case About:
            w->help_about->trigger();
            break;
        case CommandCount:
            break;
        }

        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QApplication::setActiveWindow(w);
        lv->setFocus();
        // Whether the command ended by recomputing the summary of the marks.
        bool recalculated = false;
        switch (command) {
        case RightClick:
        case KeyAltInsert: {
            // These recompute only when they toggled a row; rows may have come in meanwhile.
            std::vector<bool> marks = Marks();
            marks.resize(std::min(marks.size(), marksBefore.size()));
            recalculated = marks != marksBefore;
            break;
        }
        case KeyInsert:
        case KeyCtrlInsert:
        case KeyShiftInsert:
        case MenuMark:
        case MenuUnmark:
        case MenuInvert:
            recalculated = recalculated || !marksBefore.empty();
            break;
        case MarkTitle:
        case MarkPath:
            recalculated = recalculated || !plan.query.isEmpty();
            break;
        case MarkMissing:
        case MarkAll:
        case MarkNone:
        case KeyDelete:
        case PruneMissing:
            recalculated = true;
            break;
        default:
            break;
        }
        CheckMarks(recalculated && readsFinished.count() == finishedBefore);
        const std::string problem = CheckRows(*current);
        ASSERT_EQ(problem, "");
        // Let the reading go on, now and then a little longer.
        QCoreApplication::processEvents();
        if (random() % 8 == 0)
            QTest::qWait(2);
        if (!w->IsReading() && random() % 3 == 0) {
            w->OpenPlaylist(FreshBigCopy());
            current = &bigRef;
        }
    }
    EXPECT_TRUE(responder.unexpected.empty())
        << "unexpected boxes, the first: " << responder.unexpected.front();

    // The program still runs: a last read of the playlist gives every row, as the file holds.
    test::OpenAndWait(w, FreshBigCopy());
    EXPECT_FALSE(w->IsReading());
    ASSERT_EQ(w->Entries().size(), size_t{kRows});
    EXPECT_EQ(CheckRows(bigRef), "");
    w->list_specins_all->trigger();
    EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
    EXPECT_EQ(w->Model()->MarkedTotals().Count, uint64_t{kRows});

    // No music file was lost or changed: each is in its place as it was, or was moved into the
    // target folder whole, or its deletion was confirmed while it was marked.
    std::map<std::string, int> copiesAt; // contents -> complete copies in the target folder
    const QStringList inTarget = QDir(target).entryList(QDir::Files | QDir::Hidden);
    std::map<std::string, const std::string*> byContents;
    for (const auto& [path, bytes] : music)
        byContents[bytes] = &path;
    for (const QString& name : inTarget) {
        const std::string bytes = test::ReadBytes(target + QLatin1Char('/') + name);
        EXPECT_TRUE(byContents.count(bytes) > 0)
            << "partial or foreign file in the target: " << name.toStdString();
        ++copiesAt[bytes];
    }
    int inPlace = 0;
    int moved = 0;
    int deleted = 0;
    int lost = 0;
    for (const auto& [path, bytes] : music) {
        if (QFileInfo::exists(FromBytes(path))) {
            EXPECT_TRUE(test::ReadBytes(FromBytes(path)) == bytes) << "changed: " << path;
            ++inPlace;
        } else if (copiesAt[bytes] > 0) {
            ++moved;
        } else if (responder.confirmedDeletes.count(path) > 0) {
            ++deleted;
        } else {
            ++lost;
            ADD_FAILURE() << "lost: " << path;
        }
    }

    // Closing while a read runs ends the program cleanly.
    w->OpenPlaylist(FreshBigCopy());
    w->file_exit->trigger();
    EXPECT_FALSE(w->isVisible());

    int total = 0;
    std::string counts;
    for (const auto& [command, count] : fired) {
        total += count;
        counts += std::string(kCommandNames[command]) + " " + std::to_string(count) + ", ";
    }
    for (int c = 0; c < CommandCount; ++c)
        EXPECT_GT(fired[c], 0) << kCommandNames[c] << " never fired";
    EXPECT_GT(firedWhileReading, total / 4) << "too few commands while reading";
    std::printf("commands fired: %d (%d while reading; %s), saves %d, failure boxes %d, files "
                "in place %d, moved %d, deleted %d, lost %d\n",
                total, firedWhileReading, counts.c_str(), saves, responder.failureBoxes, inPlace,
                moved, deleted, lost);
    RecordProperty("commands_fired", total);
    RecordProperty("files_lost", lost);
    EXPECT_EQ(lost, 0);
}

} // namespace
