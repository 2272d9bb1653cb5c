// "Сохранить" never overwrites unasked what it did not read: a playlist that another program
// changed after it was read, and the playlist itself when the list holds only part of it.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Forms.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

// kRead is what each round writes before opening, and kSaved is what saving that one-row list must
// produce, so only a change made after the read makes the file differ.
const std::string kRead = "#EXTM3U\r\n#EXTINF:1,Read\r\n/read.mp3\r\n";
const std::string kSaved = "#EXTM3U\r\n#EXTINF:1,Read\r\n/read.mp3\r\n";

// What a question box showed, and the answer given.
struct Asked {
    // seen stays false when no QuestionBox appears, which tests use to prove nothing was asked.
    bool seen = false;
    QString text;
    QString defaultButton;
};

// Answers the next question box with the button `answer` ("Да" or "Нет").
void Answer(Asked* asked, const QString& answer)
{
    test::OnNextModal([=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Any other modal, including a message box with another object name, is closed unanswered
        // and leaves seen false.
        if (box == nullptr || box->objectName() != QStringLiteral("QuestionBox")) {
            modal->close();
            return;
        }
        asked->seen = true;
        asked->text = box->text();
        // The default button's text is kept because the tests require "Нет" as the default, so
        // pressing Enter in the box does not replace the file.
        asked->defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        // Every button whose text equals the answer is clicked.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == answer)
                b->click();
    });
}

class SaveQuestionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        probe.Open();
        forms.MainForm.reset();
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    std::string Bytes(const QString& path) const { return QFile::encodeName(path).toStdString(); }

    QTemporaryDir dir;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(SaveQuestionsTest, AFileChangedByAnotherProgramIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString list = Path("list.m3u");
    const std::string other = "#EXTM3U\r\n#EXTINF:2,Other\r\n/other.mp3\r\n";
    // How other programs change a file: appending, rewriting in place (same size, the old time put
    // back, as some editors do), and a new file renamed over the name.
    const struct {
        const char* name;
        // change alters the file on disk and applies the same edit to the string it is given, so
        // that string holds exactly what "Нет" must leave.
        std::function<void(const QString&, std::string&)> change;
    } changes[] = {
        {"appended",
         [](const QString& path, std::string& now) {
             const std::string more = "/appended.mp3\r\n";
             FILE* f = std::fopen(QFile::encodeName(path).constData(), "ab");
             ASSERT_NE(f, nullptr);
             std::fwrite(more.data(), 1, more.size(), f);
             std::fclose(f);
             now += more;
         }},
        {"rewritten in place with the old time put back",
         [](const QString& path, std::string& now) {
             const QByteArray name = QFile::encodeName(path);
             struct stat before {};
             ASSERT_EQ(::stat(name.constData(), &before), 0);
             const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             // The 23 bytes overwrite the first 23 of kRead, swapping "Read" for "Edit", so the
             // file keeps its size.
             ASSERT_EQ(::pwrite(fd, "#EXTM3U\r\n#EXTINF:1,Edit", 23, 0), 23);
             ::close(fd);
             // Restoring the old access and modification times leaves size and mtime as they were,
             // yet the test still expects the question, so detection cannot rest on those two
             // alone.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
             now.replace(0, 23, "#EXTM3U\r\n#EXTINF:1,Edit");
         }},
        {"replaced by a rename",
         [other](const QString& path, std::string& now) {
             // The rename puts a different file under the same name, with other content.
             const QString fresh = path + QStringLiteral(".new");
             ASSERT_TRUE(test::WriteBytes(fresh, other));
             ASSERT_TRUE(::rename(QFile::encodeName(fresh).constData(),
                                  QFile::encodeName(path).constData()) == 0);
             now = other;
         }},
    };
    for (const auto& c : changes) {
        // Each change is tried with both answers, and the file is rewritten and reopened every
        // round so each starts from a fresh read.
        for (const QString& answer : {QStringLiteral("Нет"), QStringLiteral("Да")}) {
            SCOPED_TRACE(std::string(c.name) + ", answered " + answer.toStdString());
            ASSERT_TRUE(test::WriteBytes(list, kRead));
            test::OpenAndWait(w, list);
            std::string now = kRead;
            c.change(list, now);

            Asked asked;
            Answer(&asked, answer);
            w->file_save->trigger();
            // Handlers are cancelled in case no question came, so a leftover handler cannot answer
            // a later box.
            test::CancelModalHandlers();

            ASSERT_TRUE(asked.seen);
            EXPECT_EQ(asked.text, QStringLiteral("Файл ") + list +
                                      QStringLiteral(" изменён другой программой после того, как "
                                                     "был открыт. Заменить его?"));
            EXPECT_EQ(asked.defaultButton, QStringLiteral("Нет"));
            // "Да" must write kSaved over the changed file, and "Нет" must leave the other
            // program's content, tracked in now.
            EXPECT_EQ(test::ReadBytes(list), answer == QStringLiteral("Да") ? kSaved : now);
        }
    }
}

TEST_F(SaveQuestionsTest, NothingIsAskedWhenOnlyThisProgramWroteTheFile)
{
    const QString list = Path("list.m3u");
    ASSERT_TRUE(test::WriteBytes(list, kRead));
    test::OpenAndWait(w, list);
    // Saved twice: the second save finds the file as the first one left it.
    for (int i = 0; i < 2; ++i) {
        Asked asked;
        Answer(&asked, QStringLiteral("Нет"));
        w->file_save->trigger();
        test::CancelModalHandlers();
        // If a box did appear, its text is printed with the failure.
        EXPECT_FALSE(asked.seen) << asked.text.toStdString();
        EXPECT_EQ(test::ReadBytes(list), kSaved);
    }
    // A file that is gone since it was read is written again, unasked.
    ASSERT_TRUE(QFile::remove(list));
    Asked asked;
    Answer(&asked, QStringLiteral("Нет"));
    w->file_save->trigger();
    test::CancelModalHandlers();
    EXPECT_FALSE(asked.seen);
    EXPECT_EQ(test::ReadBytes(list), kSaved);
}

TEST_F(SaveQuestionsTest, SavingAPartlyReadListOverItsOwnFileSaysHowManyRowsItWrites)
{
    // The read holds at gate.mp3, so the list has the two rows before it while the file has four
    // entries.
    probe.Close("gate.mp3");
    const QString list = Path("long.m3u");
    const std::string bytes = "#EXTM3U\n/one.mp3\n/two.mp3\n/gate.mp3\n/four.mp3\n";
    for (const QString& answer : {QStringLiteral("Нет"), QStringLiteral("Да")}) {
        SCOPED_TRACE(answer.toStdString());
        ASSERT_TRUE(test::WriteBytes(list, bytes));
        // The gate is closed again each round because the previous round opened it to let its read
        // finish.
        probe.Close("gate.mp3");
        w->OpenPlaylist(list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Waiting() && w->Entries().size() == 2; }));

        // "Сохранить" asks for a name; the user picks the playlist itself and replaces it.
        Asked asked;
        // Handlers nest. The file dialog's handler arms one for the dialog's own replace question,
        // which clicks Yes and then arms Answer for the partial-read question that follows.
        test::OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            test::OnNextModal(
                [&](QWidget* question) {
                    auto* box = qobject_cast<QMessageBox*>(question);
                    ASSERT_NE(box, nullptr);
                    box->button(QMessageBox::Yes)->click();
                    Answer(&asked, answer);
                },
                10000, dialog);
            test::ChooseInFileDialog(dialog, list);
        });
        w->file_save->trigger();
        // The short wait lets the question after the dialog be shown and answered before handlers
        // are cancelled.
        QTest::qWait(50);
        test::CancelModalHandlers();

        ASSERT_TRUE(asked.seen);
        // The count in the question is 2, the rows read so far, not the four entries in the file.
        EXPECT_EQ(asked.text, QStringLiteral("Плейлист ") + list +
                                  QStringLiteral(" прочитан не полностью: в списке 2 записей. "
                                                 "Записать в него только их?"));
        EXPECT_EQ(asked.defaultButton, QStringLiteral("Нет"));
        // With "Да" only the two rows read so far are written, as CRLF lines, and with "Нет" the
        // file keeps all four entries.
        EXPECT_EQ(test::ReadBytes(list), answer == QStringLiteral("Да")
                                             ? "#EXTM3U\r\n/one.mp3\r\n/two.mp3\r\n"
                                             : bytes);
        // Opening the gate and waiting lets this round's read finish before the next round
        // rewrites the file.
        probe.Open();
        QTest::qWait(100);
    }
}

} // namespace
