// The program itself, started with no display at all: --help, --version and mistakes are
// answered without one, and Qt's own options still start the window, which reads the named file.
// A program of its own: starting a child leaves ThreadSanitizer refusing new threads in the
// starting process, so no window test may follow in the same process.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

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

// Names that are not valid UTF-8, as a terminal or a launcher passes them: the working folder and
// the argument are bytes that QProcess could not pass, so the program is started by hand. Beside
// each stands its look-alike, the name its text would be encoded back to.
TEST(ProgramTest, TheFileNamedInBytesIsTheOneRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + "/dir\xff";
    const QByteArray lookAlikeFolder = root + "/dir\xEF\xBF\xBD";
    if (::mkdir(folder.constData(), 0700) != 0)
        GTEST_SKIP() << "this file system does not take names that are not valid UTF-8";
    ASSERT_EQ(::mkdir(lookAlikeFolder.constData(), 0700), 0);
    const QByteArray name = "list\xe9.m3u";
    const QByteArray lookAlikeName = "list\xEF\xBF\xBD.m3u";
    // Every playlist is a pipe: the one the program opens for reading accepts a writer.
    std::vector<QByteArray> pipes;
    for (const QByteArray& f : {folder, lookAlikeFolder})
        for (const QByteArray& n : {name, lookAlikeName})
            pipes.push_back(f + '/' + n);
    for (const QByteArray& pipe : pipes)
        ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    const QByteArray program = ORIBEL_PROGRAM;
    std::vector<QByteArray> arguments{program, "-platform", "offscreen", name};
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(folder.constData()) == 0)
            ::execv(program.constData(), argv.data());
        ::_exit(127);
    }

    int fd = -1;
    QElapsedTimer clock;
    clock.start();
    while (fd < 0 && clock.elapsed() < 60000 && ::waitpid(child, nullptr, WNOHANG) == 0) {
        fd = ::open(pipes[0].constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            QTest::qWait(20);
    }
    EXPECT_GE(fd, 0) << "the program never opened the playlist";
    for (size_t i = 1; i < pipes.size(); ++i) {
        const int other = ::open(pipes[i].constData(), O_WRONLY | O_NONBLOCK);
        EXPECT_LT(other, 0) << "a look-alike was opened: " << i;
        if (other >= 0)
            ::close(other);
    }
    if (fd >= 0)
        ::close(fd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // QTemporaryDir removes by text, which misses these names.
    for (const QByteArray& pipe : pipes)
        ::unlink(pipe.constData());
    ::rmdir(folder.constData());
    ::rmdir(lookAlikeFolder.constData());
}

} // namespace
