// A save in place that broke off (a kill, a power cut) leaves the playlist damaged and its old
// text kept beside it. Opening or saving that playlist says so and offers to put the old text
// back; each answer does what it says.

#include "tests/support/BrokenSave.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Forms.h"
#include "platform/KeptText.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

std::string Playlist(int rows, const std::string& tag)
{
    std::string text = "#EXTM3U\r\n";
    for (int i = 0; i < rows; ++i)
        text += "#EXTINF:1," + tag + std::to_string(i) + "\r\n/music/" + tag + ".mp3\r\n";
    return text;
}

const std::string kOld = Playlist(3, "old");
const std::string kNew = Playlist(40, "new");

// Answers the questions to come in turn: "Да", "Нет", or "Escape" (the key). The texts asked go
// to `asked`.
void AnswerQuestions(std::shared_ptr<QStringList> answers, std::shared_ptr<QStringList> asked,
                     const QWidget* skip = nullptr)
{
    test::OnNextModal(
        [answers, asked](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr || box->objectName() != QStringLiteral("QuestionBox")) {
                modal->close();
                return;
            }
            asked->append(box->text());
            const QString answer =
                answers->isEmpty() ? QStringLiteral("Escape") : answers->takeFirst();
            if (!answers->isEmpty())
                AnswerQuestions(answers, asked, box);
            if (answer == QStringLiteral("Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer && b->isVisible())
                    b->click();
        },
        10000, skip);
}

class BrokenSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        list = dir.filePath(QStringLiteral("list.m3u"));
        second = dir.filePath(QStringLiteral("second.m3u"));
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
    }

    // The playlist holding kOld under two names (so saves write it in place), then a save of
    // kNew over it that broke off after `cutAt` bytes. Returns the question that is to come.
    QString BreakOffASave(size_t cutAt)
    {
        QFile::remove(list);
        QFile::remove(second);
        EXPECT_TRUE(test::WriteBytes(list, kOld));
        EXPECT_EQ(::link(Bytes(list).c_str(), Bytes(second).c_str()), 0);
        EXPECT_TRUE(test::BreakOffSaveInPlace(Bytes(list), kNew, cutAt));
        const QStringList kept = Kept();
        EXPECT_EQ(kept.size(), 1);
        struct stat st {};
        EXPECT_EQ(::stat(Bytes(dir.filePath(kept.value(0))).c_str(), &st), 0);
        return QStringLiteral("Сохранение плейлиста ") + list +
               QStringLiteral(" не было завершено (возможно, отключилось питание), и файл может "
                              "быть испорчен. Осталась копия его прежнего текста от ") +
               QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)
                   .toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
               QStringLiteral(". Вернуть прежний текст?");
    }

    QStringList Kept() const
    {
        return QDir(dir.path())
            .entryList({QStringLiteral("*.oribel-kept")}, QDir::Files | QDir::Hidden);
    }

    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const PlaylistEntry& e : w->Entries())
            titles.push_back(e.Title);
        return titles;
    }

    static std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

    // Waits until no read runs and no work, and nothing is asked.
    bool Settled() const
    {
        return QTest::qWaitFor([&] {
            return !w->IsReading() && !w->IsBusy() && QApplication::activeModalWidget() == nullptr;
        });
    }

    QTemporaryDir dir;
    QString list;
    QString second;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(BrokenSaveTest, OpeningTheDamagedPlaylistOffersItsOldTextBack)
{
    const std::vector<std::string> oldTitles = {"old0", "old1", "old2"};
    const struct {
        const char* answer;
        bool putBack;   // the old text is in the playlist again, and the list shows it
        bool keptStays; // the kept copy stays, to be offered again
    } cases[] = {
        {"Да", true, false},
        {"Нет", false, false},
        {"Escape", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString question = BreakOffASave(kOld.size() / 2);
        const std::string torn = test::ReadBytes(list);
        ASSERT_NE(torn, kOld);

        auto asked = std::make_shared<QStringList>();
        AnswerQuestions(std::make_shared<QStringList>(QStringList{QString::fromUtf8(c.answer)}),
                        asked);
        w->OpenPlaylist(list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked->isEmpty(); }));
        ASSERT_TRUE(Settled());
        test::CancelModalHandlers();

        EXPECT_EQ(*asked, QStringList{question});
        EXPECT_EQ(test::ReadBytes(list), c.putBack ? kOld : torn);
        EXPECT_EQ(test::ReadBytes(second), c.putBack ? kOld : torn);
        EXPECT_EQ(Kept().size(), c.keptStays ? 1 : 0);
        if (c.putBack) {
            EXPECT_EQ(Titles(), oldTitles);
        } else {
            EXPECT_NE(Titles(), oldTitles);
        }
        for (const QString& name : Kept())
            QFile::remove(dir.filePath(name));
    }
}

TEST_F(BrokenSaveTest, SavingOverTheDamagedPlaylistAsksFirst)
{
    // The list was read whole and emptied; then a save of the file (from another window of the
    // program) broke off.
    const std::vector<std::string> oldTitles = {"old0", "old1", "old2"};
    const struct {
        QStringList answers;
        std::string file; // what the playlist holds afterwards; empty: as the break left it
        int questions;    // asked in all
        bool keptStays;
        std::vector<std::string> titles; // the list afterwards
    } cases[] = {
        // "Нет": the copy goes, and the list is saved, once the user agrees to replace a file
        // another program changed.
        {{QStringLiteral("Нет"), QStringLiteral("Да")}, "#EXTM3U\r\n", 2, false, {}},
        // "Да": the old text goes back, and is read again; nothing of the list is written.
        {{QStringLiteral("Да")}, kOld, 1, false, oldTitles},
        // Escape: nothing is written, and both stay.
        {{QStringLiteral("Escape")}, "", 1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.join(u' ').toStdString());
        QFile::remove(list);
        QFile::remove(second);
        ASSERT_TRUE(test::WriteBytes(list, kOld));
        test::OpenAndWait(w, list);
        ASSERT_EQ(Titles(), oldTitles);
        w->list_specins_all->trigger();
        w->list_del->trigger();
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(w->Entries().empty());
        const QString question = BreakOffASave(kOld.size() + 100);
        const std::string torn = test::ReadBytes(list);

        auto asked = std::make_shared<QStringList>();
        AnswerQuestions(std::make_shared<QStringList>(c.answers), asked);
        w->file_save->trigger();
        ASSERT_TRUE(Settled());
        test::CancelModalHandlers();

        ASSERT_EQ(asked->size(), c.questions);
        EXPECT_EQ(asked->value(0), question);
        EXPECT_EQ(test::ReadBytes(list), c.file.empty() ? torn : c.file);
        EXPECT_EQ(Kept().size(), c.keptStays ? 1 : 0);
        EXPECT_EQ(Titles(), c.titles);
        for (const QString& name : Kept())
            QFile::remove(dir.filePath(name));
    }
}

} // namespace
