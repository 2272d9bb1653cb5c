// The built program started beside a network share that hangs, with a link into it on the
// desktop: its window comes at once, while its threads wait on the share, and it ends when asked.
// The share is a FUSE file system of our own (HangFs.cpp), mounted only inside a private mount and
// PID namespace made for the run (hung-share-run), so a hung mount is never seen by the rest of the
// machine and every process of the run ends with it, also when the test fails or gives up.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

// Runs `arguments` under unshare in new mount and PID namespaces; the namespace's first process
// is killed after `seconds`, which ends every process in it.
QStringList InNamespace(int seconds, const QStringList& arguments)
{
    return QStringList{QStringLiteral("--mount"),      QStringLiteral("--propagation"),
                       QStringLiteral("private"),      QStringLiteral("--pid"),
                       QStringLiteral("--fork"),       QStringLiteral("--kill-child"),
                       QStringLiteral("--mount-proc"), QStringLiteral("timeout"),
                       QStringLiteral("-s"),           QStringLiteral("KILL"),
                       QString::number(seconds)} +
           arguments;
}

bool NamespacesAvailable()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), InNamespace(10, {QStringLiteral("true")}));
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        probe.waitForFinished();
        return false;
    }
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

TEST(HungShareTest, TheProgramStartsAndEndsBesideAShareThatHangs)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse to mount the test file system with";
    if (!NamespacesAvailable())
        GTEST_SKIP() << "no private mount namespace can be made here (unshare needs root)";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(QStringLiteral("unshare"),
              InNamespace(60, {QStringLiteral("bash"), QStringLiteral(ORIBEL_HUNG_SHARE_SCRIPT),
                               QStringLiteral(ORIBEL_HANGFS), QStringLiteral(ORIBEL_PROGRAM),
                               work.path()}));
    ASSERT_TRUE(run.waitForStarted());
    if (!run.waitForFinished(90000)) {
        // Killing unshare kills the namespace's first process, and with it the rest.
        run.kill();
        run.waitForFinished();
        ADD_FAILURE() << "the run did not end";
    }
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    QFile programOutput(work.filePath(QStringLiteral("program-output")));
    const QString said = programOutput.open(QIODevice::ReadOnly)
                             ? QString::fromLocal8Bit(programOutput.readAll())
                             : QString();
    const QString trace =
        QStringLiteral("run: ") + out + err + QStringLiteral("\nprogram: ") + said;
    SCOPED_TRACE(trace.toStdString());
    EXPECT_EQ(run.exitCode(), 0);

    std::map<QString, qint64> report;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        report[parts.front()] = parts.size() > 1 ? parts[1].toLongLong() : 0;
    }
    ASSERT_FALSE(report.contains(QStringLiteral("no-mount")));
    // The window would not come at all while the share hangs, were the mounts or the link asked;
    // it comes at once. The bounds leave room for a slow, busy machine.
    ASSERT_TRUE(report.contains(QStringLiteral("shown-after-ms")));
    EXPECT_LT(report[QStringLiteral("shown-after-ms")], 5000);
    EXPECT_TRUE(report.contains(QStringLiteral("running")));
    // It did look into the share (the desktop's link, the mounted share), off its UI thread.
    EXPECT_GE(report[QStringLiteral("waiting-threads")], 1);
    // Asked to end, it ends: at once, or, where the kernel holds a thread in a call into the
    // share, as soon as the share answers.
    if (!report.contains(QStringLiteral("ended-while-hung"))) {
        ASSERT_TRUE(report.contains(QStringLiteral("ended-after-release-ms")));
        EXPECT_LT(report[QStringLiteral("ended-after-release-ms")], 5000);
    }
}

} // namespace
