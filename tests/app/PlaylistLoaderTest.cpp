#include "reading/PlaylistLoader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/Parallel.h"
#include "platform/FileProbe.h"
#include "platform/WindowFont.h"
#include "reading/HandOver.h"
#include "reading/TextWidths.h"
#include "tests/support/HangingProbe.h"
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

// A column widened by each width in turn, wherever the width is the wider, to it and a margin.
int Widened(int column, const std::vector<ColumnWidths>& widths, int ColumnWidths::*field)
{
    for (const ColumnWidths& w : widths)
        if (w.*field > column)
            column = w.*field + 4;
    return column;
}

TEST(WideningWidthsTest, WidenEveryColumnAsEveryWidthWould)
{
    // Widths that come in any order, equal ones, ones a margin apart, and zeros (texts known to
    // fit): the widening ones alone must leave every column as wide, from any width it had.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<ColumnWidths> widths(1 + random() % 60);
        const int spread = round % 3 == 0 ? 12 : 400;
        for (ColumnWidths& w : widths) {
            w.Title = random() % 4 == 0 ? 0 : static_cast<int>(random() % spread);
            w.Duration = static_cast<int>(random() % 3) + 40;
            w.Path = round % 2 == 0 ? static_cast<int>(random() % spread) : round * 3;
        }
        const std::vector<ColumnWidths> widening =
            WideningWidths(widths.data(), widths.data() + widths.size());
        ASSERT_FALSE(widening.empty());
        ASSERT_LE(widening.size(), widths.size());
        for (const int start : {0, 1, 7, 41, 42, 100, 250, 399, 1000}) {
            for (int ColumnWidths::*field :
                 {&ColumnWidths::Title, &ColumnWidths::Duration, &ColumnWidths::Path}) {
                ASSERT_EQ(Widened(start, widening, field), Widened(start, widths, field))
                    << "round " << round << " from " << start;
            }
        }
    }
    // Which are kept: each wider in some column than all before it, in their order.
    const std::vector<ColumnWidths> widths = {{5, 1, 5}, {3, 1, 9}, {5, 1, 9}, {9, 0, 2}, {9, 2, 9}};
    const std::vector<ColumnWidths> kept = {{5, 1, 5}, {3, 1, 9}, {9, 0, 2}, {9, 2, 9}};
    EXPECT_EQ(WideningWidths(widths.data(), widths.data() + widths.size()), kept);
    EXPECT_TRUE(WideningWidths(widths.data(), widths.data()).empty());
}

TEST_F(PlaylistLoaderTest, HandsOverEveryEntryInOrderThenTheOutcome)
{
    // However the window takes them: a few entries at a time, the pieces as handed over, or the
    // two in turn (a piece begun by the first is handed over by the second from where it ends).
    enum class Way { Entries, Parts, InTurn };
    for (const Way way : {Way::Entries, Way::Parts, Way::InTurn}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto loader = MakeLoader();
        loader->Start();
        std::vector<PlaylistEntry> all;
        size_t widthCount = 0;
        std::optional<LoadOutcome> outcome;
        int turn = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (way == Way::Entries || (way == Way::InTurn && turn++ % 2 == 0)) {
                    std::vector<ColumnWidths> widths;
                    outcome = loader->Take(all, 1000, &widths);
                    widthCount += widths.size();
                    return outcome.has_value();
                }
                std::vector<std::vector<PlaylistEntry>> parts;
                std::vector<PartFigures> figures;
                outcome = loader->TakeParts(parts, figures);
                EXPECT_EQ(figures.size(), parts.size());
                for (size_t i = 0; i < parts.size(); ++i) {
                    EXPECT_FALSE(parts[i].empty());
                    // The figures are those of the piece as taken, a piece begun by Take too.
                    if (i < figures.size()) {
                        EXPECT_EQ(figures[i].Tally,
                                  TallyEntries(parts[i].data(), parts[i].data() + parts[i].size()));
                        EXPECT_EQ(figures[i].Tally.All.Count, parts[i].size());
                        EXPECT_FALSE(figures[i].Widening.empty());
                        EXPECT_LE(figures[i].Widening.size(), parts[i].size());
                    }
                    widthCount += parts[i].size();
                    all.insert(all.end(), std::make_move_iterator(parts[i].begin()),
                               std::make_move_iterator(parts[i].end()));
                }
                return outcome.has_value();
            },
            60000));
        EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
        ASSERT_EQ(all.size(), static_cast<size_t>(kEntries));
        EXPECT_EQ(widthCount, all.size());
        for (int i = 0; i < kEntries; ++i) {
            if (all[static_cast<size_t>(i)].Seconds != i) {
                ADD_FAILURE() << "entry " << i << " holds " << all[static_cast<size_t>(i)].Seconds;
                break;
            }
        }
        for (int i = 0; i < kEntries; i += 997)
            EXPECT_EQ(all[static_cast<size_t>(i)].Path, "/n/" + std::to_string(i));
        // Nothing after the end.
        std::vector<PlaylistEntry> more;
        EXPECT_TRUE(loader->Take(more, 10).has_value());
        EXPECT_TRUE(more.empty());
        std::vector<std::vector<PlaylistEntry>> parts;
        std::vector<PartFigures> figures;
        EXPECT_TRUE(loader->TakeParts(parts, figures).has_value());
        EXPECT_TRUE(parts.empty());
    }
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


qint64 MillisecondsOf(const std::function<void()>& action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    return clock.elapsed();
}

// A probe that waits in the system for a while before it answers, as a cold disk or a share does,
// and counts how many of its calls are under way at once.
class WaitingProbe : public FileProbe {
public:
    explicit WaitingProbe(std::chrono::microseconds wait) : m_wait(wait) {}

    int64_t FileSize(const std::string& path) const override
    {
        const int now = ++m_inFlight;
        int most = m_mostInFlight.load();
        while (now > most && !m_mostInFlight.compare_exchange_weak(most, now)) {
        }
        if (m_wait.count() > 0)
            std::this_thread::sleep_for(m_wait);
        --m_inFlight;
        return static_cast<int64_t>(path.size());
    }
    int MostInFlight() const { return m_mostInFlight.load(); }

private:
    const std::chrono::microseconds m_wait;
    mutable std::atomic<int> m_inFlight{0};
    mutable std::atomic<int> m_mostInFlight{0};
};

// Probes that wait in the system are overlapped by more threads than the processors would keep
// busy, up to a bound; probes that return at once keep to the first few. Either way every entry
// arrives in order with its size and the widths of its texts, measured by whichever thread.
TEST(ProbePoolTest, ThreadsFollowWhetherProbesWait)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kCount = 3000;
    std::string bytes = "#EXTM3U\n";
    for (int i = 0; i < kCount; ++i)
        bytes += "#EXTINF:" + std::to_string(i) + ",Song " + std::to_string(i) +
                 "\n/music/album " + std::to_string(i / 12) + "/" + std::to_string(i) + ".mp3\n";
    const QString list = dir.filePath(QStringLiteral("list.m3u"));
    ASSERT_TRUE(test::WriteBytes(list, bytes));
    const auto table = std::make_shared<AdvanceTable>(ListFont(WindowFont()));
    TextWidths measure(table);

    struct Case {
        const char* name;
        std::chrono::microseconds wait;
        bool grows;
    };
    const Case cases[] = {
        {"probes that wait 2 ms", std::chrono::microseconds(2000), true},
        {"probes that return at once", std::chrono::microseconds(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitingProbe probe(c.wait);
        PlaylistLoader loader(QFile::encodeName(list).toStdString(), "/", PathStyle::Posix, probe,
                              table);
        loader.Start();
        std::vector<PlaylistEntry> entries;
        std::vector<ColumnWidths> widths;
        std::optional<LoadOutcome> outcome;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (outcome = loader.Take(entries, 500, &widths)).has_value(); }, 60000));
        EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
        ASSERT_EQ(entries.size(), static_cast<size_t>(kCount));
        ASSERT_EQ(widths.size(), entries.size());
        for (int i = 0; i < kCount; ++i) {
            const PlaylistEntry& e = entries[static_cast<size_t>(i)];
            ASSERT_EQ(e.Seconds, i) << "out of order at " << i;
            ASSERT_FALSE(e.SizePending) << i;
            ASSERT_EQ(e.Size, static_cast<int64_t>(e.Path.size())) << i;
            const ColumnWidths& w = widths[static_cast<size_t>(i)];
            ASSERT_EQ(w.Title, measure.Width(e.Title)) << i;
            ASSERT_EQ(w.Path, measure.Width(e.Path)) << i;
        }
        const auto first = static_cast<int>(FileSystemThreads());
        if (c.grows) {
            EXPECT_GT(probe.MostInFlight(), first);
            EXPECT_GT(loader.MostProbeThreads(), static_cast<size_t>(first));
        } else {
            EXPECT_LE(probe.MostInFlight(), first);
            EXPECT_EQ(loader.MostProbeThreads(), static_cast<size_t>(first));
        }
        EXPECT_LE(probe.MostInFlight(), static_cast<int>(ProbePool::kMaxThreads));
    }
}

// The window is told of new entries only once the hand-over's lock is let go: a window that takes
// at once when told (here, on the telling thread itself) never finds the lock held by the thread
// that told it, and every entry reaches it.
TEST(HandOverTest, TellsOnlyAfterLettingItsLockGo)
{
    std::atomic<size_t> taken{0};
    std::atomic<int> told{0};
    std::atomic<bool> done{false};
    // Left alive should the test fail: a thread may then be stuck in it.
    HandOver* handOver = nullptr;
    handOver = new HandOver([&] {
        ++told;
        std::vector<PlaylistEntry> out;
        handOver->Take(out, 1000000, nullptr, nullptr);
        taken += out.size();
    });
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i)
            handOver->Push(std::vector<PlaylistEntry>(10), std::vector<ColumnWidths>(10));
        handOver->Finish({});
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done) {
        reader.detach();
        FAIL() << "the telling thread is stuck: it told the window while holding the lock";
    }
    reader.join();
    EXPECT_GE(told.load(), 1);
    EXPECT_EQ(taken.load(), 2000u);
    std::vector<PlaylistEntry> rest;
    EXPECT_TRUE(handOver->Take(rest, 10, nullptr, nullptr).has_value());
    EXPECT_TRUE(rest.empty());
    delete handOver;
}

// A playlist of local files f0, f1... of i + 1 bytes each; the entries in `hung` name files whose
// probe hangs ("f<i>-hung").
class StuckProbeTest : public ::testing::Test {
protected:
    static constexpr int kCount = 40;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string NameOf(int i, const std::set<int>& hung) const
    {
        return QFile::encodeName(dir.path()).toStdString() + "/f" + std::to_string(i) +
               (hung.contains(i) ? "-hung" : "");
    }

    std::unique_ptr<PlaylistLoader> Start(const std::set<int>& hung)
    {
        std::string bytes = "#EXTM3U\n";
        for (int i = 0; i < kCount; ++i) {
            const std::string name = NameOf(i, hung);
            EXPECT_TRUE(test::WriteBytes(QFile::decodeName(QByteArray::fromStdString(name)),
                                         std::string(static_cast<size_t>(i) + 1, 'x')));
            bytes += "#EXTINF:" + std::to_string(i) + ",t" + std::to_string(i) + "\n" + name + "\n";
        }
        const QString list = dir.filePath(QStringLiteral("list.m3u"));
        EXPECT_TRUE(test::WriteBytes(list, bytes));
        probe.Hang("-hung");
        auto loader = std::make_unique<PlaylistLoader>(QFile::encodeName(list).toStdString(), "/",
                                                       PathStyle::Posix, probe);
        loader->Start();
        return loader;
    }

    QTemporaryDir dir;
    test::HangingProbe probe;
};

TEST_F(StuckProbeTest, RowsPassAStuckProbeInOrderAndItsSizeFollowsOnRelease)
{
    const std::set<int> cases[] = {
        {},                     // files that answer: every size in place, nothing late
        {0},                    // the first entry
        {17},                   // one in the middle
        {kCount - 1},           // the last one
        {8, 9, 10},             // neighbours, held by one probe thread
        {0, 8, 16, 24, 32, 39}, // more than the few probe threads there are at first
    };
    for (const std::set<int>& hung : cases) {
        SCOPED_TRACE(testing::Message()
                     << hung.size() << " hung, first " << (hung.empty() ? -1 : *hung.begin()));
        auto loader = Start(hung);
        std::vector<PlaylistEntry> entries;
        std::vector<LateSize> late;
        std::optional<LoadOutcome> outcome;
        // Every entry comes although some probes never return meanwhile.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                outcome = loader->Take(entries, 7, nullptr, &late);
                return entries.size() == kCount || outcome;
            },
            20000));
        ASSERT_EQ(entries.size(), static_cast<size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            const PlaylistEntry& e = entries[static_cast<size_t>(i)];
            ASSERT_EQ(e.Seconds, i) << "out of order at " << i;
            EXPECT_EQ(e.SizePending, hung.contains(i)) << i;
            EXPECT_FALSE(e.SizePending && e.HasSize()) << i;
            // A pending entry holds its place in the file; the others their size.
            EXPECT_EQ(e.Size, hung.contains(i) ? i : i + 1) << i;
        }
        if (hung.empty()) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return (outcome = loader->Take(entries, 7)).has_value(); }));
        } else {
            // The read goes on while a probe is out.
            QTest::qWait(100);
            EXPECT_FALSE((outcome = loader->Take(entries, 7, nullptr, &late)).has_value());
            EXPECT_TRUE(late.empty());
            EXPECT_FALSE(loader->Finished());
            probe.Release("-hung");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return (outcome = loader->Take(entries, 7, nullptr, &late)).has_value(); },
                20000));
        }
        EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
        EXPECT_EQ(entries.size(), static_cast<size_t>(kCount));
        std::map<int64_t, int64_t> sizes;
        for (const LateSize& l : late)
            EXPECT_TRUE(sizes.emplace(l.Ticket, l.Size).second) << "twice: " << l.Ticket;
        std::map<int64_t, int64_t> expected;
        for (const int i : hung)
            expected.emplace(i, i + 1);
        EXPECT_EQ(sizes, expected);
    }
}

TEST_F(StuckProbeTest, PiecesHandedOverAroundAStuckProbeHaveNoRoomToSpare)
{
    // The entries around a stuck probe go over in pieces made as they become ready; the list
    // keeps each piece as it is, so none may hold room beyond its entries.
    auto loader = Start({0, 17});
    std::vector<std::vector<PlaylistEntry>> parts;
    std::vector<PartFigures> figures;
    size_t taken = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const size_t before = parts.size();
            loader->TakeParts(parts, figures);
            for (size_t i = before; i < parts.size(); ++i)
                taken += parts[i].size();
            return taken == static_cast<size_t>(kCount);
        },
        20000));
    ASSERT_GE(parts.size(), 2u); // held up at the start, then past the second stuck probe
    int next = 0;
    for (const std::vector<PlaylistEntry>& part : parts) {
        EXPECT_EQ(part.capacity(), part.size()) << "the piece from entry " << next;
        for (const PlaylistEntry& e : part)
            EXPECT_EQ(e.Seconds, next++);
    }
    probe.ReleaseAll();
}

TEST_F(StuckProbeTest, DestroyingTheLoaderWithAProbeStuckReturnsAtOnce)
{
    auto loader = Start({3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Held() == 1; }, 10000));
    QSignalSpy ready(loader.get(), &PlaylistLoader::DataReady);
    // Waiting for the stuck thread would last until the watchdog lets it go.
    const test::Watchdog watchdog(probe, std::chrono::seconds(10));
    EXPECT_LT(MillisecondsOf([&] { loader.reset(); }), 2000);
    EXPECT_EQ(probe.Held(), 1); // still stuck: nobody waited for it
    probe.ReleaseAll();
    // The thread that returns finds the read stopped and ends without a word.
    QTest::qWait(100);
    EXPECT_LE(ready.count(), 1);
}

TEST_F(StuckProbeTest, DestroyingTheLoaderOfAPipeNobodyWritesToReturnsAtOnce)
{
    const std::string fifo =
        QFile::encodeName(dir.filePath(QStringLiteral("pipe.m3u"))).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto loader = std::make_unique<PlaylistLoader>(fifo, "/", PathStyle::Posix, probe);
    loader->Start();
    QTest::qWait(100);
    EXPECT_FALSE(loader->Finished());
    EXPECT_LT(MillisecondsOf([&] { loader.reset(); }), 2000);
    // Lets the reader held in open() go: a writer comes and goes, and the reader finds no header.
    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
        10000));
    ::close(writer);
}

} // namespace
