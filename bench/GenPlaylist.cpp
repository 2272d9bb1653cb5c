// Writes a test playlist, and optionally creates some of the files it names.
//
//   oribel_genplaylist OUT.m3u N [--present FRACTION] [--files-dir DIR] [--seed S] [--crlf]
//                      [--shape mixed|plain|cyrillic|long|cjk]
//
// The media files live under DIR (default: "media" beside the playlist); absolute paths name DIR
// itself, relative paths reach it from the playlist's folder. With --present, that fraction of the
// named files is created (a few bytes each). Prints what went in as key=value lines.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "bench/PlaylistGen.h"

namespace fs = std::filesystem;
using namespace oribel::bench;

namespace {

// Prints the usage line and exits with status 2; every argument that cannot be parsed ends here,
// and it never returns.
[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: oribel_genplaylist OUT.m3u N [--present FRACTION] "
                         "[--files-dir DIR] [--seed S] [--crlf] "
                         "[--shape mixed|plain|cyrillic|long|cjk]\n");
    std::exit(2);
}

// Reports the failed step with the current errno text and exits with status 1; callers that hold a
// std::error_code copy its value into errno first, so the message names the real cause.
[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "oribel_genplaylist: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Creates a folder and its parents at most once per run: the set remembers each folder already
// made, so many files in one folder cost one create_directories call, and an empty path does
// nothing.
void MakeDirs(const std::string& dir, std::unordered_set<std::string>& made)
{
    if (dir.empty() || made.count(dir) != 0)
        return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        errno = ec.value();
        Fail("cannot create " + dir);
    }
    made.insert(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        Usage();
    const std::string out = argv[1];
    char* end = nullptr;
    // The count must be base-10 digits with nothing after them: an empty argument leaves end at
    // the start, and "12x" leaves it on the 'x', so both reach Usage.
    const unsigned long long count = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0')
        Usage();
    double present = 0.0;
    std::string filesDir;
    uint64_t seed = 1;
    bool crlf = false;
    GenOptions::Shape shape = GenOptions::Shape::Mixed;
    // Options after the count may come in any order. A valued option takes the next argument only
    // when there is one, and an unknown word, a missing value or a --shape name that ParseShape
    // rejects all lead to Usage.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--present" && i + 1 < argc)
            present = std::strtod(argv[++i], nullptr);
        else if (arg == "--files-dir" && i + 1 < argc)
            filesDir = argv[++i];
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--crlf")
            crlf = true;
        else if (arg == "--shape" && i + 1 < argc && ParseShape(argv[i + 1], shape))
            ++i;
        else
            Usage();
    }

    const fs::path outPath = fs::weakly_canonical(fs::absolute(out));
    const fs::path outDir = outPath.parent_path();
    const fs::path files = filesDir.empty() ? outDir / "media"
                                            : fs::weakly_canonical(fs::absolute(filesDir));
    std::error_code ec;
    // The error is ignored here; if the folder cannot be made, fopen below fails and reports it.
    fs::create_directories(outDir, ec);

    GenOptions options;
    options.count = count;
    options.seed = seed;
    options.crlf = crlf;
    options.shape = shape;
    options.filesDir = files.string();
    // For a playlist in /a/b and media in /a/media this gives "../media", so the prefix is
    // "../media/"; media in the playlist's own folder gives ".", which becomes an empty prefix.
    std::string relative = files.lexically_relative(outDir).string();
    options.relativeFilesDir = relative.empty() || relative == "." ? std::string() : relative + "/";
    if (relative.empty()) // no relative way there: every path then names the folder in full
        options.relativeFilesDir = options.filesDir + "/";

    // The choice of present files uses its own generator, derived from the seed, so the same
    // --seed picks the same files on each run.
    Random pick(seed ^ 0x5EED5EED5EED5EEDULL);
    std::unordered_set<std::string> madeDirs;
    uint64_t created = 0;
    GenStats stats;
    const std::string playlist = GeneratePlaylist(options, &stats, [&](const std::string& full) {
        // A file is created when a draw falls below the fraction; with the fraction at 0 or below,
        // no file is created and nothing is drawn.
        if (present <= 0.0 || pick.Unit() >= present)
            return;
        // The folder is the part before the last slash, made the first time one of its files is
        // picked.
        MakeDirs(full.substr(0, full.rfind('/')), madeDirs);
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("cannot create " + full);
        // sizeof less one leaves out the string's terminating null, so each file gets only the
        // visible bytes.
        static constexpr char kBytes[] = "ID3\x03";
        if (::write(fd, kBytes, sizeof kBytes - 1) < 0)
            Fail("cannot write " + full);
        ::close(fd);
        // Only files that were actually written are counted; the total is printed as
        // present_files.
        ++created;
    });

    FILE* f = std::fopen(outPath.c_str(), "wb");
    if (f == nullptr)
        Fail("cannot create " + outPath.string());
    // A short fwrite and a failing fclose both count as a write failure, since buffered data may
    // only fail when it is flushed at close.
    const bool written = std::fwrite(playlist.data(), 1, playlist.size(), f) == playlist.size();
    if (std::fclose(f) != 0 || !written)
        Fail("cannot write " + outPath.string());

    // Bytes of the paths once completed against the playlist's folder, as the program stores them.
    const uint64_t folderBytes = outDir.string().size() + 1;
    // Only relative paths are completed. With outDir "/tmp/pl" (folderBytes 8) and 100 entries of
    // which 20 are absolute, 80 × 8 = 640 bytes are added to pathBytes.
    const uint64_t fullPathBytes =
        stats.pathBytes + (stats.entries - stats.absolutePaths) * folderBytes;
    std::printf("entries=%llu\ninfo_records=%llu\npath_records=%llu\nabsolute_paths=%llu\n"
                "file_bytes=%llu\ntitle_bytes=%llu\npath_bytes=%llu\nfull_path_bytes=%llu\n"
                "present_files=%llu\nfiles_dir=%s\n",
                static_cast<unsigned long long>(stats.entries),
                static_cast<unsigned long long>(stats.infoRecords),
                static_cast<unsigned long long>(stats.pathRecords),
                static_cast<unsigned long long>(stats.absolutePaths),
                static_cast<unsigned long long>(stats.fileBytes),
                static_cast<unsigned long long>(stats.titleBytes),
                static_cast<unsigned long long>(stats.pathBytes),
                static_cast<unsigned long long>(fullPathBytes),
                static_cast<unsigned long long>(created), options.filesDir.c_str());
    return 0;
}
