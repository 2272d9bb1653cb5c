/*
 * Tests the message-box helpers and the FileDialog wrapper. ShowMessage, ShowError and Execute
 * each run a modal widget and block. So each test first registers a one-shot hook (CloseNextBox or
 * OnNextModal) that records what the next modal widget shows and then closes, rejects or fills it,
 * which lets the call return. The checks cover the title, the text, the icon, the button labels,
 * the plain-text format, the translated standard buttons and the name each file dialog remembers
 * between runs.
 */
#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/FileDialogs.h"
#include "tests/support/TestSupport.h"

using namespace oribel;
using oribel::test::SeenBox;

namespace {

TEST(MessageBoxes, MessageBoxHasTheTitleTheTextAndOneOkButton)
{
    SeenBox seen;
    // The hook must be armed before the call, because ShowMessage does not return until the box is
    // closed.
    test::CloseNextBox(&seen);
    ShowMessage(nullptr, QStringLiteral("Выбранный файл не является M3U-плейлистом!"));
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Oribel"));
    EXPECT_EQ(seen.text, QStringLiteral("Выбранный файл не является M3U-плейлистом!"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
}

// In the cases below, a message ending in a letter gains a full stop, one ending in "!", ")" or
// "." is left as is, and an empty message stays empty.
TEST(MessageBoxes, ErrorBoxEndsTheMessageWithAFullStopUnlessItAlreadyEndsLow)
{
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QStringLiteral("File not found"), QStringLiteral("File not found.")},
        {QStringLiteral("'4.5' is not a valid integer value"),
         QStringLiteral("'4.5' is not a valid integer value.")},
        {QStringLiteral("Готово!"), QStringLiteral("Готово!")},
        {QStringLiteral("Ошибка (5)"), QStringLiteral("Ошибка (5)")},
        {QStringLiteral("Конец."), QStringLiteral("Конец.")},
        {QStringLiteral("Файл"), QStringLiteral("Файл.")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A fresh SeenBox and hook are set up on each pass, because a hook handles only one box.
        SeenBox seen;
        test::CloseNextBox(&seen);
        ShowError(nullptr, c.message);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(seen.title, QStringLiteral("Oribel"));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
    }
}

TEST(MessageBoxes, TextsFromPlaylistsAreNeverReadAsMarkup)
{
    bool plain = false;
    // If the modal widget is not a QMessageBox, plain stays false and the test fails; closing the
    // widget lets ShowError return.
    test::OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        plain = box != nullptr && box->textFormat() == Qt::PlainText;
        w->close();
    });
    // Under rich text the tags would be rendered as bold, so the visible text would differ from
    // the message.
    ShowError(nullptr, QStringLiteral("'<b>1</b>' is not a valid integer value"));
    EXPECT_TRUE(plain);
}

TEST(Translations, StandardButtonsReadInRussian)
{
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // This passes only when translations for Qt's standard buttons are loaded in the test program.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Two existing files, because the open dialog accepts only existing files.
        ASSERT_TRUE(test::WriteBytes(dir.filePath(QStringLiteral("a.m3u")), "#EXTM3U\n"));
        ASSERT_TRUE(test::WriteBytes(dir.filePath(QStringLiteral("b.m3u")), "#EXTM3U\n"));
    }

    // Runs the dialog, choosing `name` in it, or cancelling when `name` is empty. Returns what
    // the dialog offered when it opened.
    QString Run(FileDialog& dialog, const QString& name, bool* accepted)
    {
        QString offered;
        test::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d == nullptr) {
                w->close();
                return;
            }
            // The selection is read before anything is chosen, so it shows what the dialog offers
            // from its previous run; value(0) gives an empty string when nothing is selected.
            offered = d->selectedFiles().value(0);
            if (name.isEmpty()) {
                d->reject();
            } else {
                test::ChooseInFileDialog(d, name);
            }
        });
        *accepted = dialog.Execute();
        return offered;
    }

    QTemporaryDir dir;
};

TEST_F(FileDialogTest, EachDialogOffersTheNameChosenInItLast)
{
    QWidget parent;
    FileDialog open(FileDialog::Kind::Open, &parent);
    FileDialog save(FileDialog::Kind::Save, &parent);
    // The save dialog must confirm overwriting and must add no default suffix, so a typed name is
    // kept exactly.
    EXPECT_EQ(open.Dialog()->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open.Dialog()->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(save.Dialog()->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(save.Dialog()->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(open.Dialog()->nameFilters().join(QString()).contains(QLatin1Char('*')) ||
                open.Dialog()->nameFilters().isEmpty());
    EXPECT_TRUE(save.Dialog()->defaultSuffix().isEmpty());

    const QString a = dir.filePath(QStringLiteral("a.m3u"));
    const QString b = dir.filePath(QStringLiteral("b.m3u"));
    bool accepted = false;
    Run(open, a, &accepted);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(open.FileName(), a);

    // Offered again next time; cancelling keeps it.
    EXPECT_EQ(Run(open, QString(), &accepted), a);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(open.FileName(), a);

    // The save dialog keeps a name of its own.
    Run(save, dir.filePath(QStringLiteral("new")), &accepted);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(save.FileName(), dir.filePath(QStringLiteral("new")));
    EXPECT_EQ(open.FileName(), a);
    Run(open, b, &accepted);
    EXPECT_EQ(open.FileName(), b);
    // The save dialog offers its own last name, untouched by the open dialog's later choice of b.
    EXPECT_EQ(Run(save, QString(), &accepted), dir.filePath(QStringLiteral("new")));
}

} // namespace
