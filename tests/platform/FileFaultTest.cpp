// The file operations and the save against faults: a real file system that fills up, and a
// failure injected at every system call the engine makes, answered every way the user can.
// Whatever happens, every source file is intact in its place or complete at the target (never
// neither, never a partial file), and a failed save leaves the old playlist byte for byte.

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/M3uWriter.h"
#include "platform/FileOperationEngine.h"
#include "platform/FileWriter.h"
#include "tests/support/FaultyWriter.h"
#include "tests/support/Folders.h"

namespace oribel {
namespace {

// ---- Files by their byte paths ----------------------------------------------------------------

// Removes every file of a folder.
void RemoveAll(const std::string& dir)
{
    for (const auto& [name, bytes] : test::FolderListing(dir))
        ::unlink((dir + "/" + name).c_str());
}

int OpenDescriptors()
{
    int count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (::readdir(d) != nullptr)
        ++count;
    ::closedir(d);
    return count;
}

// Distinct contents for every seed.
std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// A tmpfs of `size` mounted on `point` for the lifetime of the object, where the system allows.
class SmallFileSystem {
public:
    SmallFileSystem(std::string point, const char* size) : m_point(std::move(point))
    {
        const std::string options = std::string("size=") + size;
        ::mkdir(m_point.c_str(), 0755);
        m_mounted = ::mount("tmpfs", m_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return m_mounted; }
    std::string Why() const { return std::strerror(m_error); }

private:
    std::string m_point;
    bool m_mounted = false;
    int m_error = 0;
};

// ---- The user ---------------------------------------------------------------------------------

// Answers every failure the same way. Retry gives up (skips) after a few tries on one file, so
// a fault that stays cannot loop forever; `beforeRetry` may clear the fault first.
class AnsweringUi : public FileOperationUi {
public:
    explicit AnsweringUi(FailureAnswer answer) : m_answer(answer) {}

    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        failures.push_back(failure);
        FailureAnswer answer = m_answer;
        if (answer == FailureAnswer::Retry && ++m_tries[failure.source] > kMaxTries)
            answer = FailureAnswer::Skip;
        if (answer == FailureAnswer::Retry && beforeRetry)
            beforeRetry(failure);
        if (failure.wholeFolder)
            folderAnswer = answer;
        else
            lastAnswer[failure.source] = answer;
        return answer;
    }
    void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
    bool IsCancelled() const override { return false; }

    static constexpr int kMaxTries = 5;
    std::vector<FileFailure> failures;
    std::map<std::string, FailureAnswer> lastAnswer; // the last answer given for each file
    std::optional<FailureAnswer> folderAnswer;       // the last given about the target's flush
    std::function<void(const FileFailure&)> beforeRetry;

private:
    FailureAnswer m_answer;
    std::map<std::string, int> m_tries;
};

const char* AnswerName(FailureAnswer a)
{
    switch (a) {
    case FailureAnswer::Retry:
        return "retry";
    case FailureAnswer::Skip:
        return "skip";
    case FailureAnswer::SkipAll:
        return "skip all";
    case FailureAnswer::Cancel:
        return "cancel";
    }
    return "?";
}

// ---- Checking the outcome ---------------------------------------------------------------------

enum class Op { Copy, Move, MoveAcross, Delete };

const char* OpName(Op op)
{
    switch (op) {
    case Op::Copy:
        return "copy";
    case Op::Move:
        return "move";
    case Op::MoveAcross:
        return "move across file systems";
    case Op::Delete:
        return "delete";
    }
    return "?";
}

FileOperationKind KindOf(Op op)
{
    switch (op) {
    case Op::Copy:
        return FileOperationKind::Copy;
    case Op::Move:
    case Op::MoveAcross:
        return FileOperationKind::Move;
    case Op::Delete:
        return FileOperationKind::Delete;
    }
    return FileOperationKind::Copy;
}

struct Source {
    std::string path;
    std::string bytes;
};

// Where each source ended up after one operation.
struct Fate {
    bool atSource = false; // in its place, unchanged
    int copies = 0;        // complete copies in the target folder
};

// Checks what no fault may ever cause: a file changed in place, a target file that is not a
// complete copy of a source, a source gone without a complete copy (lost). Returns the fate of
// every source, in order; adds the files lost to `lost`.
std::vector<Fate> CheckNothingDamaged(const std::vector<Source>& sources, const std::string& target,
                                      Op op, int& lost)
{
    std::vector<Fate> fates(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        bool exists = false;
        const std::string now = test::ReadFileBytes(sources[i].path, &exists);
        if (exists) {
            EXPECT_EQ(now.size(), sources[i].bytes.size()) << sources[i].path << " changed";
            EXPECT_TRUE(now == sources[i].bytes) << sources[i].path << " changed";
        }
        fates[i].atSource = exists && now == sources[i].bytes;
    }
    if (op != Op::Delete) {
        for (const auto& [name, bytes] : test::FolderListing(target)) {
            bool matched = false;
            for (size_t i = 0; i < sources.size(); ++i) {
                if (bytes == sources[i].bytes) {
                    ++fates[i].copies;
                    matched = true;
                    break;
                }
            }
            EXPECT_TRUE(matched) << "partial or foreign file at the target: " << name << " ("
                                 << bytes.size() << " bytes)";
        }
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        if (op != Op::Delete && !fates[i].atSource && fates[i].copies == 0) {
            ++lost;
            ADD_FAILURE() << "lost: " << sources[i].path;
        }
    }
    return fates;
}

// Whether the operation did its work on one file.
bool Done(Op op, const Fate& fate)
{
    switch (op) {
    case Op::Copy:
        return fate.copies > 0;
    case Op::Move:
    case Op::MoveAcross:
        return !fate.atSource && fate.copies > 0;
    case Op::Delete:
        return !fate.atSource;
    }
    return false;
}

// What the answers promise: a skipped file stays as it was, everything after a cancel stays as
// it was, a file retried until it worked is done, and so is every file that never failed. After
// "skip all" later failures are not asked about: those files are either done or as they were.
// A flush of the target that failed for good fails the operation and leaves every file as it is.
void CheckAnswersKept(Op op, const std::vector<Source>& sources, const std::vector<Fate>& fates,
                      const AnsweringUi& ui, bool result)
{
    bool cancelled = false;
    bool skippingAll = false;
    bool allDone = true;
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].path);
        const auto answer = ui.lastAnswer.find(sources[i].path);
        bool expectDone = !cancelled;
        if (answer != ui.lastAnswer.end() && answer->second != FailureAnswer::Retry) {
            expectDone = false;
            cancelled = cancelled || answer->second == FailureAnswer::Cancel;
            skippingAll = skippingAll || answer->second == FailureAnswer::SkipAll;
        }
        allDone = allDone && expectDone;
        const bool notDone = fates[i].atSource && (op == Op::Delete || fates[i].copies == 0);
        if (skippingAll && answer == ui.lastAnswer.end() && !cancelled) {
            EXPECT_TRUE(Done(op, fates[i]) || notDone) << "half done";
        } else if (expectDone) {
            EXPECT_TRUE(Done(op, fates[i])) << "not done";
        } else {
            EXPECT_TRUE(notDone) << "touched, though skipped or cancelled";
        }
        if (op == Op::Copy) {
            EXPECT_TRUE(fates[i].atSource) << "a copy never touches its source";
        }
    }
    const bool flushFailed = ui.folderAnswer && *ui.folderAnswer != FailureAnswer::Retry;
    EXPECT_EQ(result, allDone && !skippingAll && !flushFailed);
}

// ---- Injected faults ---------------------------------------------------------------------------

enum class Point { Open, Read, CopyRange, Write, Fsync, Close, Rename, Unlink, Count };

const char* PointName(Point p)
{
    static const char* const names[] = {"open",  "read",  "copy_file_range", "write",
                                        "fsync", "close", "rename",          "unlink"};
    return names[static_cast<int>(p)];
}

// The real calls, except that calls number `first` to `first + span - 1` at `point` fail with
// `error`. A failing close still closes, as Linux does. Renames may be made to fail with EXDEV,
// as between file systems, and copy_file_range to be missing, so that reads and writes happen.
class FaultPlan : public FileSystemCalls {
public:
    FaultPlan(Point point, int first, int span, int error)
        : m_point(point), m_first(first), m_span(span), m_error(error)
    {
    }

    bool crossDevice = false;
    bool copyRange = false;
    bool unnamed = true; // false: the target makes no unnamed files, copies get hidden names
    mutable int injected = 0;

    int Open(const std::string& path, int flags, mode_t mode) const override
    {
        return Hit(Point::Open) ? Failing() : FileSystemCalls::Open(path, flags, mode);
    }
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (!unnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return Hit(Point::Open) ? Failing() : FileSystemCalls::OpenUnnamed(folder, mode);
    }
    // Naming a finished copy counts with the renames.
    int LinkUnnamed(int fd, const std::string& path) const override
    {
        return Hit(Point::Rename) ? Failing() : FileSystemCalls::LinkUnnamed(fd, path);
    }
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        if (!copyRange) {
            errno = ENOSYS;
            return -1;
        }
        return Hit(Point::CopyRange) ? Failing() : FileSystemCalls::CopyFileRange(in, out, length);
    }
    ssize_t Read(int fd, void* buffer, size_t length) const override
    {
        return Hit(Point::Read) ? Failing() : FileSystemCalls::Read(fd, buffer, length);
    }
    ssize_t Write(int fd, const void* buffer, size_t length) const override
    {
        return Hit(Point::Write) ? Failing() : FileSystemCalls::Write(fd, buffer, length);
    }
    int Fsync(int fd) const override
    {
        return Hit(Point::Fsync) ? Failing() : FileSystemCalls::Fsync(fd);
    }
    // The flush that ends a copy counts with the syncs.
    int Syncfs(int fd) const override
    {
        return Hit(Point::Fsync) ? Failing() : FileSystemCalls::Syncfs(fd);
    }
    int Close(int fd) const override
    {
        const int closed = FileSystemCalls::Close(fd);
        return Hit(Point::Close) ? Failing() : closed;
    }
    int RenameNoReplace(const std::string& from, const std::string& to) const override
    {
        if (Hit(Point::Rename))
            return Failing();
        // Only the sources are on another file system: renames within a folder stay on one.
        if (crossDevice && from.substr(0, from.rfind('/')) != to.substr(0, to.rfind('/'))) {
            errno = EXDEV;
            return -1;
        }
        return FileSystemCalls::RenameNoReplace(from, to);
    }
    int Unlink(const std::string& path) const override
    {
        return Hit(Point::Unlink) ? Failing() : FileSystemCalls::Unlink(path);
    }

private:
    bool Hit(Point p) const
    {
        const int n = ++m_calls[static_cast<size_t>(p)];
        if (p != m_point || n < m_first || n >= m_first + m_span)
            return false;
        ++injected;
        return true;
    }
    int Failing() const
    {
        errno = m_error;
        return -1;
    }

    Point m_point;
    int m_first;
    int m_span;
    int m_error;
    mutable std::array<int, static_cast<size_t>(Point::Count)> m_calls{};
};

int ErrorFor(Point p)
{
    switch (p) {
    case Point::Open:
    case Point::Rename:
        return EACCES;
    case Point::Write:
        return ENOSPC;
    case Point::Unlink:
        return EBUSY;
    default:
        return EIO;
    }
}

class FilesUnderFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = QFile::encodeName(temp.path()).toStdString();
    }

    // Fresh source files in `src` (created if needed): sizes chosen so that reads take several
    // buffers, files are empty, and copies end in the middle of a buffer.
    std::vector<Source> MakeSources(const std::string& src, const std::vector<size_t>& sizes)
    {
        ::mkdir(src.c_str(), 0755);
        RemoveAll(src);
        std::vector<Source> sources;
        for (size_t i = 0; i < sizes.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/song%02zu.mp3", i + 1);
            // The contents are made once per size and seed: the table makes hundreds of sets.
            std::string& bytes = m_contents[{sizes[i], i + 1}];
            if (bytes.size() != sizes[i])
                bytes = Pattern(sizes[i], static_cast<unsigned>(i + 1));
            Source s{src + name, bytes};
            EXPECT_TRUE(test::WriteFileBytes(s.path, s.bytes)) << s.path;
            sources.push_back(std::move(s));
        }
        return sources;
    }

    static std::vector<std::string> Paths(const std::vector<Source>& sources)
    {
        std::vector<std::string> paths;
        for (const Source& s : sources)
            paths.push_back(s.path);
        return paths;
    }

    void Report(const char* what, int scenarios, int faults, int lost)
    {
        std::printf("%s: %d scenarios, %d faults injected, %d files lost\n", what, scenarios,
                    faults, lost);
        RecordProperty("scenarios", scenarios);
        RecordProperty("faults_injected", faults);
        RecordProperty("files_lost", lost);
    }

    QTemporaryDir temp;
    std::string root;

private:
    std::map<std::pair<size_t, size_t>, std::string> m_contents;
};

TEST_F(FilesUnderFault, AFailureAtEveryCallAnsweredEveryWay)
{
    const std::string src = root + "/src";
    const std::string dst = root + "/dst";
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    // The engine copies through a 1 MiB buffer: the large file takes two reads and two writes.
    const std::vector<size_t> sizes = {3000, 0, (size_t{1} << 20) + 4321, 17, 65536};

    int scenarios = 0;
    int faults = 0;
    int lost = 0;
    std::set<std::pair<Op, Point>> reached; // faults that reached the user
    // Copies are written unnamed, and again under hidden names where that is not possible.
    const std::pair<Op, bool> runs[] = {{Op::Copy, true},       {Op::Move, true},
                                        {Op::MoveAcross, true}, {Op::Delete, true},
                                        {Op::Copy, false},      {Op::MoveAcross, false}};
    for (const auto& [op, unnamed] : runs) {
        for (int p = 0; p < static_cast<int>(Point::Count); ++p) {
            const auto point = static_cast<Point>(p);
            for (const int first : {1, 2, 5}) {
                for (const int span : {1, 3}) {
                    for (const FailureAnswer answer :
                         {FailureAnswer::Skip, FailureAnswer::Cancel, FailureAnswer::Retry}) {
                        SCOPED_TRACE(::testing::Message()
                                     << OpName(op) << (unnamed ? "" : " (hidden names)") << ", "
                                     << PointName(point) << " call " << first << " failing " << span
                                     << " time(s), answer " << AnswerName(answer));
                        const std::vector<Source> sources = MakeSources(src, sizes);
                        RemoveAll(dst);
                        FaultPlan calls(point, first, span, ErrorFor(point));
                        calls.crossDevice = op == Op::MoveAcross;
                        calls.copyRange = point == Point::CopyRange;
                        calls.unnamed = unnamed;
                        AnsweringUi ui(answer);
                        const int fdsBefore = OpenDescriptors();

                        const bool result =
                            RunFileOperation(KindOf(op), Paths(sources), dst, ui, calls);

                        EXPECT_EQ(OpenDescriptors(), fdsBefore) << "descriptor leaked";
                        ++scenarios;
                        faults += calls.injected;
                        if (!ui.failures.empty())
                            reached.insert({op, point});
                        EXPECT_LE(static_cast<int>(ui.failures.size()), calls.injected)
                            << "a failure nobody injected";
                        const std::vector<Fate> fates = CheckNothingDamaged(sources, dst, op, lost);
                        // Removing a copy of a file whose source stays can itself be made to
                        // fail: then a complete second copy may stay behind.
                        const bool doubleFault = point == Point::Unlink && span > 1;
                        if (!doubleFault)
                            CheckAnswersKept(op, sources, fates, ui, result);
                        for (const Fate& f : fates)
                            EXPECT_LE(f.copies, doubleFault ? 2 : 1);
                    }
                }
            }
        }
    }
    // Every call an operation makes was made to fail, and the user heard of it. (A copy syncs
    // only the target's file system at its end, and renames nothing; a rename within one file
    // system opens nothing; a failing close of a source that was read whole changes nothing and
    // is not asked about.)
    using P = Point;
    const std::set<std::pair<Op, Point>> aimed = {
        {Op::Copy, P::Open},         {Op::Copy, P::Read},
        {Op::Copy, P::CopyRange},    {Op::Copy, P::Write},
        {Op::Copy, P::Close},        {Op::Copy, P::Fsync},
        {Op::Move, P::Rename},       {Op::MoveAcross, P::Open},
        {Op::MoveAcross, P::Read},   {Op::MoveAcross, P::CopyRange},
        {Op::MoveAcross, P::Write},  {Op::MoveAcross, P::Fsync},
        {Op::MoveAcross, P::Close},  {Op::MoveAcross, P::Rename},
        {Op::MoveAcross, P::Unlink}, {Op::Delete, P::Unlink},
    };
    for (const auto& [op, point] : aimed)
        EXPECT_TRUE(reached.count({op, point}) > 0) << OpName(op) << ": " << PointName(point);
    EXPECT_EQ(lost, 0);
    Report("injected faults", scenarios, faults, lost);
}

TEST_F(FilesUnderFault, CopyAndMoveIntoAFileSystemThatFillsUp)
{
    const std::string src = root + "/src";
    const std::string small = root + "/small";
    const SmallFileSystem fs(small, "1m");
    if (!fs.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.Why()
                     << "); the injected faults cover a full disk";
    // About 1.6 MiB in files of uneven sizes: the 1 MiB file system fills in the middle of a
    // file, and smaller files after it may still fit.
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 16; ++i)
        sizes.push_back(40000 + (i * 37337) % 110000);

    struct Case {
        Op op;
        FailureAnswer answer;
        bool freeOnRetry; // the user makes room before answering Retry
    };
    const Case cases[] = {
        {Op::Copy, FailureAnswer::Skip, false},
        {Op::Copy, FailureAnswer::SkipAll, false},
        {Op::Copy, FailureAnswer::Cancel, false},
        {Op::Copy, FailureAnswer::Retry, true},
        {Op::MoveAcross, FailureAnswer::Skip, false},
        {Op::MoveAcross, FailureAnswer::SkipAll, false},
        {Op::MoveAcross, FailureAnswer::Cancel, false},
        {Op::MoveAcross, FailureAnswer::Retry, true},
    };
    const std::string ballast = small + "/.ballast";
    int faults = 0;
    int lost = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << OpName(c.op) << ", answer " << AnswerName(c.answer));
        const std::vector<Source> sources = MakeSources(src, sizes);
        RemoveAll(small);
        ASSERT_TRUE(test::FolderListing(small).empty());
        // Room for only part of the files, and with the ballast gone for all of them.
        const std::string ballastBytes(c.freeOnRetry ? 700000 : 0, 'b');
        if (c.freeOnRetry) {
            ASSERT_TRUE(test::WriteFileBytes(ballast, ballastBytes));
        }
        AnsweringUi ui(c.answer);
        ui.beforeRetry = [&](const FileFailure&) { ::unlink(ballast.c_str()); };
        const int fdsBefore = OpenDescriptors();

        // The sources are on another file system: a move copies, checks, then removes.
        const bool result = RunFileOperation(KindOf(c.op), Paths(sources), small, ui);

        EXPECT_EQ(OpenDescriptors(), fdsBefore) << "descriptor leaked";
        ASSERT_FALSE(ui.failures.empty()) << "the file system never filled up";
        for (const FileFailure& f : ui.failures)
            EXPECT_EQ(f.error, ENOSPC) << f.source << ": " << f.reason;
        faults += static_cast<int>(ui.failures.size());
        ::unlink(ballast.c_str());
        const std::vector<Fate> fates = CheckNothingDamaged(sources, small, c.op, lost);
        CheckAnswersKept(c.op, sources, fates, ui, result);
        if (c.answer == FailureAnswer::SkipAll) {
            EXPECT_EQ(ui.failures.size(), 1u) << "skip all asks once";
        }
        for (const Fate& f : fates)
            EXPECT_LE(f.copies, 1);
    }
    EXPECT_EQ(lost, 0);
    Report("full file system", static_cast<int>(std::size(cases)), faults, lost);
}

// ---- Saving -------------------------------------------------------------------------------------

std::vector<PlaylistEntry> ManyEntries(size_t count, unsigned seed)
{
    std::vector<PlaylistEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        entries[i].Title = "Title " + std::to_string(seed) + "-" + std::to_string(i);
        entries[i].Seconds = static_cast<int32_t>(i % 600);
        entries[i].Path =
            "/music/album " + std::to_string(i / 12) + "/track" + std::to_string(i) + ".mp3";
    }
    return entries;
}

FileWriter::Outcome Save(const FileWriter& writer, const std::string& name,
                         const std::vector<PlaylistEntry>& entries)
{
    return writer.WriteFile(
        name, [&entries](const ByteSink& sink) { return WritePlaylist(entries, sink); });
}

TEST_F(FilesUnderFault, AFailedSaveLeavesTheOldPlaylistByteForByte)
{
    using Kind = FileWriter::Outcome::Kind;
    const std::string name = root + "/list.m3u";
    const std::string old = PlaylistBytes(ManyEntries(500, 1));
    // Over two of the writer's pieces, so that failures also fall between them.
    const std::vector<PlaylistEntry> entries = ManyEntries(40000, 2);
    const std::string fresh = PlaylistBytes(entries);
    ASSERT_GT(fresh.size(), size_t{2} << 20);

    struct Case {
        const char* name;
        std::function<void(test::FaultyWriter&)> arm;
        int error;
    };
    std::vector<Case> cases = {
        {"cannot create", [](test::FaultyWriter& w) { w.openError = EACCES; }, EACCES},
        {"cannot create, no room", [](test::FaultyWriter& w) { w.openError = ENOSPC; }, ENOSPC},
        {"flush fails", [](test::FaultyWriter& w) { w.syncError = EIO; }, EIO},
        {"flush finds no room", [](test::FaultyWriter& w) { w.syncError = ENOSPC; }, ENOSPC},
        {"replace fails", [](test::FaultyWriter& w) { w.replaceError = EIO; }, EIO},
    };
    // The disk fills after every interesting number of bytes: none, one, around the writer's
    // pieces, one byte short of the whole file.
    const size_t piece = size_t{1} << 20;
    for (const size_t after : {size_t{0}, size_t{1}, size_t{4095}, piece - 1, piece, piece + 1,
                               2 * piece + 17, fresh.size() - 1}) {
        cases.push_back(
            {"disk full", [after](test::FaultyWriter& w) { w.writeFailsAfter = after; }, ENOSPC});
    }

    int faults = 0;
    int lost = 0;
    // The new file unnamed until it is complete, and where that cannot be, hidden from the start.
    for (size_t i = 0; i < 2 * cases.size(); ++i) {
        const Case& c = cases[i % cases.size()];
        const bool unnamed = i < cases.size();
        SCOPED_TRACE(::testing::Message()
                     << c.name << (unnamed ? "" : ", hidden name") << " (case " << i << ")");
        ASSERT_TRUE(test::WriteFileBytes(name, old));
        test::FaultyWriter writer;
        writer.unnamed = unnamed;
        c.arm(writer);
        const int fdsBefore = OpenDescriptors();
        const FileWriter::Outcome outcome = Save(writer, name, entries);
        EXPECT_EQ(OpenDescriptors(), fdsBefore) << "descriptor leaked";
        ++faults;
        EXPECT_NE(outcome.kind, Kind::Written);
        EXPECT_EQ(outcome.error, c.error);
        const std::string now = test::ReadFileBytes(name);
        if (now != old) {
            ++lost;
            ADD_FAILURE() << "the old playlist changed: " << now.size() << " bytes";
        }
        EXPECT_EQ(test::FolderListing(root).size(), 1u) << "a temporary file stayed";
    }
    // And without a fault the same save goes through.
    EXPECT_EQ(Save(SystemFileWriter(), name, entries).kind, Kind::Written);
    EXPECT_TRUE(test::ReadFileBytes(name) == fresh);
    EXPECT_EQ(lost, 0);
    Report("save faults", static_cast<int>(2 * cases.size()), faults, lost);
}

TEST_F(FilesUnderFault, SavingIntoAFileSystemThatFillsUp)
{
    using Kind = FileWriter::Outcome::Kind;
    const std::string small = root + "/small";
    const SmallFileSystem fs(small, "512k");
    if (!fs.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.Why()
                     << "); the injected faults cover a full disk";
    const std::string name = small + "/list.m3u";
    const std::string ballast = small + "/ballast";
    const std::string old = PlaylistBytes(ManyEntries(400, 1));
    const std::vector<PlaylistEntry> entries = ManyEntries(4000, 2);
    const std::string fresh = PlaylistBytes(entries);
    ASSERT_GT(old.size() + fresh.size(), size_t{200000});
    ASSERT_LT(old.size() + fresh.size(), size_t{500000});

    // The less room the ballast leaves, the earlier the new file stops: the save either goes
    // through whole or leaves the old file as it was.
    int failed = 0;
    int written = 0;
    int lost = 0;
    for (size_t room = 0; room <= 520000; room += 20000) {
        SCOPED_TRACE(::testing::Message() << "ballast leaves about " << room << " bytes");
        RemoveAll(small);
        ASSERT_TRUE(test::WriteFileBytes(name, old));
        const size_t ballastSize = room >= 480000 ? 0 : 480000 - room;
        if (ballastSize > 0) {
            // The ballast takes what it can: the file system may be full before it is.
            const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const std::string chunk(4096, 'b');
            for (size_t done = 0; done < ballastSize; done += chunk.size())
                if (::write(fd, chunk.data(), chunk.size()) <= 0)
                    break;
            ::close(fd);
        }
        const FileWriter::Outcome outcome = Save(SystemFileWriter(), name, entries);
        const std::string now = test::ReadFileBytes(name);
        if (outcome.kind == Kind::Written) {
            ++written;
            EXPECT_TRUE(now == fresh) << "a save that says it is done must be whole";
        } else {
            ++failed;
            EXPECT_EQ(outcome.kind, Kind::WriteFailed);
            EXPECT_EQ(outcome.error, ENOSPC);
            if (now != old) {
                ++lost;
                ADD_FAILURE() << "the old playlist changed: " << now.size() << " bytes";
            }
        }
        std::set<std::string> names;
        for (const auto& [n, bytes] : test::FolderListing(small))
            names.insert(n);
        names.erase("ballast");
        EXPECT_EQ(names, std::set<std::string>{"list.m3u"}) << "a temporary file stayed";
    }
    EXPECT_GT(failed, 0) << "the file system never filled up";
    EXPECT_GT(written, 0) << "no save fitted";
    EXPECT_EQ(lost, 0);
    Report("full file system, saving", failed + written, failed, lost);
}

} // namespace
} // namespace oribel
