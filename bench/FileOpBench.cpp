// File operations without dialogs: the engine against cp and mv on the same files.
//
//   oribel_bench_fileop [--files N] [--size-mb M] [--runs R] [--dir DIR]
//                       [--slow-dir SLOW] [--slow-mb S]
//
// Creates N files of M MB (default 200 of 5 MB) in a new folder under DIR ($TMPDIR or /tmp),
// so every copy stays on one file system. Then R times (default 3), each run starting from a
// synced disk:
//   copy   the engine copies the files into a second folder (the command ends once its copies
//          are on the device); `cp -p` copies them into a third, followed by `sync -f` of it
//   move   the engine moves the files into a fourth folder (renames); `mv` moves them back
// With --slow-dir, the same copy onto a slow device: SLOW is a folder on it (for instance a
// loop device whose writes are throttled to about 20 MB/s; bench/slow-device.sh makes one).
// The first S MB of the files (default 200) are copied there R times by the engine, by `cp -p`
// followed by `sync -f`, and by a copy that flushes each file (fdatasync) before the next, the
// other way to end on the device. For the engine it also tells how long the flush took at the
// end, how long the window's last progress stood before the flush began, and when the bar
// passed half the bytes (as a share of the command's time: about half when it follows the
// device).
// Prints key=value lines (medians, 1 MB = 10^6 bytes), then the same figures as table rows:
// figure | Oribel | reference | ratio | target | ok. Removes everything it made.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileOperationEngine.h"

namespace {

using oribel::FailureAnswer;
using oribel::FileFailure;
using oribel::FileOperationKind;

using Clock = std::chrono::steady_clock;

// Answers nothing and shows nothing; a failure ends the operation and is printed. Notes when the
// last progress came and when the flush began.
class SilentUi : public oribel::FileOperationUi {
public:
    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        std::fprintf(stderr, "failure: %s: %s\n", failure.source.c_str(), failure.reason.c_str());
        return FailureAnswer::Cancel;
    }
    void Progress(size_t, size_t, const std::string&, int64_t done, int64_t total) override
    {
        lastProgress = Clock::now();
        if (half == Clock::time_point{} && total > 0 && 2 * done >= total)
            half = lastProgress;
    }
    void Flushing() override { flushStart = Clock::now(); }
    bool IsCancelled() const override { return false; }

    Clock::time_point lastProgress{};
    Clock::time_point flushStart{};
    Clock::time_point half{}; // when the bar passed half the bytes
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class F> double TimeMs(F&& f)
{
    const auto start = Clock::now();
    f();
    return Ms(Clock::now() - start);
}

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "oribel_bench_fileop: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        Die("failed: " + command);
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        Die("cannot list " + dir);
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void Empty(const std::string& dir)
{
    for (const std::string& name : Names(dir)) {
        std::string path = dir;
        path += '/';
        path += name;
        if (::unlink(path.c_str()) != 0)
            Die("cannot remove " + path);
    }
}

void WriteFile(const std::string& path, size_t size, unsigned seed)
{
    std::vector<char> block(size_t{1} << 20);
    unsigned x = seed * 2654435761u + 1;
    for (char& c : block) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Die("cannot create " + path);
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(block.size(), size - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            Die("cannot write " + path);
        done += n;
    }
    if (::close(fd) != 0)
        Die("cannot close " + path);
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Die("cannot stat " + path);
    return st.st_ino;
}

// Flushes the file system that holds `dir`, as `sync -f` does.
void SyncFs(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        Die("cannot sync " + dir);
    ::close(fd);
}

// The other way to end a copy on the device: each file copied, then flushed (fdatasync) before
// the next one starts.
void CopyEachAndFlush(const std::vector<std::string>& sources, const std::string& dir)
{
    for (const std::string& source : sources) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string path = dir + source.substr(source.rfind('/'));
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            Die("cannot open " + source + " or " + path);
        bool range = true; // copy_file_range, or read and write where it cannot serve
        std::vector<char> buffer;
        for (;;) {
            ssize_t n = -1;
            if (range) {
                n = ::copy_file_range(in, nullptr, out, nullptr, size_t{4} << 20, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) {
                    range = false;
                    buffer.resize(size_t{1} << 20);
                    continue;
                }
            } else {
                n = ::read(in, buffer.data(), buffer.size());
                if (n > 0 && ::write(out, buffer.data(), static_cast<size_t>(n)) != n)
                    n = -1;
            }
            if (n < 0)
                Die("cannot copy " + source);
            if (n == 0)
                break;
        }
        if (::fdatasync(out) != 0 || ::close(out) != 0)
            Die("cannot flush " + path);
        ::close(in);
    }
    SyncFs(dir); // the folder's names too
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Joined(const std::vector<double>& values)
{
    std::string text;
    for (const double v : values) {
        if (!text.empty())
            text += ' ';
        text += Fixed(v, 1);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    long files = 200;
    long sizeMb = 5;
    long runs = 3;
    long slowMb = 200;
    std::string slowBase;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--files" && hasValue)
            files = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--size-mb" && hasValue)
            sizeMb = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--runs" && hasValue)
            runs = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--dir" && hasValue)
            base = argv[++i];
        else if (arg == "--slow-dir" && hasValue)
            slowBase = argv[++i];
        else if (arg == "--slow-mb" && hasValue)
            slowMb = std::strtol(argv[++i], nullptr, 10);
        else
            files = 0;
    }
    if (files < 1 || sizeMb < 1 || runs < 1 || slowMb < 1) {
        std::fprintf(stderr, "usage: oribel_bench_fileop [--files N] [--size-mb M] [--runs R] "
                             "[--dir DIR] [--slow-dir SLOW] [--slow-mb S]\n");
        return 2;
    }

    std::string root = base + "/oribel-fileop.XXXXXX";
    if (::mkdtemp(root.data()) == nullptr)
        Die("cannot create a folder under " + base);
    const std::string src = root + "/src";
    const std::string copies = root + "/copies";
    const std::string reference = root + "/reference";
    const std::string moved = root + "/moved";
    for (const std::string& dir : {src, copies, reference, moved})
        if (::mkdir(dir.c_str(), 0755) != 0)
            Die("cannot create " + dir);

    const size_t fileBytes = static_cast<size_t>(sizeMb) * 1000000;
    std::vector<std::string> sources;
    for (long i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/track%03ld.mp3", i);
        WriteFile(src + name, fileBytes, static_cast<unsigned>(i));
        sources.push_back(src + name);
    }
    const double totalMb = static_cast<double>(fileBytes) * static_cast<double>(files) / 1e6;

    SilentUi ui;
    std::vector<double> copyMs;
    std::vector<double> cpMs;
    std::vector<double> moveMs;
    std::vector<double> mvMs;
    const std::string cp =
        "cp -p -- '" + src + "'/* '" + reference + "'/ && sync -f '" + reference + "'";
    const std::string mv = "mv -- '" + moved + "'/* '" + src + "'/";
    const std::string movedFirst = moved + "/track000.mp3";
    bool ok = true;
    for (long run = 0; run < runs; ++run) {
        Empty(copies);
        Empty(reference);
        ::sync();
        copyMs.push_back(TimeMs([&] {
            ok = oribel::RunFileOperation(FileOperationKind::Copy, sources, copies, ui) && ok;
        }));
        ::sync();
        cpMs.push_back(TimeMs([&] { Run(cp); }));
        ok = ok && Names(copies).size() == sources.size() &&
             Names(reference).size() == sources.size();

        const ino_t before = Inode(sources.front());
        ::sync();
        moveMs.push_back(TimeMs([&] {
            ok = oribel::RunFileOperation(FileOperationKind::Move, sources, moved, ui) && ok;
        }));
        // A move within one file system keeps the file: it must have been a rename.
        ok = ok && Names(src).empty() && Inode(movedFirst) == before;
        mvMs.push_back(TimeMs([&] { Run(mv); }));
        ok = ok && Names(src).size() == sources.size();
    }

    // Onto the slow device: the first files that make up about slowMb MB.
    std::vector<std::string> slowSources;
    for (const std::string& source : sources)
        if (static_cast<long>(slowSources.size()) * sizeMb < slowMb)
            slowSources.push_back(source);
    std::vector<double> slowMs;
    std::vector<double> slowCpMs;
    std::vector<double> slowEachMs;
    std::vector<double> flushMs;
    std::vector<double> standMs;
    std::vector<double> halfPct;
    std::string slowRoot;
    if (!slowBase.empty()) {
        slowRoot = slowBase + "/oribel-fileop-slow.XXXXXX";
        if (::mkdtemp(slowRoot.data()) == nullptr)
            Die("cannot create a folder under " + slowBase);
        const std::string slowCopies = slowRoot + "/copies";
        const std::string slowReference = slowRoot + "/reference";
        const std::string slowEach = slowRoot + "/each";
        for (const std::string& dir : {slowCopies, slowReference, slowEach})
            if (::mkdir(dir.c_str(), 0755) != 0)
                Die("cannot create " + dir);
        std::string slowCp = "cp -p --";
        for (const std::string& source : slowSources)
            slowCp += " '" + source + "'";
        slowCp += " '" + slowReference + "'/ && sync -f '" + slowReference + "'";
        for (long run = 0; run < runs; ++run) {
            for (const std::string& dir : {slowCopies, slowReference, slowEach})
                Empty(dir);
            ::sync();
            SilentUi slowUi;
            const auto start = Clock::now();
            ok = oribel::RunFileOperation(FileOperationKind::Copy, slowSources, slowCopies,
                                          slowUi) &&
                 ok;
            const auto end = Clock::now();
            slowMs.push_back(Ms(end - start));
            flushMs.push_back(Ms(end - slowUi.flushStart));
            standMs.push_back(Ms(slowUi.flushStart - slowUi.lastProgress));
            halfPct.push_back(100 * Ms(slowUi.half - start) / Ms(end - start));
            // Each set goes before the next is made: the device need hold only one.
            ok = ok && Names(slowCopies).size() == slowSources.size();
            Empty(slowCopies);
            ::sync();
            slowCpMs.push_back(TimeMs([&] { Run(slowCp); }));
            ok = ok && Names(slowReference).size() == slowSources.size();
            Empty(slowReference);
            ::sync();
            slowEachMs.push_back(TimeMs([&] { CopyEachAndFlush(slowSources, slowEach); }));
            ok = ok && Names(slowEach).size() == slowSources.size();
        }
        Run("rm -rf -- '" + slowRoot + "'");
    }
    Run("rm -rf -- '" + root + "'");

    const double copyMbs = totalMb / (Median(copyMs) / 1000);
    const double cpMbs = totalMb / (Median(cpMs) / 1000);
    const double copyRatio = copyMbs / cpMbs;
    const double moveRatio = Median(moveMs) / Median(mvMs);
    const char* const copyOk = ok && copyRatio >= 0.9 ? "ok" : "FAIL";
    const char* const moveOk = ok ? "ok" : "FAIL";

    std::printf("files=%ld\nfile_mb=%ld\nruns=%ld\n", files, sizeMb, runs);
    std::printf("copy_mbs=%.0f\ncp_mbs=%.0f\ncopy_ratio=%.2f\n", copyMbs, cpMbs, copyRatio);
    std::printf("move_ms=%.1f\nmv_ms=%.1f\nmove_ratio=%.2f\n", Median(moveMs), Median(mvMs),
                moveRatio);
    std::printf("copy_times_ms=%s\ncp_times_ms=%s\nmove_times_ms=%s\nmv_times_ms=%s\n",
                Joined(copyMs).c_str(), Joined(cpMs).c_str(), Joined(moveMs).c_str(),
                Joined(mvMs).c_str());
    const bool slow = !slowMs.empty();
    const double slowTotalMb =
        static_cast<double>(fileBytes) * static_cast<double>(slowSources.size()) / 1e6;
    const double slowRatio = slow ? Median(slowMs) / Median(slowCpMs) : 0;
    const double eachRatio = slow ? Median(slowEachMs) / Median(slowCpMs) : 0;
    if (slow) {
        std::printf("slow_files=%zu\nslow_mb=%.0f\n", slowSources.size(), slowTotalMb);
        std::printf("slow_copy_ms=%.0f\nslow_cp_sync_ms=%.0f\nslow_each_ms=%.0f\n", Median(slowMs),
                    Median(slowCpMs), Median(slowEachMs));
        std::printf("slow_copy_ratio=%.2f\nslow_each_ratio=%.2f\n", slowRatio, eachRatio);
        std::printf("slow_flush_ms=%.0f\nslow_stand_before_flush_ms=%.1f\nslow_half_at_pct=%.0f\n",
                    Median(flushMs), Median(standMs), Median(halfPct));
        std::printf("slow_copy_times_ms=%s\nslow_cp_sync_times_ms=%s\nslow_each_times_ms=%s\n",
                    Joined(slowMs).c_str(), Joined(slowCpMs).c_str(), Joined(slowEachMs).c_str());
    }
    std::printf("ok=%d\n", ok ? 1 : 0);
    std::printf("| Copy of %ld files of %ld MB, one file system, ended on the device (MB/s, median "
                "of %ld) | %.0f | %.0f (cp -p + sync -f) | %.2f | ≥ 0.9 | %s |\n",
                files, sizeMb, runs, copyMbs, cpMbs, copyRatio, copyOk);
    std::printf("| Move of those %ld files within the file system, renames (ms, median of %ld) | "
                "%.1f | %.1f (mv) | %.2f | report | %s |\n",
                files, runs, Median(moveMs), Median(mvMs), moveRatio, moveOk);
    if (slow) {
        const bool slowOk = ok && slowRatio <= 1.1 && Median(standMs) < 1000;
        std::printf("| Copy of %zu files of %ld MB onto a slow device (ms, median of %ld; flush at "
                    "the end %.0f ms, last progress stood %.1f ms before it; the bar passed half "
                    "at %.0f %% of the time; flushing each file instead %.0f ms) | %.0f | %.0f "
                    "(cp -p + sync -f) | %.2f | ≤ 1.1 | %s |\n",
                    slowSources.size(), sizeMb, runs, Median(flushMs), Median(standMs),
                    Median(halfPct), Median(slowEachMs), Median(slowMs), Median(slowCpMs),
                    slowRatio, slowOk ? "ok" : "FAIL");
        ok = slowOk;
    }
    return ok ? 0 : 1;
}
