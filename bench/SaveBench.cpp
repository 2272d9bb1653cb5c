// Saving a large playlist, beside copying the saved file with cp in the same run.
//
//   oribel_bench_save FOLDER [ENTRIES]     (default 1,000,000)
//
// Generates a playlist, reads it into entries as the window holds them, then saves the entries
// to FOLDER/saved.m3u the way "Сохранить" does (the writer and the safe replacement of the file,
// flushed to disk), five times, and after each writes the saved file's bytes again as the save
// writes them (bench/CopyAsSaved.h: a new file in the same folder, flushed, renamed, the folder
// flushed), each starting with nothing left to write back.
// Prints key=value lines:
//   save_ms, cp_ms       medians
//   save_peak_extra_mb   growth of the peak resident memory during the saves
//   file_mb              size of the saved file
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/CopyAsSaved.h"
#include "bench/PlaylistGen.h"
#include "core/ByteSource.h"
#include "core/M3uReader.h"
#include "core/M3uWriter.h"
#include "core/PathCompletion.h"
#include "platform/FileWriter.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double TimeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Peak resident memory of this process so far, in kB.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Lets the peak start again from the current resident size.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: oribel_bench_save FOLDER [ENTRIES]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000000;

    oribel::bench::GenOptions options;
    options.count = static_cast<uint64_t>(count);
    options.filesDir = folder + "media/";
    options.relativeFilesDir = "media/";
    std::vector<oribel::PlaylistEntry> entries;
    {
        const std::string bytes = oribel::bench::GeneratePlaylist(options);
        oribel::MemorySource source(bytes);
        oribel::M3uReader reader(source);
        reader.ReadHeader();
        oribel::M3uRecord record;
        while (reader.Next(record)) {
            oribel::PlaylistEntry e;
            e.Title = std::move(record.Title);
            e.Seconds = record.Seconds;
            e.Path = oribel::CompletePath(record.Path, folder, oribel::PathStyle::Posix);
            entries.push_back(std::move(e));
        }
    }

    const std::string saved = folder + "saved.m3u";
    const std::string copy = folder + "copy.m3u";
    std::vector<double> saves;
    std::vector<double> copies;
    long peakExtraKb = 0;
    for (int i = 0; i < 5; ++i) {
        ::sync();
        ResetPeak();
        const long before = PeakKb();
        bool ok = true;
        saves.push_back(TimeMs([&] {
            ok = oribel::SystemFileWriter()
                     .WriteFile(saved,
                                [&](const oribel::ByteSink& sink) {
                                    return oribel::WritePlaylist(entries, sink);
                                })
                     .kind == oribel::FileWriter::Outcome::Kind::Written;
        }));
        peakExtraKb = std::max(peakExtraKb, PeakKb() - before);
        if (!ok) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        ::sync();
        copies.push_back(TimeMs([&] { ok = oribel::bench::CopyAsSaved(saved, copy); }));
        if (!ok) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }
    }
    std::ifstream file(saved, std::ios::binary | std::ios::ate);
    std::printf("entries=%zu\n", entries.size());
    std::printf("file_mb=%.1f\n", static_cast<double>(file.tellg()) / 1e6);
    std::printf("save_ms=%.1f\n", Median(saves));
    std::printf("cp_ms=%.1f\n", Median(copies));
    std::printf("save_peak_extra_mb=%.1f\n", static_cast<double>(peakExtraKb) / 1000.0);
    std::remove(saved.c_str());
    std::remove(copy.c_str());
    return 0;
}
