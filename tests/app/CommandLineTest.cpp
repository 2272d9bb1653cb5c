// The command line: what it asks for, the window started with a playlist named on it, and the
// program itself answering --help, --version and mistakes without a display.
#include "app/CommandLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

const QString kWorking = QStringLiteral("/home/user/lists");

QStringList Arguments(std::initializer_list<const char*> given)
{
    QStringList arguments{QStringLiteral("oribel")};
    for (const char* argument : given)
        arguments.append(QString::fromUtf8(argument));
    return arguments;
}

TEST(CommandLineTest, QtOptionsAndTheirValuesAreNeitherFilesNorUnknown)
{
    const struct {
        std::initializer_list<const char*> arguments;
        QStringList files;
    } cases[] = {
        {{}, {}},
        {{"list.m3u"}, {kWorking + QStringLiteral("/list.m3u")}},
        {{"-platform", "offscreen", "list.m3u"}, {kWorking + QStringLiteral("/list.m3u")}},
        {{"--platform", "offscreen", "/a.m3u"}, {QStringLiteral("/a.m3u")}},
        {{"-style", "Fusion", "-reverse", "-qwindowgeometry", "640x480+0+0", "/a.m3u"},
         {QStringLiteral("/a.m3u")}},
        {{"-style=Fusion", "-stylesheet=x.qss", "--reverse", "/a.m3u"}, {QStringLiteral("/a.m3u")}},
        {{"-platformtheme", "gtk3", "-plugin", "evdevmouse", "-qwindowtitle", "Списки",
          "-qwindowicon", "icon.png", "-session", "abc", "/a.m3u"},
         {QStringLiteral("/a.m3u")}},
        {{"-display", ":1", "-geometry", "100x100", "-title", "t", "-name", "n", "-visual", "33",
          "-nograb", "-dograb", "-widgetcount", "/a.m3u"},
         {QStringLiteral("/a.m3u")}},
        {{"-qmljsdebugger=port:1234", "-testability", "-qdebug", "/a.m3u"},
         {QStringLiteral("/a.m3u")}},
        // A value that looks like a file still belongs to its option.
        {{"-qwindowtitle", "b.m3u", "/a.m3u"}, {QStringLiteral("/a.m3u")}},
        // After "--" a name may begin with a dash; Qt's options are still Qt's.
        {{"--", "-odd.m3u", "-reverse"}, {kWorking + QStringLiteral("/-odd.m3u")}},
        {{"/a.m3u", "b.m3u"}, {QStringLiteral("/a.m3u"), kWorking + QStringLiteral("/b.m3u")}},
    };
    for (const auto& c : cases) {
        const QStringList arguments = Arguments(c.arguments);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = ParseCommandLine(arguments, kWorking);
        EXPECT_EQ(line.action, CommandLine::Action::Start);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.output.isEmpty(), c.files.size() < 2) << line.output.toStdString();
    }
}

TEST(CommandLineTest, NamesAreMadeAbsoluteFromTheWorkingFolder)
{
    const struct {
        const char* name;
        const char* folder;
        const char* absolute;
    } cases[] = {
        {"list.m3u", "/home/user", "/home/user/list.m3u"},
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
        EXPECT_EQ(AbsoluteFileName(QString::fromUtf8(c.name), QString::fromUtf8(c.folder)),
                  QString::fromUtf8(c.absolute));
    }
}

TEST(CommandLineTest, HelpVersionAndMistakesAreAnsweredInsteadOfStarting)
{
    const struct {
        std::initializer_list<const char*> arguments;
        CommandLine::Action action;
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
        const QStringList arguments = Arguments(c.arguments);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = ParseCommandLine(arguments, kWorking);
        EXPECT_EQ(line.action, c.action);
        EXPECT_TRUE(line.files.isEmpty());
        for (const QString& text : c.said)
            EXPECT_TRUE(line.output.contains(text)) << text.toStdString() << " not in\n"
                                                    << line.output.toStdString();
    }
}

TEST(CommandLineTest, OfSeveralFilesTheOthersAreNamedAsLeftOut)
{
    const CommandLine line =
        ParseCommandLine(Arguments({"first.m3u", "second.m3u", "/third.m3u"}), kWorking);
    EXPECT_EQ(line.action, CommandLine::Action::Start);
    ASSERT_EQ(line.files.size(), 3);
    EXPECT_EQ(line.files.front(), kWorking + QStringLiteral("/first.m3u"));
    EXPECT_TRUE(line.output.contains(QStringLiteral("second.m3u, /third.m3u")))
        << line.output.toStdString();
    EXPECT_TRUE(line.output.endsWith(QLatin1Char('\n')));
}

// The window as the program starts it with the files the command line names.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
    }

    QString Write(const char* name, std::string_view bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    // Starts as `oribel ARGUMENTS` would in the temporary folder.
    void Start(std::initializer_list<const char*> arguments)
    {
        const CommandLine line = ParseCommandLine(Arguments(arguments), dir.path());
        ASSERT_EQ(line.action, CommandLine::Action::Start);
        forms = StartForms(line.files, probe);
        w = forms.MainForm.get();
    }

    QTemporaryDir dir;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(StartTest, ThePlaylistNamedIsReadAsOpenReadsIt)
{
    const QString list = Write("list.m3u", "#EXTM3U\n#EXTINF:61,Song\n/song.mp3\n/gate.mp3\n");
    Write("other.m3u", "#EXTM3U\n/other.mp3\n");
    probe.Close("gate.mp3");
    Start({"-platform", "offscreen", "list.m3u", "other.m3u"});
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->IsReading());
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист list.m3u..."));
    probe.Open();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(w->Entries()[0].Title, "Song");
    EXPECT_EQ(w->Entries()[0].Seconds, 61);
    EXPECT_EQ(w->PlaylistFileName, list);
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_EQ(test::OfferedOpenName(w), list);
}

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
        forms.MainForm.reset();
    }
}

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
    EXPECT_TRUE(w->OpenDialog->FileName().isEmpty());
}

// The program itself, started with no display at all.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun RunProgram(const QStringList& arguments)
{
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(QStringLiteral(ORIBEL_PROGRAM), arguments);
    ProgramRun run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the program did not end";
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(ProgramTest, HelpVersionAndUnknownOptionsNeedNoDisplay)
{
    const struct {
        QStringList arguments;
        int exitCode;
        QString inOut; // empty: nothing on standard output
        QString inErr; // empty: nothing on standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("--version"), {}},
        {{QStringLiteral("-h")}, 0, QStringLiteral("[ФАЙЛ]"), {}},
        {{QStringLiteral("--version")}, 0, QStringLiteral("Oribel " ORIBEL_VERSION "\n"), {}},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-v")},
         0,
         QStringLiteral("Oribel " ORIBEL_VERSION),
         {}},
        {{QStringLiteral("--bogus"), QStringLiteral("list.m3u")}, 2, {}, QStringLiteral("bogus")},
        {{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-frobnicate")},
         2,
         {},
         QStringLiteral("frobnicate")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = RunProgram(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.inOut.isEmpty()) {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        } else {
            EXPECT_TRUE(run.out.contains(c.inOut)) << run.out.toStdString();
        }
        if (c.inErr.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.err.contains(c.inErr)) << run.err.toStdString();
            // The usage follows the message.
            EXPECT_TRUE(run.err.contains(QStringLiteral("--help"))) << run.err.toStdString();
        }
    }
}

TEST(ProgramTest, QtOptionsStillStartTheWindowWhichReadsTheNamedFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The playlist is a pipe: the program opening it for reading is what the test waits for.
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("list.m3u")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(ORIBEL_PROGRAM),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-reverse"),
                   QStringLiteral("-qwindowgeometry"), QStringLiteral("400x300+10+10"),
                   QStringLiteral("list.m3u"), QStringLiteral("second.m3u"),
                   QStringLiteral("third.m3u")});
    ASSERT_TRUE(program.waitForStarted());

    // A writer can open the pipe only while a reader has it open.
    int fd = -1;
    QElapsedTimer clock;
    clock.start();
    while (fd < 0 && program.state() == QProcess::Running && clock.elapsed() < 60000) {
        fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            QTest::qWait(20);
    }
    EXPECT_GE(fd, 0) << "the program never opened the playlist\n"
                     << program.readAllStandardError().toStdString();
    if (fd >= 0) {
        const std::string bytes = "#EXTM3U\n#EXTINF:5,Song\n/song.mp3\n";
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        // The read ends and the window goes on.
        QTest::qWait(300);
        EXPECT_EQ(program.state(), QProcess::Running);
    }
    program.kill();
    program.waitForFinished();
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("second.m3u, third.m3u"))) << err.toStdString();
}

} // namespace
