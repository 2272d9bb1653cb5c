// Finding the bytes of a file name again from the text a Qt dialog gives for it.
#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace oribel;

namespace {

class NativePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        if (::mkdir(QByteArray(root + "/\xff").constData(), 0700) != 0)
            GTEST_SKIP() << "this file system does not take names that are not valid UTF-8";
        ::rmdir(QByteArray(root + "/\xff").constData());
        // Alone: a folder and a file whose texts show no other name.
        Make("/solo\xff/", true);
        Make("/solo\xff/in\xe9.m3u", false);
        // Twins: two names in one folder showing one text.
        Make("/twin\xff/", true);
        Make("/twin\xEF\xBF\xBD/", true);
        Make("/twin\xff/a\xff.m3u", false);
        Make("/twin\xff/a\xfe.m3u", false);
        Make("/twin\xff/plain.m3u", false);
        Make("/twin\xEF\xBF\xBD/plain.m3u", false);
    }
    void TearDown() override
    {
        // QTemporaryDir removes by text, which misses these names.
        if (!root.isEmpty())
            ::nftw(
                root.constData(),
                [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 8,
                FTW_DEPTH | FTW_PHYS);
    }

    void Make(const QByteArray& relative, bool folder)
    {
        const QByteArray path = root + relative;
        if (folder)
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        else
            ASSERT_EQ(::close(::open(path.constData(), O_WRONLY | O_CREAT, 0600)), 0);
    }

    QTemporaryDir dir;
    QByteArray root;
};

TEST_F(NativePathTest, TheTextFindsTheOneNameThatShowsItOrNone)
{
    const struct {
        const char* what;
        QByteArray text; // relative to the temporary folder, as the dialog shows it
        QByteArray hint; // likewise; empty: none
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"text as written", "/plain/new.m3u", "", "/plain/new.m3u"},
        {"one name shows it", "/solo\xff/in\xe9.m3u", "", "/solo\xff/in\xe9.m3u"},
        {"a new name in a folder found", "/solo\xff/new.m3u", "", "/solo\xff/new.m3u"},
        {"a new name that shows a lost byte", "/solo\xff/new\xff.m3u", "",
         "/solo\xff/new\xEF\xBF\xBD.m3u"},
        {"two folders show it", "/twin\xff/plain.m3u", "", std::nullopt},
        {"the name offered decides", "/twin\xff/a\xfe.m3u", "/twin\xff/a\xfe.m3u",
         "/twin\xff/a\xfe.m3u"},
        {"the folder offered decides", "/twin\xEF\xBF\xBD/plain.m3u", "/twin\xEF\xBF\xBD/x.m3u",
         "/twin\xEF\xBF\xBD/plain.m3u"},
        {"the folder offered, then two files", "/twin\xff/a\xff.m3u", "/twin\xff/x.m3u",
         std::nullopt},
        {"a hint elsewhere does not decide", "/twin\xff/plain.m3u", "/solo\xff/x.m3u",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text the dialog gives: every byte that is not UTF-8 shown as U+FFFD.
        const QString text = QFile::decodeName(root + c.text);
        const std::optional<QByteArray> found =
            NativePathOf(text, c.hint.isEmpty() ? QByteArray() : root + c.hint);
        ASSERT_EQ(found.has_value(), c.bytes.has_value());
        if (found) {
            EXPECT_EQ(*found, root + *c.bytes) << found->toPercentEncoding("/").toStdString();
        }
    }
}

TEST_F(NativePathTest, ExistenceIsCheckedByTheBytes)
{
    bool folder = true;
    EXPECT_TRUE(NativeExists(root + "/solo\xff/in\xe9.m3u", &folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(NativeExists(root + "/solo\xff", &folder));
    EXPECT_TRUE(folder);
    EXPECT_FALSE(NativeExists(root + "/solo\xEF\xBF\xBD"));
    EXPECT_FALSE(NativeExists(QByteArray()));
}

} // namespace
