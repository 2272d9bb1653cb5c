// Loading a playlist into the real main window, and the floor to compare it with.
//
//   oribel_bench_load load FILE    the windows as the program creates them; OpenPlaylist(FILE);
//                                  the event loop runs until ReadFinished
//   oribel_bench_load floor FILE [--threads N]
//                                  the floor: read the lines, complete each path as the reader
//                                  does, and look at each named file once with stat(2), in the
//                                  file's order; with --threads, N threads take the paths in
//                                  that order, so up to N looks are in flight at once
//   oribel_bench_load floor FILE --open
//                                  the floor of the warm rows and shapes, as they have always
//                                  been measured: each file opened, its size read, and closed
//
// The floor is the least any loader must do per entry: one call that tells whether the file is
// there, whether it is a regular file, its size and its permission bits (from which whether it
// may be read follows). It opens nothing and asks nothing twice; where a loader makes a second
// call per entry (an open, a permission check) the ratio to the floor shows what that costs. On a
// slow device or share the serial floor is what one request at a time allows, and the best of
// the threaded floors (over several N) what the storage allows with many requests in flight.
// Both print time_ms (the whole of it: reading the playlist, completing the paths, the looks),
// rows, found (regular files), size_bytes and peak_mb; the threaded one also threads.
//
// Prints key=value lines. For "load":
//   time_ms        start of the read (OpenPlaylist) to ReadFinished
//   rows           rows in the list at the end
//   max_gap_ms     longest interval between two ticks of a 1 ms timer during the load: how long
//                  the window went without getting back to its event loop
//   peak_mb        peak resident memory of the process (VmHWM), 10^6 bytes
//   base_mb        the same just before the read, with the window shown and empty
// and some figures that help tell where the time goes (main thread CPU, the longest single event
// delivery, time spent inserting rows into the model, the main thread's CPU less what the 1 ms
// ticker costs it). With ORIBEL_BENCH_EVENTS set, also the time spent per kind of event
// ("event_total <receiver class>/<QEvent::Type> ms=... count=..."); with ORIBEL_BENCH_NO_TICKER
// set, no ticker runs and no event is timed: the main thread's CPU is then the program's alone
// (the ticker's wake-ups cost a fifth as much again on a busy read), and max_gap_ms is not
// printed; with ORIBEL_BENCH_SLOW=ms,
// each delivery that long or longer on stderr as it ends; with ORIBEL_BENCH_OPEN_BEFORE set, the
// file is read once, unmeasured, before the measured read (a playlist opened over another).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <atomic>
#include <map>
#include <thread>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"

namespace {

// A "Vm...:" figure of /proc/self/status in kB; -1 when absent.
long StatusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtol(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

double Mb(long kb)
{
    return static_cast<double>(kb) * 1024.0 / 1e6;
}

double CpuMs(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The paths of the playlist FILE completed as the reader completes them, in the file's order.
bool ReadPaths(const char* fileName, std::vector<std::string>& paths)
{
    FILE* f = std::fopen(fileName, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "oribel_bench_load: cannot open %s: %s\n", fileName,
                     std::strerror(errno));
        return false;
    }
    const std::string name = fileName;
    const size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : name.substr(0, slash + 1);

    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    bool header = true;
    while ((length = ::getline(&line, &capacity, f)) >= 0) {
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            --length;
        if (header) {
            header = false;
            continue;
        }
        if (length == 0 || std::strncmp(line, "#EXTINF:", 8) == 0)
            continue;
        if (line[0] == '/')
            paths.emplace_back(line, static_cast<size_t>(length));
        else
            paths.push_back(folder + std::string(line, static_cast<size_t>(length)));
    }
    std::free(line);
    std::fclose(f);
    return true;
}

// One look at a path: true with its size for a regular file.
bool Look(const std::string& path, long long& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = st.st_size;
    return true;
}

// The look of the warm rows' floor, kept as those rows have always measured it: the file opened
// for reading, its size read from the open file, and closed.
bool OpenLook(const std::string& path, long long& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        size = st.st_size;
    ::close(fd);
    return regular;
}

// threads == 0: the looks one after the other on this thread; otherwise that many threads, each
// taking the next path in the file's order as it finishes its last look.
int Floor(const char* fileName, int threads, bool open)
{
    const auto look = open ? OpenLook : Look;
    const double start = NowMs();
    std::vector<std::string> paths;
    if (!ReadPaths(fileName, paths))
        return 1;
    long long found = 0;
    long long sizes = 0;
    if (threads == 0) {
        for (const std::string& path : paths) {
            long long size = 0;
            if (look(path, size)) {
                ++found;
                sizes += size;
            }
        }
    } else {
        std::atomic<size_t> next {0};
        std::atomic<long long> foundAll {0};
        std::atomic<long long> sizesAll {0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                long long mine = 0;
                long long mySizes = 0;
                for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
                    long long size = 0;
                    if (look(paths[i], size)) {
                        ++mine;
                        mySizes += size;
                    }
                }
                foundAll += mine;
                sizesAll += mySizes;
            });
        for (std::thread& t : pool)
            t.join();
        found = foundAll;
        sizes = sizesAll;
    }
    const double end = NowMs();
    std::printf("time_ms=%.1f\nrows=%zu\nfound=%lld\nsize_bytes=%lld\npeak_mb=%.1f\n", end - start,
                paths.size(), found, sizes, Mb(StatusKb("VmHWM")));
    if (threads > 0)
        std::printf("threads=%d\n", threads);
    return 0;
}

// Times every event delivered straight from the event loop (not the ones sent from inside a
// handler), to name the longest stretch the loop spent in one handler.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!Recording || m_depth > 0)
            return QApplication::notify(receiver, event);
        // The receiver may be gone once the event is handled (a single-shot timer deletes itself).
        const char* receiverClass = receiver != nullptr ? receiver->metaObject()->className() : "?";
        const int type = static_cast<int>(event->type());
        ++m_depth;
        const double start = NowMs();
        const bool result = QApplication::notify(receiver, event);
        const double spent = NowMs() - start;
        --m_depth;
        if (SlowMs > 0 && spent >= SlowMs)
            std::fprintf(stderr, "slow_event %s/%d at_ms=%.1f ms=%.1f\n", receiverClass, type,
                         start - RecordingSince, spent);
        if (KeepTotals) {
            auto& total = Totals[std::string(receiverClass) + "/" + std::to_string(type)];
            total.first += spent;
            ++total.second;
        }
        if (spent > LongestMs) {
            LongestMs = spent;
            LongestReceiver = receiverClass;
            LongestType = type;
        }
        return result;
    }

    bool Recording = false;
    bool KeepTotals = false;
    // With ORIBEL_BENCH_SLOW=ms, each delivery that long or longer is printed as it ends.
    double SlowMs = 0;
    double RecordingSince = 0;
    // "receiver class/event type" -> (ms, deliveries)
    std::map<std::string, std::pair<double, long>> Totals;
    double LongestMs = 0;
    std::string LongestReceiver;
    int LongestType = 0;

private:
    int m_depth = 0;
};

int Load(int argc, char** argv, const char* fileName)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    app.KeepTotals = qEnvironmentVariableIsSet("ORIBEL_BENCH_EVENTS");
    app.SlowMs = qEnvironmentVariableIntValue("ORIBEL_BENCH_SLOW");
    QApplication::setApplicationName(QStringLiteral("Oribel"));

    oribel::Forms forms = oribel::CreateForms();
    TMainForm* form = forms.MainForm.get();
    form->show();
    // Let the window appear and paint before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // With ORIBEL_BENCH_OPEN_BEFORE set, the same file is read once first, unmeasured: the figures
    // are then those of a playlist opened in a window that has read one already.
    if (qEnvironmentVariableIsSet("ORIBEL_BENCH_OPEN_BEFORE")) {
        QEventLoop first;
        const QMetaObject::Connection done =
            QObject::connect(form, &TMainForm::ReadFinished, &first, &QEventLoop::quit);
        form->OpenPlaylist(QFile::decodeName(QByteArray(fileName)));
        first.exec();
        QObject::disconnect(done);
        QEventLoop settleAgain;
        QTimer::singleShot(200, &settleAgain, &QEventLoop::quit);
        settleAgain.exec();
    }

    const double baseMb = Mb(StatusKb("VmHWM"));

    double start = 0;
    double end = -1;
    double firstRows = -1;
    double lastTick = 0;
    double maxGap = 0;
    double maxGapAt = 0;
    long gapsOver16 = 0;
    long ticks = 0;
    double insertStart = 0;
    double insertMs = 0;
    long inserts = 0;
    QString message;

    // Ticks every millisecond while the loop is free; a long interval means the loop was busy.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = NowMs();
        const double gap = now - lastTick;
        if (gap > maxGap) {
            maxGap = gap;
            maxGapAt = lastTick - start;
        }
        if (gap > 16.0)
            ++gapsOver16;
        ++ticks;
        lastTick = now;
    });

    // A message box would wait for a click that never comes: note its text and close it.
    QTimer boxWatch;
    boxWatch.setInterval(100);
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->done(0);
        }
    });

    // From the model's announcement of new rows to its report that they are in (the view's own
    // handling of the announcement comes before, of the report after these connections).
    QObject::connect(form->Model(), &QAbstractItemModel::rowsAboutToBeInserted,
                     [&] { insertStart = NowMs(); });
    QObject::connect(form->Model(), &QAbstractItemModel::rowsInserted, [&] {
        const double now = NowMs();
        if (firstRows < 0)
            firstRows = now - start;
        insertMs += now - insertStart;
        ++inserts;
    });
    QObject::connect(form, &TMainForm::ReadFinished, [&] {
        end = NowMs();
        // Count the last stretch too: the loop was busy up to here.
        if (end - lastTick > maxGap) {
            maxGap = end - lastTick;
            maxGapAt = lastTick - start;
        }
        ticker.stop();
        app.Recording = false;
        QCoreApplication::quit();
    });

    // What the ticker itself costs the window's thread: it ticks alone for a while first, and
    // the thread's CPU per tick then is taken off its CPU during the read (main_cpu_less_ticks_ms).
    // A tick costs more with the caches taken by the read, so the figure still counts some of the
    // measuring against the program.
    const bool ticking = !qEnvironmentVariableIsSet("ORIBEL_BENCH_NO_TICKER");
    if (ticking)
        ticker.start();
    const double idleCpuStart = CpuMs(RUSAGE_THREAD);
    if (ticking) {
        QEventLoop idle;
        QTimer::singleShot(300, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double tickCostMs = ticks > 0 ? (CpuMs(RUSAGE_THREAD) - idleCpuStart) / ticks : 0;
    ticks = 0;
    maxGap = 0;
    gapsOver16 = 0;
    const double mainCpuStart = CpuMs(RUSAGE_THREAD);
    const double procCpuStart = CpuMs(RUSAGE_SELF);

    boxWatch.start();
    app.Recording = ticking;
    start = NowMs();
    app.RecordingSince = start;
    lastTick = start;
    form->OpenPlaylist(QFile::decodeName(QByteArray(fileName)));
    QApplication::exec();

    const double mainCpu = CpuMs(RUSAGE_THREAD) - mainCpuStart;
    const double procCpu = CpuMs(RUSAGE_SELF) - procCpuStart;
    const size_t rows = form->Entries().size();
    long long present = 0;
    for (const oribel::PlaylistEntry& e : form->Entries())
        present += e.Size >= 0 ? 1 : 0;

    std::printf("time_ms=%.1f\nrows=%zu\npeak_mb=%.1f\nticker=%d\n", end - start, rows,
                Mb(StatusKb("VmHWM")), ticking ? 1 : 0);
    if (ticking)
        std::printf("max_gap_ms=%.1f\n", maxGap);
    std::printf("base_mb=%.1f\nrss_mb=%.1f\npresent=%lld\nfirst_rows_ms=%.1f\n", baseMb,
                Mb(StatusKb("VmRSS")), present, firstRows);
    if (ticking)
        std::printf("max_gap_at_ms=%.1f\ngaps_over_16ms=%ld\nticks=%ld\n", maxGapAt, gapsOver16,
                    ticks);
    std::printf("main_cpu_ms=%.1f\nproc_cpu_ms=%.1f\ninserts=%ld\ninsert_ms=%.1f\n", mainCpu, procCpu,
                inserts, insertMs);
    std::printf("tick_cost_us=%.1f\nmain_cpu_less_ticks_ms=%.1f\n", tickCostMs * 1e3,
                mainCpu - tickCostMs * static_cast<double>(ticks));
    std::printf("longest_event_ms=%.1f\nlongest_event=%s/%d\n", app.LongestMs,
                app.LongestReceiver.c_str(), app.LongestType);
    for (const auto& [what, total] : app.Totals)
        std::printf("event_total %s ms=%.1f count=%ld\n", what.c_str(), total.first, total.second);
    if (!message.isEmpty())
        std::printf("message=%s\n", message.toUtf8().constData());
    std::fflush(stdout);
    return message.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage =
        "usage: oribel_bench_load load FILE | floor FILE [--threads N] | floor FILE --open\n";
    if (argc < 3) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "floor") {
        int threads = 0;
        bool open = false;
        if (argc == 4 && std::strcmp(argv[3], "--open") == 0)
            open = true;
        else if (argc == 5 && std::strcmp(argv[3], "--threads") == 0)
            threads = std::atoi(argv[4]);
        else if (argc != 3)
            threads = -1;
        if (threads < 0 || (argc == 5 && (threads < 1 || threads > 4096))) {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
        return Floor(argv[2], threads, open);
    }
    if (mode == "load" && argc == 3)
        return Load(argc, argv, argv[2]);
    std::fprintf(stderr, "%s", usage);
    return 2;
}
