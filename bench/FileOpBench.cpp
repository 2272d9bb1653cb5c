// File operations without dialogs: the engine against cp and mv on the same files.
//
//   oribel_bench_fileop [--files N] [--size-mb M] [--runs R] [--dir DIR]
//
// Creates N files of M MB (default 200 of 5 MB) in a new folder under DIR ($TMPDIR or /tmp),
// so every copy stays on one file system. Then R times (default 3), each run starting from a
// synced disk:
//   copy   the engine copies the files into a second folder; `cp -p` copies them into a third
//   move   the engine moves the files into a fourth folder (renames); `mv` moves them back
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

// Answers nothing and shows nothing; a failure ends the operation and is printed.
class SilentUi : public oribel::FileOperationUi {
public:
    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        std::fprintf(stderr, "failure: %s: %s\n", failure.source.c_str(), failure.reason.c_str());
        return FailureAnswer::Cancel;
    }
    void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
    bool IsCancelled() const override { return false; }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class F> double TimeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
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
        else
            files = 0;
    }
    if (files < 1 || sizeMb < 1 || runs < 1) {
        std::fprintf(stderr, "usage: oribel_bench_fileop [--files N] [--size-mb M] [--runs R] "
                             "[--dir DIR]\n");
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
    const std::string cp = "cp -p -- '" + src + "'/* '" + reference + "'/";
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
    std::printf("ok=%d\n", ok ? 1 : 0);
    std::printf("| Copy of %ld files of %ld MB, one file system (MB/s, median of %ld) | %.0f | "
                "%.0f (cp -p) | %.2f | ≥ 0.9 | %s |\n",
                files, sizeMb, runs, copyMbs, cpMbs, copyRatio, copyOk);
    std::printf("| Move of those %ld files within the file system, renames (ms, median of %ld) | "
                "%.1f | %.1f (mv) | %.2f | report | %s |\n",
                files, runs, Median(moveMs), Median(mvMs), moveRatio, moveOk);
    return ok ? 0 : 1;
}
