// The command line: what it asks for, and the window started with a playlist named on it.
#include "app/CommandLine.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "platform/FileDialogs.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;
using oribel::test::SeenBox;

// Shows texts in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QByteArray kWorking("/home/user/lists");

// Builds the argument list as raw bytes with the program's own name first, so the given items sit
// after it as they would on a real command line.
QList<QByteArray> Arguments(std::initializer_list<const char*> given)
{
    QList<QByteArray> arguments{QByteArray("oribel")};
    for (const char* argument : given)
        arguments.append(QByteArray(argument));
    return arguments;
}

// Joins the arguments with spaces for SCOPED_TRACE, so a failure names the command line that
// caused it.
std::string Joined(const QList<QByteArray>& arguments)
{
    return arguments.join(' ').toStdString();
}

// Every case must still start the window. Qt's own options and the values that follow them are
// skipped, whether written with one dash, two dashes or "=". Relative names get kWorking put in
// front, and "--" makes later names that begin with a dash count as files.
TEST(CommandLineTest, QtOptionsAndTheirValuesAreNeitherFilesNorUnknown)
{
    const struct {
        std::initializer_list<const char*> arguments;
        QList<QByteArray> files;
    } cases[] = {
        {{}, {}},
        {{"list.m3u"}, {kWorking + "/list.m3u"}},
        {{"-platform", "offscreen", "list.m3u"}, {kWorking + "/list.m3u"}},
        {{"--platform", "offscreen", "/a.m3u"}, {"/a.m3u"}},
        {{"-style", "Fusion", "-reverse", "-qwindowgeometry", "640x480+0+0", "/a.m3u"},
         {"/a.m3u"}},
        {{"-style=Fusion", "-stylesheet=x.qss", "--reverse", "/a.m3u"}, {"/a.m3u"}},
        {{"-platformtheme", "gtk3", "-plugin", "evdevmouse", "-qwindowtitle", "Списки",
          "-qwindowicon", "icon.png", "-session", "abc", "/a.m3u"},
         {"/a.m3u"}},
        {{"-display", ":1", "-geometry", "100x100", "-title", "t", "-name", "n", "-visual", "33",
          "-nograb", "-dograb", "-widgetcount", "/a.m3u"},
         {"/a.m3u"}},
        {{"-qmljsdebugger=port:1234", "-testability", "-qdebug", "/a.m3u"}, {"/a.m3u"}},
        // A value that looks like a file still belongs to its option.
        {{"-qwindowtitle", "b.m3u", "/a.m3u"}, {"/a.m3u"}},
        // After "--" a name may begin with a dash; Qt's options are still Qt's.
        {{"--", "-odd.m3u", "-reverse"}, {kWorking + "/-odd.m3u"}},
        {{"--", "--", "-"}, {kWorking + "/--", kWorking + "/-"}},
        {{"/a.m3u", "b.m3u"}, {"/a.m3u", kWorking + "/b.m3u"}},
        // Names are their bytes, valid text or not; two that show alike stay apart.
        {{"/m/name\xff.m3u", "name\xEF\xBF\xBD.m3u", "\xCF\xE5\xF1\xED\xE8.m3u"},
         {"/m/name\xff.m3u", kWorking + "/name\xEF\xBF\xBD.m3u",
          kWorking + "/\xCF\xE5\xF1\xED\xE8.m3u"}},
    };
    for (const auto& c : cases) {
        const QList<QByteArray> arguments = Arguments(c.arguments);
        SCOPED_TRACE(Joined(arguments));
        // The parser gets bytes, not text, both for the arguments and for the working folder. This
        // is why the names with bytes that are not UTF-8, in the last case, come back exactly.
        const CommandLine line = ParseCommandLine(arguments, kWorking);
        EXPECT_EQ(line.action, CommandLine::Action::Start);
        EXPECT_EQ(line.files, c.files);
        // Output is empty exactly when fewer than two files are named. For example, {"/a.m3u",
        // "b.m3u"} yields two files, so a note is expected, while the single-file and no-file
        // cases expect none.
        EXPECT_EQ(line.output.isEmpty(), c.files.size() < 2) << line.output.toStdString();
    }
}

// Joining only tidies the name: "." and doubled slashes go, ".." stays, an absolute name is kept
// as it is, and an empty name gives an empty result. For example, "sub//./list.m3u" under
// "/home/user/" gives "/home/user/sub/list.m3u", without a doubled slash after the folder.
TEST(CommandLineTest, NamesAreMadeAbsoluteFromTheWorkingFolder)
{
    const struct {
        const char* name;
        const char* folder;
        const char* absolute;
    } cases[] = {
        {"list.m3u", "/home/user", "/home/user/list.m3u"},
        {"name\xff.m3u", "/home/dir\xe9", "/home/dir\xe9/name\xff.m3u"},
        {".", "/", "/"},
        {"./list.m3u", "/home/user", "/home/user/list.m3u"},
        {"sub//./list.m3u", "/home/user/", "/home/user/sub/list.m3u"},
        // ".." may follow a link: it stays for the file system to resolve.
        {"../list.m3u", "/home/user", "/home/user/../list.m3u"},
        {"/srv/music/list.m3u", "/home/user", "/srv/music/list.m3u"},
        {"Мои списки/Избранное.m3u", "/", "/Мои списки/Избранное.m3u"},
        {"", "/home/user", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is compared as QByteArray, so bytes such as 0xff must match exactly rather
        // than after a text conversion.
        EXPECT_EQ(AbsoluteFileName(c.name, c.folder), QByteArray(c.absolute));
    }
}

// Help, version and unknown options end in an answer instead of a start. Files given alongside
// them, as in "-h list.m3u", are dropped, and Qt options placed before "--version" are still
// skipped.
TEST(CommandLineTest, HelpVersionAndMistakesAreAnsweredInsteadOfStarting)
{
    const struct {
        std::initializer_list<const char*> arguments;
        CommandLine::Action action;
        // Each text only has to appear somewhere in the output; the rest of the output is not
        // checked.
        QStringList said; // each appears in the output
    } cases[] = {
        {{"--help"},
         CommandLine::Action::Help,
         {QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("[ФАЙЛ]")}},
        {{"-h", "list.m3u"}, CommandLine::Action::Help, {QStringLiteral("[ФАЙЛ]")}},
        {{"-help"}, CommandLine::Action::Help, {QStringLiteral("[ФАЙЛ]")}},
        {{"-platform", "offscreen", "--version"},
         CommandLine::Action::Version,
         {QStringLiteral("Oribel ") + QStringLiteral(ORIBEL_VERSION)}},
        {{"-v"}, CommandLine::Action::Version, {QStringLiteral(ORIBEL_VERSION)}},
        {{"--bogus", "list.m3u"},
         CommandLine::Action::Mistake,
         {QStringLiteral("bogus"), QStringLiteral("[ФАЙЛ]")}},
        {{"-platform", "offscreen", "-x"},
         CommandLine::Action::Mistake,
         {QStringLiteral("x"), QStringLiteral("--help")}},
        {{"--help=all"}, CommandLine::Action::Mistake, {QStringLiteral("--help")}},
    };
    for (const auto& c : cases) {
        const QList<QByteArray> arguments = Arguments(c.arguments);
        SCOPED_TRACE(Joined(arguments));
        const CommandLine line = ParseCommandLine(arguments, kWorking);
        EXPECT_EQ(line.action, c.action);
        EXPECT_TRUE(line.files.isEmpty());
        for (const QString& text : c.said)
            EXPECT_TRUE(line.output.contains(text)) << text.toStdString() << " not in\n"
                                                    << line.output.toStdString();
    }
}

// With several files only the first is kept for opening. The others appear in the output,
// separated by a comma and a space, and the output ends with a newline.
TEST(CommandLineTest, OfSeveralFilesTheOthersAreNamedAsLeftOut)
{
    const CommandLine line =
        ParseCommandLine(Arguments({"first.m3u", "second.m3u", "/third.m3u"}), kWorking);
    EXPECT_EQ(line.action, CommandLine::Action::Start);
    ASSERT_EQ(line.files.size(), 3);
    EXPECT_EQ(line.files.front(), kWorking + "/first.m3u");
    EXPECT_TRUE(line.output.contains(QStringLiteral("second.m3u, /third.m3u")))
        << line.output.toStdString();
    EXPECT_TRUE(line.output.endsWith(QLatin1Char('\n')));

    // Names that are not UTF-8 are shown as the list shows text: Windows-1251.
    const CommandLine odd =
        ParseCommandLine(Arguments({"\xCF\xE5\xF1\xED\xE8.m3u", "n\xff.m3u"}), kWorking);
    // The names that are not valid UTF-8 are converted to text for the message. The read-out names
    // follow a "; не прочитаны: " separator.
    EXPECT_TRUE(odd.output.contains(QStringLiteral("Песни.m3u; не прочитаны: nя.m3u")))
        << odd.output.toStdString();
}

// The window as the program starts it with the files the command line names.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Pending modal handlers are cancelled before the window is destroyed, so none of them
    // outlives the test that set it up.
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
    }

    // Uses EXPECT rather than ASSERT, so a failed write is reported and the caller still gets the
    // path.
    QString Write(const char* name, std::string_view bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    // Starts as `oribel ARGUMENTS` would in the temporary folder.
    void Start(std::initializer_list<const char*> arguments)
    {
        // The temporary folder is passed as its encoded bytes, so relative names resolve into it,
        // just as if a shell were running there.
        const CommandLine line = ParseCommandLine(Arguments(arguments), QFile::encodeName(dir.path()));
        ASSERT_EQ(line.action, CommandLine::Action::Start);
        // StartForms receives every parsed file. The test below shows that only the first is read.
        forms = StartForms(line.files, probe);
        w = forms.MainForm.get();
    }

    QTemporaryDir dir;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

// The gate on gate.mp3 holds the read after its first entry, so the reading state and the status
// text can be checked before the read is let go. other.m3u is named too but must not be read.
TEST_F(StartTest, ThePlaylistNamedIsReadAsOpenReadsIt)
{
    const QString list = Write("list.m3u", "#EXTM3U\n#EXTINF:61,Song\n/song.mp3\n/gate.mp3\n");
    Write("other.m3u", "#EXTM3U\n/other.mp3\n");
    probe.Close("gate.mp3");
    Start({"-platform", "offscreen", "list.m3u", "other.m3u"});
    // Creating the spy after Start is early enough, because the read cannot finish until
    // probe.Open() is called below.
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->IsReading());
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист list.m3u..."));
    probe.Open();
    ASSERT_TRUE(finished.wait(10000));
    // Two entries: "Song", which takes its 61 seconds from #EXTINF:61, and the gate file, which
    // has no #EXTINF line.
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(w->Entries()[0].Title, "Song");
    EXPECT_EQ(w->Entries()[0].Seconds, 61);
    EXPECT_EQ(w->PlaylistFileName, list);
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_EQ(test::OfferedOpenName(w), list);
}

// A missing file, a folder and a text file that is not M3U each show the same message that opening
// it would show. The window stays visible and empty, yet it keeps the bad name as its playlist and
// offers that name in the open dialog.
TEST_F(StartTest, ABadPlaylistGetsTheMessageOfOpenAndTheWindowStaysEmpty)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.m3u")));
    Write("notes.txt", "shopping list\n");
    const struct {
        const char* argument;
        QString text;
        int icon;
    } cases[] = {
        {"missing.m3u", QStringLiteral("File not found."), QMessageBox::Critical},
        {"folder.m3u", QStringLiteral("File access denied."), QMessageBox::Critical},
        {"notes.txt", QStringLiteral("Выбранный файл не является M3U-плейлистом!"),
         QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // The next box is recorded and closed, so the read it belongs to can end and ReadFinished
        // can arrive.
        SeenBox box;
        test::CloseNextBox(&box);
        Start({c.argument});
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, QStringLiteral("Oribel"));
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Entries().empty());
        EXPECT_TRUE(w->StatusText().isEmpty());
        const QString name = dir.filePath(QString::fromUtf8(c.argument));
        EXPECT_EQ(w->PlaylistFileName, name);
        EXPECT_EQ(test::OfferedOpenName(w), name);
        // The window is destroyed at the end of each case, so the next Start builds a fresh
        // window.
        forms.MainForm.reset();
    }
}

// Waiting 100 ms gives a late ReadFinished time to show up before the count is checked to still be
// zero.
TEST_F(StartTest, WithoutAFileNothingIsRead)
{
    Start({"-platform", "offscreen"});
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->IsReading());
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(w->Entries().empty());
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_TRUE(w->PlaylistFileName.isEmpty());
    // With no file given, the open dialog has no name to offer.
    EXPECT_TRUE(w->OpenDialog->FileName().isEmpty());
}

} // namespace
