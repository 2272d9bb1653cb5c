/*
 * Tests the main window's playlist opening end to end. Each test writes M3U bytes into a temporary
 * folder, then opens them through the open action's dialog, through OpenPlaylist, or through
 * test::OpenAndWait. It then checks the rows, the shown cells, the column widths, the status text
 * and any message box. The fixture builds the forms around a GatedProbe, so a test can hold a read
 * at one file with probe.Close and watch rows arrive while the read goes on. Helpers wait on the
 * window's ReadFinished signal, and message boxes are handled by a callback that must be set up
 * before the read starts.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/Duration.h"
#include "core/PlaylistEntry.h"
#include "platform/DisplayText.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;
using oribel::test::GatedProbe;
using oribel::test::SeenBox;

namespace {

// Entries keep their paths as bytes, so expected paths are built from the same encoded form of the
// file name that the read sees.
std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

class OpenPlaylistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash makes `folder` the prefix that relative entries are expected to get,
        // e.g. folder + "Music/song.mp3".
        folder = Bytes(dir.path()) + "/";
        // The forms get the gated probe, so probe.Close in a test holds the read at the named
        // file.
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }

    void TearDown() override
    {
        // Opens the gate before the window goes, so a read a test left held is let go first.
        probe.Open();
        forms.MainForm.reset();
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QString WritePlaylist(const char* name, std::string_view bytes)
    {
        const QString path = Path(name);
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    // Chooses `path` in the open dialog of "Открыть..." and returns when the read has ended,
    // recording any message box it showed.
    void OpenThroughDialog(const QString& path, SeenBox* box = nullptr)
    {
        // The callback must be registered before the trigger, because the dialog is modal and the
        // trigger does not return until the dialog is closed.
        test::OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (box != nullptr)
                test::CloseNextBox(box);
            test::ChooseInFileDialog(dialog, path);
        });
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        w->file_open->trigger();
        // The count check covers a read that has already finished by the time trigger returns;
        // wait alone would then miss the signal and time out.
        ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    }

    void Open(const QString& path, SeenBox* box = nullptr) { test::OpenAndWait(w, path, box); }

    const EntryList& Rows() const { return w->Entries(); }

    // Reads `path` through OpenPlaylist, expecting one message box: records it, with the status
    // text while it was shown, and presses its button.
    void OpenExpectingBox(const QString& path, SeenBox* box, QString* statusDuringBox)
    {
        // The status is sampled inside the callback, so it shows the text while the box is up, not
        // after it closes.
        test::OnNextModal([=, this](QWidget* modal) {
            *statusDuringBox = w->StatusText();
            auto* mb = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(mb, nullptr);
            box->seen = true;
            box->text = mb->text();
            box->title = mb->windowTitle();
            box->icon = mb->icon();
            // Presses the first button, which is enough to dismiss a box with a single button.
            mb->buttons().front()->click();
        });
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        w->OpenPlaylist(path);
        ASSERT_TRUE(finished.wait(10000));
        ASSERT_TRUE(box->seen);
    }

    QTemporaryDir dir;
    std::string folder;
    GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(OpenPlaylistTest, ReadsEveryKindOfRecordThroughTheDialog)
{
    // Creates a directory named like a song, so its entry below gets no size (-1).
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Music/folder.mp3")));
    ASSERT_TRUE(test::WriteBytes(Path("Music/song.mp3"), "12345"));
    ASSERT_TRUE(test::WriteBytes(Path("b.mp3"), "123"));
    // The absolute entry is expected back unchanged, not prefixed with the playlist's folder.
    const std::string absolute = folder + "b.mp3";
    const QString list =
        WritePlaylist("best.m3u",
                      "#EXTM3U\r\n"
                      "#EXTINF:213,Artist - Song\r\n"
                      "Music/song.mp3\r\n"
                      "#EXTINF:-1,Radio\n" +
                          absolute +
                          "\n"
                          "\n" // empty line: no entry
                          "#EXTINF:$10,a,b\n"
                          "Music/folder.mp3\n"
                          "#comment\n"
                          "#EXTINF: 0123,\xCF\xF0\xE8\xE2\xE5\xF2\n" // CP1251 title
                          "missing.mp3\n"
                          "#EXTINF:60,\n"
                          "Music/song.mp3");

    // The list mixes CRLF and LF endings, an empty line, a non-EXTINF comment, and a last line
    // with no newline; each still has to come out as the rows below.
    OpenThroughDialog(list);

    EXPECT_EQ(w->PlaylistFileName, list);
    // The status is cleared once a read completes.
    EXPECT_TRUE(w->StatusText().isEmpty());
    // Title, path, size, seconds, mark.
    const std::vector<PlaylistEntry> expected = {
        {"Artist - Song", folder + "Music/song.mp3", 5, 213, MarkState::Unmarked},
        {"Radio", absolute, 3, -1, MarkState::Unmarked},
        {"a,b", folder + "Music/folder.mp3", -1, 16, MarkState::Unmarked},
        {"", folder + "#comment", -1, -1, MarkState::Unmarked},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", folder + "missing.mp3", -1, 123, MarkState::Unmarked},
        {"", folder + "Music/song.mp3", 5, 60, MarkState::Unmarked},
    };
    // ASSERT rather than EXPECT, so the loop never indexes past a short row list.
    ASSERT_EQ(Rows().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Rows()[i], expected[i]);
    }

    // The cells as the user sees them.
    PlaylistModel* m = w->Model();
    // Column 0 is the title, 1 the duration and 2 the full path.
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), QStringLiteral("Artist - Song"));
    // 213 seconds = 3*60 + 33, shown as 03:33.
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), QStringLiteral("03:33"));
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), dir.path() + QStringLiteral("/Music/song.mp3"));
    // An unknown duration (-1) shows as an empty cell, although the width rule at 181 measures it
    // as 00:-1.
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), QString());
    EXPECT_EQ(m->data(m->index(4, 0)).toString(), QStringLiteral("Привет"));
    // The field " 0123" gives 123 seconds = 2*60 + 3, shown as 02:03.
    EXPECT_EQ(m->data(m->index(4, 1)).toString(), QStringLiteral("02:03"));
    EXPECT_EQ(m->data(m->index(5, 1)).toString(), QStringLiteral("01:00"));
}

TEST_F(OpenPlaylistTest, ColumnsWidenToTheWidestTextPlusFourAndNeverShrink)
{
    const QString list =
        WritePlaylist("w.m3u", "#EXTM3U\n"
                               "#EXTINF:5,Short\n"
                               "a.mp3\n"
                               "#EXTINF:-1,A considerably longer title than the first\n"
                               "some/deeper/folder/with/a/long/name.mp3\n");
    // Each column is expected to be its widest text plus 4.
    Open(list);
    const QFontMetrics fm(w->lvM3U->font());
    QHeaderView* head = w->lvM3U->header();
    EXPECT_EQ(head->sectionSize(0),
              fm.horizontalAdvance(QStringLiteral("A considerably longer title than the first")) +
                  4);
    // The unknown duration is measured as the text it would have: 00:-1.
    EXPECT_EQ(head->sectionSize(1), std::max(fm.horizontalAdvance(QStringLiteral("00:05")),
                                             fm.horizontalAdvance(QStringLiteral("00:-1"))) +
                                        4);
    EXPECT_EQ(head->sectionSize(2),
              fm.horizontalAdvance(QString::fromStdString(folder) +
                                   QStringLiteral("some/deeper/folder/with/a/long/name.mp3")) +
                  4);

    // Titles are measured as they are shown: Windows-1251 bytes as Cyrillic letters.
    Open(WritePlaylist("cyr.m3u",
                       "#EXTM3U\n#EXTINF:5,\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8"
                       "\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8"
                       "\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\xD8\n/a.mp3\n"));
    // Title bytes are read as Windows-1251, so the width is that of the 42 converted characters,
    // not of the raw bytes.
    EXPECT_EQ(head->sectionSize(0), fm.horizontalAdvance(QString(42, QChar(0x0428))) + 4);

    // Records the widths before a playlist with only narrow texts, to show the columns are not
    // narrowed afterwards.
    const int widths[] = {head->sectionSize(0), head->sectionSize(1), head->sectionSize(2)};
    Open(WritePlaylist("short.m3u", "#EXTM3U\n#EXTINF:1,x\n/y\n"));
    ASSERT_EQ(Rows().size(), 1u);
    // Every column keeps its earlier width after the narrower list is loaded.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(head->sectionSize(c), widths[c]) << c;
}

// The read's threads measure the texts; the columns come out as wide as measuring every shown
// text exactly, in file order, on the window's thread would make them.
TEST_F(OpenPlaylistTest, ColumnWidthsAfterALoadEqualMeasuringEveryTextExactly)
{
    const std::string texts[] = {
        "Artist - Song",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
        "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 \xB9 5",
        "Cafe\xCC\x81 a\xCC\x8A\xCC\x81 Zo\xC3\xAB",
        "\xE6\x9D\xB1\xE4\xBA\xAC \xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89 \xE5\xA4\x9C\xE6\x99\x9A",
        "\xE3\x80\x8C\xE9\x9D\x92\xE3\x81\x84\xE3\x80\x8D\xE3\x80\x81heart",
        "Song \xF0\x9F\x8E\xB5 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
        "Artist\tSong\twith tabs",
        "abc\xE6\x97 \xC0\xC1\xFF invalid",
        "AVAVAV To Ty Wa office",
    };
    std::string longText;
    while (longText.size() < 9000)
        longText += "Some Artist - Some Title \xD0\xB6 ";
    std::string playlist = "#EXTM3U\n";
    // Long enough for several batches of the read, each text appearing in several positions and
    // growing now and then, so that widening happens in every part of the read.
    for (int i = 0; i < 6000; ++i) {
        // With 11 texts and step 7 (coprime to 11), each text cycles through every position, e.g.
        // i = 0, 1, 2 picks texts 0, 7, 3.
        const std::string& text = texts[(static_cast<size_t>(i) * 7) % std::size(texts)];
        // Adds i/600 'x's, so titles grow by one character every 600 entries, up to 9 at i = 5999.
        std::string title = text + std::string(static_cast<size_t>(i / 600), 'x');
        // Fires at i = 1499, 2999, 4499 and 5999, giving titles of 3499 to 7999 bytes, all within
        // longText's 9000 or more.
        if (i % 1500 == 1499)
            title = longText.substr(0, 2000 + static_cast<size_t>(i));
        // Every fifth entry has an unknown duration (-1); the others get i*37 seconds.
        playlist += "#EXTINF:" + std::to_string(i % 5 == 0 ? -1 : i * 37) + "," + title + "\n";
        // Every third path is the raw text, the rest are "dir/" plus up to 300 bytes of the title.
        playlist += (i % 3 == 0 ? text : std::string("dir/") + title.substr(0, 300)) + ".mp3\n";
    }
    QHeaderView* head = w->lvM3U->header();
    // Expected widths start from the columns' widths before the load, as the window's do.
    int expected[3] = {head->sectionSize(0), head->sectionSize(1), head->sectionSize(2)};
    Open(WritePlaylist("texts.m3u", playlist));
    const EntryList& rows = Rows();
    ASSERT_EQ(rows.size(), 6000u);

    const QFontMetrics fm(w->lvM3U->font());
    // Mirrors the window's rule: widen only when a text is wider than the column, then to its
    // width plus 4. Order matters; from 10, widths 12 then 13 give 16, but 13 then 12 give 17.
    const auto widen = [&](int column, const QString& shown) {
        const int width = fm.horizontalAdvance(shown);
        if (width > expected[column])
            expected[column] = width + 4;
    };
    // Walks the rows in file order so the order-dependent rule above matches the read.
    for (const PlaylistEntry& e : rows) {
        widen(2, ShownText(e.Path));
        widen(1, QString::fromStdString(IntToTime(e.Seconds)));
        widen(0, ShownText(e.Title));
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(head->sectionSize(c), expected[c]) << c;
}

TEST_F(OpenPlaylistTest, StatusShowsTheFileNameWhileRowsArriveAndClearsAtTheEnd)
{
    ASSERT_TRUE(test::WriteBytes(Path("one.mp3"), "1"));
    // Holds the read at gate.mp3, the third entry, so only the first two rows can arrive.
    probe.Close("gate.mp3");
    const QString list = WritePlaylist("slow.m3u", "#EXTM3U\n"
                                                   "#EXTINF:1,One\none.mp3\n"
                                                   "#EXTINF:2,Two\none.mp3\n"
                                                   "#EXTINF:3,Gate\ngate.mp3\n"
                                                   "#EXTINF:4,Four\none.mp3\n");
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    w->OpenPlaylist(list);
    // The status is set as soon as OpenPlaylist returns, before any row has arrived.
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист slow.m3u..."));
    EXPECT_TRUE(w->IsReading());

    // The rows before the held one are in the list while the read goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 2; }, 5000));
    // The read is still held at the gate while the first two rows are already shown.
    EXPECT_TRUE(probe.Waiting());
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист slow.m3u..."));
    EXPECT_EQ(Rows()[1].Title, "Two");
    EXPECT_EQ(finished.count(), 0);

    // Opening the gate lets the rest of the read run to ReadFinished.
    probe.Open();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_FALSE(w->IsReading());
}

TEST_F(OpenPlaylistTest, FilesThatAreNotPlaylistsAreRejectedWithAMessage)
{
    // Each case must fail the header check: the first line must be exactly #EXTM3U. A lone CR does
    // not end a line, and neither case nor a BOM is ignored.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"lower case header", "#extm3u\nx.mp3\n"},
        {"trailing blank", "#EXTM3U \nx.mp3\n"},
        {"byte-order mark", "\xEF\xBB\xBF#EXTM3U\nx.mp3\n"},
        {"lines ended by CR alone", "#EXTM3U\r#EXTINF:1,a\rx.mp3\r"},
        {"binary data", std::string("\x00\x01\x02#EXTM3U\n", 11)},
        {"plain list of files", "x.mp3\ny.mp3\n"},
        {"a device", ""}, // /dev/zero: endless NUL bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The device case ignores its bytes and reads /dev/zero instead of a written file.
        const bool device = std::string_view(c.label) == "a device";
        const QString list =
            device ? QStringLiteral("/dev/zero") : WritePlaylist("bad.m3u", c.bytes);
        SeenBox box;
        QString statusDuringBox;
        OpenExpectingBox(list, &box, &statusDuringBox);
        EXPECT_EQ(box.text, QStringLiteral("Выбранный файл не является M3U-плейлистом!"));
        EXPECT_EQ(box.title, QStringLiteral("Oribel"));
        // While the box is up, the status still names the file being opened, e.g. zero for
        // /dev/zero.
        EXPECT_EQ(statusDuringBox, device ? QStringLiteral("Открывается плейлист zero...")
                                          : QStringLiteral("Открывается плейлист bad.m3u..."));
        EXPECT_TRUE(w->StatusText().isEmpty());
        EXPECT_TRUE(Rows().empty());
        // The chosen name is kept even though the file was rejected.
        EXPECT_EQ(w->PlaylistFileName, list);
    }
}

TEST_F(OpenPlaylistTest, HeaderOnlyGivesAnEmptyListWithoutAMessage)
{
    SeenBox box;
    // The 600 ms wait below outlasts the 500 passed here, so a box shown late would still be
    // recorded as seen.
    test::CloseNextBox(&box, 500);
    Open(WritePlaylist("header.m3u", "#EXTM3U\r\n"));
    QTest::qWait(600);
    EXPECT_FALSE(box.seen);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(w->StatusText().isEmpty());
}

TEST_F(OpenPlaylistTest, AFieldThatIsNotANumberEndsTheReadKeepingTheRowsBefore)
{
    const struct {
        const char* line;
        QString message;
    } cases[] = {
        {"#EXTINF:42 ,A", QStringLiteral("'42 ' is not a valid integer value.")},
        {"#EXTINF:42", QStringLiteral("'' is not a valid integer value.")},
        {"#EXTINF:4.5,A", QStringLiteral("'4.5' is not a valid integer value.")},
        {"#EXTINF:abc,x", QStringLiteral("'abc' is not a valid integer value.")},
        {"#EXTINF:\xEC\xE8\xED,x", QStringLiteral("'мин' is not a valid integer value.")},
        {"#EXTINF:2147483648,x", QStringLiteral("'2147483648' is not a valid integer value.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString list =
            WritePlaylist("conv.m3u", std::string("#EXTM3U\n#EXTINF:1,first\n/a.mp3\n/b.mp3\n") +
                                          c.line + "\n/c.mp3\n#EXTINF:2,after\n/d.mp3\n");
        SeenBox box;
        // Starts non-empty so that an unrun callback fails the isEmpty check below.
        QString statusDuringBox = QStringLiteral("unset");
        OpenExpectingBox(list, &box, &statusDuringBox);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.title, QStringLiteral("Oribel"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        // Unlike a rejected header, a bad number clears the status before its box shows.
        EXPECT_TRUE(statusDuringBox.isEmpty());
        // Only /a.mp3 and /b.mp3, the rows before the bad line, remain; everything after it is
        // dropped.
        ASSERT_EQ(Rows().size(), 2u);
        EXPECT_EQ(Rows()[0].Path, "/a.mp3");
        EXPECT_EQ(Rows()[1].Path, "/b.mp3");
    }
}

TEST_F(OpenPlaylistTest, AFileThatCannotBeOpenedShowsTheSystemMessage)
{
    // A directory with a playlist name cannot be read as a file, which gives the access message.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.m3u")));
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {Path("removed.m3u"), QStringLiteral("File not found.")},
        {Path("folder.m3u"), QStringLiteral("File access denied.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SeenBox box;
        Open(c.path, &box);
        ASSERT_TRUE(box.seen);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(w->StatusText().isEmpty());
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(w->PlaylistFileName, c.path);
    }
}

// 5 GiB is 5368709120 bytes, above 2^32, so the size must survive as a 64-bit value in both the
// entry and the model's SizeRole.
TEST_F(OpenPlaylistTest, SparseFileOfFiveGigabytesShowsItsTrueSize)
{
    const QString big = Path("big.mp3");
    ASSERT_TRUE(test::WriteBytes(big, ""));
    const int64_t size = 5LL * 1024 * 1024 * 1024;
    // truncate makes the file sparse, so no 5 GiB of data is written.
    ASSERT_EQ(::truncate(Bytes(big).c_str(), size), 0);
    Open(WritePlaylist("big.m3u", "#EXTM3U\n#EXTINF:300,Big\nbig.mp3\n"));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].Size, size);
    EXPECT_EQ(w->Model()->data(w->Model()->index(0, 0), PlaylistModel::SizeRole).toLongLong(),
              size);
}

TEST_F(OpenPlaylistTest, OpenDialogOffersTheLastNameAgainAndCancelChangesNothing)
{
    const QString list = WritePlaylist("again.m3u", "#EXTM3U\n/x.mp3\n");
    OpenThroughDialog(list);
    ASSERT_EQ(Rows().size(), 1u);

    // After the offered name is checked, rows, file name and reading state must all be as the
    // dialog read left them.
    EXPECT_EQ(test::OfferedOpenName(w), list);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(w->PlaylistFileName, list);
    EXPECT_FALSE(w->IsReading());
}

TEST_F(OpenPlaylistTest, OpeningAnotherPlaylistDuringAReadStopsTheFirst)
{
    probe.Close("gate.mp3");
    const QString first = WritePlaylist("first.m3u", "#EXTM3U\n/f1.mp3\n/gate.mp3\n/f3.mp3\n");
    const QString second = WritePlaylist("second.m3u", "#EXTM3U\n/s1.mp3\n/s2.mp3\n");
    w->OpenPlaylist(first);
    // The first read is held at its second entry, with /f1.mp3 already shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Waiting() && Rows().size() == 1; }, 5000));

    // The worker of the first read is held inside a probe; let it go once the second starts.
    QTimer::singleShot(50, [&] { probe.Open(); });
    Open(second);
    // Gives any late row from the first read time to arrive, so the checks below would catch it.
    QTest::qWait(100);
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[0].Path, "/s1.mp3");
    EXPECT_EQ(Rows()[1].Path, "/s2.mp3");
    EXPECT_EQ(w->PlaylistFileName, second);
    EXPECT_TRUE(w->StatusText().isEmpty());
}

TEST_F(OpenPlaylistTest, ClosingTheWindowDuringAReadEndsItQuietly)
{
    std::string bytes = "#EXTM3U\n";
    // 20000 entries keep the read going past the moment the window is closed.
    for (int i = 0; i < 20000; ++i)
        bytes += "#EXTINF:1,t\n/nowhere/" + std::to_string(i) + ".mp3\n";
    w->OpenPlaylist(WritePlaylist("long.m3u", bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Rows().empty(); }, 5000));
    w->file_exit->trigger();
    EXPECT_FALSE(w->isVisible());
    // The read has already ended by the time the exit action returns.
    EXPECT_FALSE(w->IsReading());
}

TEST_F(OpenPlaylistTest, HugeLinesNulBytesAndInvalidTextLoadAsTheyAre)
{
    // A 10 MiB title and a 10 MiB last line without a newline test lines far beyond any small
    // buffer.
    std::string huge(10 * 1024 * 1024, 'a');
    std::string bytes = "#EXTM3U\n#EXTINF:1," + huge + "\n/x.mp3\n";
    // The explicit length 14 keeps the NUL inside the path; the read keeps it too, and the file
    // then has no size (-1).
    bytes += std::string("/with\0nul.mp3\n", 14);
    bytes += "#EXTINF:2,\xFF\xFE\xC3\x28\n/y.mp3\n";
    bytes += "/" + huge;
    Open(WritePlaylist("odd.m3u", bytes));
    ASSERT_EQ(Rows().size(), 4u);
    EXPECT_EQ(Rows()[0].Title, huge);
    EXPECT_EQ(Rows()[1].Path, std::string("/with\0nul.mp3", 13));
    EXPECT_EQ(Rows()[1].Size, -1);
    // Invalid UTF-8 is kept as its raw bytes, not replaced.
    EXPECT_EQ(Rows()[2].Title, "\xFF\xFE\xC3\x28");
    EXPECT_EQ(Rows()[3].Path.size(), huge.size() + 1);
    EXPECT_TRUE(w->StatusText().isEmpty());
}

} // namespace
