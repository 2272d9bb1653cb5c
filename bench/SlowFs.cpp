// A slow pass-through file system for the benchmarks: it shows the files of a source folder, read
// only, and every call into it sleeps a fixed time before it is answered, as a cold disk or a
// share across a network does. Many calls are served at once, each on a thread of its own (up to
// max_threads), unless it runs single-threaded (-s), when calls are served one at a time.
//
//   oribel_slowfs --source DIR --delay-us N [--access] [--counts FILE] MOUNTPOINT -f [-s]
//                 [-o max_threads=N] [-o default_permissions] [-o attr_timeout=S,entry_timeout=S]
//
// --access   answers the kernel's permission checks itself (each a call that sleeps too), as a
//            share whose server decides permissions does; without it the kernel never sends
//            them (it is told they are not implemented), and with -o default_permissions it
//            checks permissions itself from the attributes it holds.
// --counts   the file that gets how many calls of each kind were served so far, as key=value
//            lines ("seq=" first, counting the reports), written anew on SIGUSR1 and at unmount;
//            also busy_us, the time of every call added up (over a client's time, the number
//            of its requests in flight on average), and most_in_flight, the most calls served
//            at once since the last report.
// Run it in the foreground (-f): the thread that writes the counts does not survive the fork of
// a daemon.
#define FUSE_USE_VERSION 31
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string source;
useconds_t delayUs = 0;
std::string countsFile;

enum Op { GetAttr, Access, ReadLink, OpenDir, ReadDir, Open, Read, Release, StatFs, OpCount };
const char* const kOpNames[OpCount] = {"getattr", "access", "readlink", "opendir", "readdir",
                                       "open",    "read",   "release",  "statfs"};
std::atomic<long long> counts[OpCount];
std::atomic<long long> reports{0};

std::atomic<long long> busyUs{0}; // the time of every call served, added up
std::atomic<int> inFlight{0};
std::atomic<int> mostInFlight{0}; // since the last report

long long NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// One call being served, for as long as it exists: counted, then the wait of the device or the
// network. The calls in flight and the time they took tell how many requests a client kept
// waiting at once (their time over the client's time).
class Call {
public:
    explicit Call(Op op) : m_start(NowUs())
    {
        counts[op].fetch_add(1, std::memory_order_relaxed);
        const int now = ++inFlight;
        for (int most = mostInFlight.load(); now > most;)
            if (mostInFlight.compare_exchange_weak(most, now))
                break;
        if (delayUs > 0)
            ::usleep(delayUs);
    }
    ~Call()
    {
        --inFlight;
        busyUs.fetch_add(NowUs() - m_start, std::memory_order_relaxed);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    long long m_start;
};

std::string Real(const char* path)
{
    return source + path;
}

void WriteCounts()
{
    if (countsFile.empty())
        return;
    std::string text = "seq=" + std::to_string(++reports) + "\n";
    long long total = 0;
    for (int op = 0; op < OpCount; ++op) {
        const long long n = counts[op].load();
        total += n;
        text += std::string(kOpNames[op]) + "=" + std::to_string(n) + "\n";
    }
    text += "total=" + std::to_string(total) + "\n";
    text += "busy_us=" + std::to_string(busyUs.load()) + "\n";
    text += "most_in_flight=" + std::to_string(mostInFlight.exchange(0)) + "\n";
    // Whole or not at all for a reader polling the file.
    const std::string temporary = countsFile + ".new";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr)
        return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), countsFile.c_str());
}

int DoGetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    const Call call(GetAttr);
    return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int DoAccess(const char* path, int mask)
{
    const Call call(Access);
    return ::access(Real(path).c_str(), mask) == 0 ? 0 : -errno;
}

int DoReadLink(const char* path, char* buffer, size_t size)
{
    const Call call(ReadLink);
    if (size == 0)
        return -EINVAL;
    const ssize_t n = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int DoOpenDir(const char* path, fuse_file_info* fi)
{
    const Call call(OpenDir);
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr)
        return -errno;
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

int DoReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags)
{
    const Call call(ReadDir);
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = d->d_ino;
        st.st_mode = static_cast<mode_t>(d->d_type) << 12;
        if (fill(buffer, d->d_name, &st, 0, fuse_fill_dir_flags{}) != 0)
            break;
    }
    return 0;
}

int DoReleaseDir(const char*, fuse_file_info* fi)
{
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int DoOpen(const char* path, fuse_file_info* fi)
{
    const Call call(Open);
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    // The source is read through its own cache: the sleep is the device's or the network's time.
    const int fd = ::open(Real(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int DoRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const Call call(Read);
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int DoRelease(const char*, fuse_file_info* fi)
{
    counts[Release].fetch_add(1, std::memory_order_relaxed); // the kernel does not wait for it
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int DoStatFs(const char* path, struct statvfs* st)
{
    const Call call(StatFs);
    return ::statvfs(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

void* DoInit(fuse_conn_info* conn, fuse_config* cfg)
{
    // Asynchronous reads (a loop device's direct I/O) in flight at once: the kernel's default of
    // 12 would make the device look narrower than it is.
    conn->max_background = 256;
    conn->congestion_threshold = 192;
    cfg->use_ino = 1;
    return nullptr;
}

void DoDestroy(void*)
{
    WriteCounts();
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: oribel_slowfs --source DIR --delay-us N [--access] "
                         "[--counts FILE] MOUNTPOINT -f [libfuse options]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[])
{
    bool access = false;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--source" && i + 1 < argc)
            source = argv[++i];
        else if (a == "--delay-us" && i + 1 < argc)
            delayUs = static_cast<useconds_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--counts" && i + 1 < argc)
            countsFile = argv[++i];
        else if (a == "--access")
            access = true;
        else
            rest.push_back(argv[i]);
    }
    if (source.empty() || source.front() != '/')
        Usage();
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();

    // SIGUSR1 is taken by one thread of its own that writes the counts; every other thread,
    // libfuse's included, inherits the blocked mask.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    std::thread([usr1] {
        for (;;) {
            int signal = 0;
            if (sigwait(&usr1, &signal) == 0)
                WriteCounts();
        }
    }).detach();

    fuse_operations operations{};
    operations.getattr = DoGetAttr;
    if (access)
        operations.access = DoAccess;
    operations.readlink = DoReadLink;
    operations.opendir = DoOpenDir;
    operations.readdir = DoReadDir;
    operations.releasedir = DoReleaseDir;
    operations.open = DoOpen;
    operations.read = DoRead;
    operations.release = DoRelease;
    operations.statfs = DoStatFs;
    operations.init = DoInit;
    operations.destroy = DoDestroy;
    return fuse_main(static_cast<int>(rest.size()), rest.data(), &operations, nullptr);
}
