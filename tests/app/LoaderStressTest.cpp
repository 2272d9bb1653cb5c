// Many short reads, one after another and overlapping, with probes that are slow and probes that
// fail, reads taken to the end and reads stopped midway. The checks here catch lost, doubled or
// misplaced entries; run under ThreadSanitizer they also exercise the hand-over of batches between
// the reader and probe threads that wake or end late.

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "app/Forms.h"
#include "reading/PlaylistLoader.h"
#include "platform/FileProbe.h"
#include "tests/support/CallsInFlight.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

// The test playlists: header-only, shorter than the reader's first batch of 1024 records, one
// batch exactly, around the batch edges (the batches that follow are of 2048, 4096 and then 8192
// records), a few batches. In lists with slow probes they come now and then and at the end of
// each batch, where the other probe threads go idle until the next batch; lists without them are
// probed so fast that a probe thread often wakes only after its batch is done.
struct ListShape {
    size_t length;
    bool slowProbes;
};
constexpr ListShape kLists[] = {{0, false},    {1, false},    {6, true},     {700, true},
                                {1023, false}, {1024, true},  {1025, false}, {2049, true},
                                {3071, false}, {3072, true},  {3073, false}, {5200, false},
                                {3100, true},  {7169, true}};

// Whether entry i is the last of a batch of the read.
bool LastOfBatch(size_t i)
{
    size_t end = 0;
    for (size_t size = 1024; end < i + 1; size = std::min<size_t>(2 * size, 8192))
        end += size;
    return end == i + 1;
}

// Entry i of list k names "/m/<k>/<i>", with "-slow" or "-fail" appended for the entries whose
// probe is slow or fails.
bool IsSlow(int k, size_t i)
{
    return kLists[k].slowProbes && (i % 53 == 7 || LastOfBatch(i));
}
bool Fails(size_t i)
{
    return i % 17 == 3;
}
int64_t SizeOf(size_t i)
{
    return Fails(i) ? -1 : static_cast<int64_t>(i * 7 + 1);
}

std::string PathOf(int list, size_t i)
{
    std::string path = "/m/" + std::to_string(list) + "/" + std::to_string(i);
    if (IsSlow(list, i))
        path += "-slow";
    else if (Fails(i))
        path += "-fail";
    return path;
}

// The index an entry's path names, from its last component.
size_t IndexOf(const std::string& path)
{
    const size_t from = path.rfind('/') + 1;
    size_t i = 0;
    std::from_chars(path.data() + from, path.data() + path.size(), i);
    return i;
}

// Answers from the path alone, never touching the file system: a slow probe takes a millisecond
// (a busy network folder), a failing one cannot open its file. Counts the probes of each entry
// with relaxed atomics, which give ThreadSanitizer no ordering the loader does not make itself.
class ScriptedProbe : public FileProbe {
public:
    explicit ScriptedProbe(size_t entries) : m_counts(entries) {}
    // A stopped read's probe threads may still be inside a slow probe.
    ~ScriptedProbe() override { m_calls.WaitForNone(); }

    int64_t FileSize(const std::string& path) const override
    {
        const test::CallsInFlight::Guard call(m_calls);
        const size_t i = IndexOf(path);
        if (path.ends_with("-slow"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i < m_counts.size())
            m_counts[i].fetch_add(1, std::memory_order_relaxed);
        return SizeOf(i);
    }

    int Count(size_t i) const { return m_counts[i].load(std::memory_order_relaxed); }

private:
    test::CallsInFlight m_calls;
    mutable std::vector<std::atomic<int>> m_counts;
};

class LoaderStressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (size_t k = 0; k < std::size(kLists); ++k) {
            std::string bytes = "#EXTM3U\n";
            for (size_t i = 0; i < kLists[k].length; ++i)
                bytes +=
                    "#EXTINF:" + std::to_string(i) + ",t\n" + PathOf(static_cast<int>(k), i) + "\n";
            const QString file = dir.filePath(QStringLiteral("list%1.m3u").arg(k));
            ASSERT_TRUE(test::WriteBytes(file, bytes));
            files.push_back(file);
        }
    }

    // Checks that `entries` are the first entries of list `k`, in order, with their sizes.
    // `entries`: the entries taken so far, or the window's list.
    template <class Entries> static void ExpectPrefixOf(int k, const Entries& entries)
    {
        ASSERT_LE(entries.size(), kLists[k].length);
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].Path, PathOf(k, i)) << "list " << k << ", entry " << i;
            ASSERT_EQ(entries[i].Seconds, static_cast<int>(i));
            ASSERT_EQ(entries[i].Size, SizeOf(i)) << "list " << k << ", entry " << i;
        }
    }

    QTemporaryDir dir;
    std::vector<QString> files;
};

// A probe that is never destroyed, as the system's is not: a stopped read's probe threads are let
// go, and one may be about to call its probe when the read's owner is long gone. Kept reachable.
ScriptedProbe& LastingProbe(size_t entries)
{
    static std::vector<std::unique_ptr<ScriptedProbe>>* const kept =
        new std::vector<std::unique_ptr<ScriptedProbe>>;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    kept->push_back(std::make_unique<ScriptedProbe>(entries));
    return *kept->back();
}

// A loader with the probe it reads through.
struct Read {
    ScriptedProbe* probe = nullptr;
    std::unique_ptr<PlaylistLoader> loader;
};

Read StartRead(const QString& file, size_t entries)
{
    Read read;
    read.probe = &LastingProbe(entries);
    read.loader = std::make_unique<PlaylistLoader>(QFile::encodeName(file).toStdString(), "/",
                                                   PathStyle::Posix, *read.probe);
    read.loader->Start();
    return read;
}

// Takes entries in chunks of `chunk` until the outcome comes or `limit` entries were taken.
std::optional<LoadOutcome> TakeUpTo(PlaylistLoader& loader, std::vector<PlaylistEntry>& out,
                                    size_t chunk, size_t limit)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.size() < limit && std::chrono::steady_clock::now() < deadline) {
        if (auto outcome = loader.Take(out, std::min(chunk, limit - out.size())))
            return outcome;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return std::nullopt;
}

TEST_F(LoaderStressTest, ReadsOneAfterAnotherHandOverEveryEntryOnceInOrder)
{
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", list " << k);
            Read read = StartRead(files[k], kLists[k].length);
            std::vector<PlaylistEntry> entries;
            // Small and large takes, so that the window's pace varies against the probes'.
            const std::optional<LoadOutcome> outcome =
                TakeUpTo(*read.loader, entries, round == 1 ? 7 : 4096, SIZE_MAX);
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
            ASSERT_EQ(entries.size(), kLists[k].length);
            ExpectPrefixOf(static_cast<int>(k), entries);
            read.loader.reset(); // every thread of the read has ended with the outcome
            for (size_t i = 0; i < kLists[k].length; ++i)
                ASSERT_EQ(read.probe->Count(i), 1) << "entry " << i;
        }
    }
}

TEST_F(LoaderStressTest, ReadsStoppedMidwayOverlapTheNextAndEndCleanly)
{
    // As the window does: a stopped read is left to end on its own while the next one starts;
    // some are destroyed while their probe threads are still inside a slow probe.
    std::vector<Read> retired;
    int stoppedEarly = 0;
    for (int round = 0; round < 4; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", list " << k);
            Read read = StartRead(files[k], kLists[k].length);
            std::vector<PlaylistEntry> entries;
            // Stop at once, after a few entries, or past the first batch.
            const size_t stopAfter = (round + k) % 3 == 0 ? 0 : (round + k) % 3 == 1 ? 5 : 1100;
            const std::optional<LoadOutcome> outcome =
                TakeUpTo(*read.loader, entries, 64, stopAfter);
            read.loader->RequestStop();
            if (!outcome)
                ++stoppedEarly;
            else
                EXPECT_EQ(outcome->kind, LoadOutcome::Kind::Completed);
            ExpectPrefixOf(static_cast<int>(k), entries);
            // Nothing is handed over after the stop.
            std::vector<PlaylistEntry> after;
            read.loader->Take(after, SIZE_MAX);
            EXPECT_TRUE(after.empty());
            for (size_t i = 0; i < kLists[k].length; ++i)
                ASSERT_LE(read.probe->Count(i), 1) << "entry " << i;
            if (k % 2 == 0)
                retired.push_back(std::move(read)); // ends later, beside the next reads
            // else destroyed here, leaving its threads to end on their own
        }
        // Release the retired reads that have ended, as the window does; the rest at the end.
        std::erase_if(retired, [](const Read& r) { return r.loader->Finished(); });
    }
    EXPECT_GT(stoppedEarly, 10); // most reads really were stopped midway
    retired.clear();
}

// The window opens one playlist after another without waiting for the reads to end, and is
// closed right after the last one finished, before its event loop turns again: every loader it
// started, retired ones included, is destroyed with it.
TEST_F(LoaderStressTest, WindowOpeningPlaylistsBackToBackEndsEveryRead)
{
    ScriptedProbe& probe = LastingProbe(0);
    Forms forms = CreateForms(probe);
    TMainForm* w = forms.MainForm.get();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    for (int round = 0; round < 2; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
            w->OpenPlaylist(files[k]);
            // Let some rows arrive, sometimes none.
            QTest::qWait(static_cast<int>((round * 3 + k) % 4));
        }
    }
    const int last = static_cast<int>(files.size()) - 1;
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    w->OpenPlaylist(files[static_cast<size_t>(last)]);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(w->Entries().size(), kLists[last].length);
    ExpectPrefixOf(last, w->Entries());

    std::vector<QPointer<PlaylistLoader>> loaders;
    for (PlaylistLoader* loader : w->findChildren<PlaylistLoader*>())
        loaders.emplace_back(loader);
    ASSERT_FALSE(loaders.empty()); // the last read's loader, at least, waits for deletion
    forms.MainForm.reset();
    for (const QPointer<PlaylistLoader>& loader : loaders)
        EXPECT_TRUE(loader.isNull());
}

} // namespace
