#include "app/PlaylistLoader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/FileProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

// More entries than the loader keeps waiting for the window, so that its worker has to wait.
constexpr int kEntries = 300000;

class PlaylistLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        std::string bytes = "#EXTM3U\n";
        bytes.reserve(static_cast<size_t>(kEntries) * 16);
        for (int i = 0; i < kEntries; ++i)
            bytes += "#EXTINF:" + std::to_string(i) + ",t\n/n/" + std::to_string(i) + "\n";
        file = dir.filePath(QStringLiteral("many.m3u"));
        ASSERT_TRUE(test::WriteBytes(file, bytes));
    }

    std::unique_ptr<PlaylistLoader> MakeLoader()
    {
        return std::make_unique<PlaylistLoader>(QFile::encodeName(file).toStdString(), "/",
                                                PathStyle::Posix, SystemFileProbe());
    }

    QTemporaryDir dir;
    QString file;
};

TEST_F(PlaylistLoaderTest, HandsOverEveryEntryInOrderThenTheOutcome)
{
    auto loader = MakeLoader();
    loader->Start();
    std::vector<PlaylistEntry> all;
    std::optional<LoadOutcome> outcome;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            outcome = loader->Take(all, 1000);
            return outcome.has_value();
        },
        60000));
    EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
    ASSERT_EQ(all.size(), static_cast<size_t>(kEntries));
    for (int i = 0; i < kEntries; i += 997) {
        EXPECT_EQ(all[static_cast<size_t>(i)].Seconds, i);
        EXPECT_EQ(all[static_cast<size_t>(i)].Path, "/n/" + std::to_string(i));
    }
    // Nothing after the end.
    std::vector<PlaylistEntry> more;
    EXPECT_TRUE(loader->Take(more, 10).has_value());
    EXPECT_TRUE(more.empty());
}

TEST_F(PlaylistLoaderTest, StoppingAWorkerThatWaitsForTheWindowEndsIt)
{
    auto loader = MakeLoader();
    QSignalSpy ready(loader.get(), &PlaylistLoader::DataReady);
    loader->Start();
    // The window takes nothing: the worker fills its allowance and waits.
    ASSERT_TRUE(ready.wait(10000));
    QTest::qWait(300);
    EXPECT_FALSE(loader->Finished());
    loader->RequestStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Finished(); }, 10000));
    std::vector<PlaylistEntry> rest;
    EXPECT_FALSE(loader->Take(rest, 10).has_value()); // a stopped read has no outcome
    EXPECT_TRUE(rest.empty());
    // No signal after the stop.
    const auto signals = ready.count();
    QTest::qWait(50);
    EXPECT_EQ(ready.count(), signals);
}

} // namespace
