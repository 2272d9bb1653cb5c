// Throughput of the playlist reader and cost of the duration helpers.
//
//   oribel_bench_core [--playlist=FILE] [--entries=N] [benchmark flags...]
//
// The reader benchmarks run over a playlist held in memory: FILE's bytes when given, otherwise a
// generated playlist of N records (default 1,000,000). Their bytes per second are per wall-clock
// second, to compare with other programs timed the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/PlaylistGen.h"
#include "core/ByteSource.h"
#include "core/Duration.h"
#include "core/M3uReader.h"
#include "core/PathCompletion.h"

using namespace oribel;

namespace {

std::string g_playlist;

void LoadPlaylist(const std::string& file, uint64_t entries)
{
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "oribel_bench_core: cannot read %s\n", file.c_str());
            std::exit(1);
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        g_playlist = std::move(bytes).str();
        return;
    }
    bench::GenOptions options;
    options.count = entries;
    options.filesDir = "/srv/music/collection";
    options.relativeFilesDir = "media/";
    g_playlist = bench::GeneratePlaylist(options);
}

// Records of the whole playlist through M3uReader: as views into the read buffer (as the loader
// reads them), or each copied into strings of its own.
template <typename Record>
void BM_M3uParseInto(benchmark::State& state)
{
    size_t records = 0;
    for (auto _ : state) {
        MemorySource source(g_playlist);
        M3uReader reader(source);
        if (!reader.ReadHeader())
            state.SkipWithError("not a playlist");
        Record record;
        records = 0;
        while (reader.Next(record))
            ++records;
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(g_playlist.size()));
    state.counters["records"] = static_cast<double>(records);
}
void BM_M3uParse(benchmark::State& state)
{
    BM_M3uParseInto<M3uRecordView>(state);
}
void BM_M3uParseCopying(benchmark::State& state)
{
    BM_M3uParseInto<M3uRecord>(state);
}
BENCHMARK(BM_M3uParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_M3uParseCopying)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same plus completing each path against a folder, as the loader does before probing.
void BM_M3uParseAndComplete(benchmark::State& state)
{
    const std::string folder = "/home/user/Music/playlists/";
    size_t bytes = 0;
    for (auto _ : state) {
        MemorySource source(g_playlist);
        M3uReader reader(source);
        reader.ReadHeader();
        M3uRecordView record;
        bytes = 0;
        while (reader.Next(record))
            bytes += CompletePath(record.Path, folder, PathStyle::Posix).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(g_playlist.size()));
}
BENCHMARK(BM_M3uParseAndComplete)->Unit(benchmark::kMillisecond)->UseRealTime();

// Line splitting alone: the floor under the record parsing.
void BM_LineReader(benchmark::State& state)
{
    size_t lines = 0;
    for (auto _ : state) {
        MemorySource source(g_playlist);
        LineReader reader(source);
        std::string_view line;
        lines = 0;
        while (reader.Next(line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(g_playlist.size()));
}
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IntToTime(benchmark::State& state)
{
    // Typical track lengths, a few hours-long ones, unknown, and a day-long total.
    const std::vector<int64_t> values = {0, 59, 61, 245, 3599, 3600, 7384, -1, 86400 + 3725, 512};
    size_t i = 0;
    for (auto _ : state) {
        std::string text = IntToTime(values[i]);
        benchmark::DoNotOptimize(text);
        i = i + 1 == values.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IntToTime);

void BM_ParseSeconds(benchmark::State& state)
{
    const std::vector<std::string> texts = {"245", "-1", "3600", " 12", "0x1F", "$FF",
                                            "2147483647", "180", "+42", "bad"};
    size_t i = 0;
    for (auto _ : state) {
        auto value = ParseSeconds(texts[i]);
        benchmark::DoNotOptimize(value);
        i = i + 1 == texts.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseSeconds);

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    uint64_t entries = 1000000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--playlist=", 11) == 0)
            file = argv[i] + 11;
        else if (std::strncmp(argv[i], "--entries=", 10) == 0)
            entries = std::strtoull(argv[i] + 10, nullptr, 10);
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);

    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    LoadPlaylist(file, entries);
    benchmark::AddCustomContext("playlist_bytes", std::to_string(g_playlist.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
