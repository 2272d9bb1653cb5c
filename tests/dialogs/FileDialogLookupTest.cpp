// The open and save dialogs offer the name chosen last only when its folder answers in time; a
// share that hangs never holds the dialog back.
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/FileDialogs.h"
#include "tests/support/GatedFolderCalls.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

// What the dialog showed when it opened.
struct Shown {
    bool opened = false;
    qint64 afterMs = -1; // from the call that showed it
    QString folder;
    QString name;
};

Shown ShowAndCancel(FileDialog& dialog)
{
    Shown shown;
    QElapsedTimer clock;
    clock.start();
    test::OnNextModal([&](QWidget* modal) {
        shown.opened = true;
        shown.afterMs = clock.elapsed();
        auto* d = qobject_cast<QFileDialog*>(modal);
        if (d == nullptr) {
            modal->close();
            return;
        }
        shown.folder = d->directory().absolutePath();
        if (const auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            shown.name = edit->text();
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    return shown;
}

TEST(FileDialogLookupTest, OffersTheLastNameOnlyWhenItsFolderAnswersInTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString share = dir.filePath(QStringLiteral("share/lists"));
    const QString local = dir.filePath(QStringLiteral("local"));
    for (const QString& folder : {home, share, local})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::WriteBytes(share + QStringLiteral("/list.m3u"), "#EXTM3U\n"));
    ASSERT_TRUE(test::WriteBytes(local + QStringLiteral("/mine.m3u"), "#EXTM3U\n"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));

    struct Step {
        const char* what;
        QString name;   // offered next
        bool hold;      // the share hangs meanwhile
        QString folder; // the folder shown
        QString shownName;
    };
    const QString onShare = share + QStringLiteral("/list.m3u");
    const QString onLocal = local + QStringLiteral("/mine.m3u");
    const Step steps[] = {
        {"the share answers: its name is offered", onShare, false, share,
         QStringLiteral("list.m3u")},
        {"the share hangs and the dialog showed it: the home folder instead",
         onShare,
         true,
         home,
         {}},
        {"a local name", onLocal, false, local, QStringLiteral("mine.m3u")},
        {"the share hangs: the dialog stays where it was", onShare, true, local,
         QStringLiteral("mine.m3u")},
        {"the share answers again", onShare, false, share, QStringLiteral("list.m3u")},
    };
    for (const FileDialog::Kind kind : {FileDialog::Kind::Open, FileDialog::Kind::Save}) {
        SCOPED_TRACE(kind == FileDialog::Kind::Open ? "open" : "save");
        auto calls = std::make_shared<test::GatedFolderCalls>();
        QWidget parent;
        FileDialog dialog(kind, &parent, calls);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.hold)
                calls->Hold(QFile::encodeName(dir.filePath(QStringLiteral("share"))).toStdString());
            dialog.SetFileName(s.name);
            const Shown shown = ShowAndCancel(dialog);
            ASSERT_TRUE(shown.opened);
            EXPECT_EQ(shown.folder, s.folder);
            EXPECT_EQ(shown.name, s.shownName);
            // It waited no longer than its time limit, with room for a busy machine.
            EXPECT_LT(shown.afterMs, 5000);
            if (s.hold) {
                EXPECT_GE(calls->Waiting(), 1); // the look-up is still stuck
                calls->Release();
            }
            // A cancelled dialog keeps the name it was to offer.
            EXPECT_EQ(dialog.FileName(), s.name);
        }
        EXPECT_FALSE(calls->GaveUp());
    }
    qputenv("HOME", oldHome);
}

} // namespace
