// Media benchmarks, each beside mpg123's own decoding of the same data:
//  - Fill at the source format over a whole 5-minute 128 kbit/s stereo song
//    against `mpg123 -s` on the file;
//  - one PrepareStep (ten seconds of 44.1 kHz stereo) against mpg123
//    decoding the same ten seconds (`-n 383` frames);
//  - DecodeAll of the 22 built-in sounds at 44,100 Hz stereo against mpg123
//    decoding the 22 files.
// The ratios are printed after the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "EffectBank.h"
#include "EngineState.h"
#include "ScriptedMessageBox.h"
#include "SongEntry.h"
#include "SoundResources.h"

namespace {

std::string g_dir;
std::string g_song;
std::string g_effects;  // the 22 files, space-separated

// Failures are only reported on stderr; the run goes on, and the benchmark then times whatever the
// command managed to do.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Writes 300 seconds of stereo sweep with sox, encodes it with lame at 128 kbit/s, and writes each
// built-in sound's bytes to a file named by its id. Every benchmark below reads these paths, so
// this must run before any of them.
void Setup() {
    char tmpl[] = "/tmp/tsbdj-mediabench-XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_song = g_dir + "/song.mp3";
    Run("sox -n -r 44100 -c 2 -b 16 " + g_dir +
        "/song.wav synth 300 sine 200-3000 sine 330 tremolo 2 40 gain -4 >/dev/null 2>&1");
    Run("lame --quiet -b 128 " + g_dir + "/song.wav " + g_song);
    size_t count = 0;
    const plat::ResourceEntry* table = SoundResourceTable(&count);
    for (size_t i = 0; i < count; ++i) {
        std::string path = g_dir + "/" + std::to_string(table[i].id) + ".mp3";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(table[i].data), table[i].size);
        g_effects += " " + path;
    }
}

void BM_FillWholeSong(benchmark::State& state) {
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    for (auto _ : state) {
        SongEntry e(box, clock);
        e.OpenFile(g_song);
        // Asks for the file's own rate and channel count, so the output matches the source format
        // the comparison with `mpg123 -s` assumes.
        e.SetOutputFormat(e.pcmFormat.samplesPerSec, uint8_t(e.pcmFormat.channels));
        while (!e.finished) {
            // Clearing the PCM after each fill keeps the buffer from growing over the whole song,
            // so each round measures decoding alone.
            if (!e.Fill(8192)) break;
            e.pcm.Clear();
        }
        benchmark::DoNotOptimize(e.decodedSamples);
    }
}
BENCHMARK(BM_FillWholeSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mpg123WholeSong(benchmark::State& state) {
    for (auto _ : state) Run("mpg123 -q -s " + g_song + " > /dev/null");
}
BENCHMARK(BM_Mpg123WholeSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareStep(benchmark::State& state) {
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    // The file is opened once, and BeginPreparation runs with the timer paused, so each iteration
    // times exactly one PrepareStep from a fresh start.
    SongEntry e(box, clock);
    e.OpenFile(g_song);
    for (auto _ : state) {
        state.PauseTiming();
        e.BeginPreparation();
        state.ResumeTiming();
        e.PrepareStep();
    }
}
BENCHMARK(BM_PrepareStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mpg123TenSeconds(benchmark::State& state) {
    // At 1152 samples per frame, 383 frames × 1152 / 44100 ≈ 10.005 s, which matches the ten
    // seconds one PrepareStep covers.
    for (auto _ : state) Run("mpg123 -q -s -n 383 " + g_song + " > /dev/null");
}
BENCHMARK(BM_Mpg123TenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeAll(benchmark::State& state) {
    plat::ScriptedMessageBox box;
    EffectBank bank(box, ProgramResources());
    // Loading happens once, outside the timing; each iteration times only the decode of all the
    // sounds to 44.1 kHz stereo.
    bank.LoadAll();
    EngineState engine;
    for (auto _ : state) bank.DecodeAll(engine, 44100, 2);
}
BENCHMARK(BM_DecodeAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mpg123Effects(benchmark::State& state) {
    for (auto _ : state) Run("mpg123 -q -s" + g_effects + " > /dev/null");
}
BENCHMARK(BM_Mpg123Effects)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Aggregate rows are skipped. Because of UseRealTime, names carry a "/real_time" suffix, which
    // the keys used in main rely on.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Runs after Initialize has parsed the flags and before any benchmark needs the files.
    Setup();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Skips a pair when either side did not run (for example, it was filtered out) or when the
    // denominator is zero. For example, 120 ms over 100 ms prints 1.20 against a target of 1.25.
    auto ratio = [&](const char* ours, const char* theirs, double limit) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("%-18s / %-20s = %.2f (target <= %.2f)\n", ours, theirs, a->second / b->second, limit);
    };
    ratio("BM_FillWholeSong/real_time", "BM_Mpg123WholeSong/real_time", 1.25);
    ratio("BM_PrepareStep/real_time", "BM_Mpg123TenSeconds/real_time", 1.25);
    ratio("BM_DecodeAll/real_time", "BM_Mpg123Effects/real_time", 1.5);
    // The folder is removed only after every benchmark and ratio has used it.
    Run("rm -rf " + g_dir);
    benchmark::Shutdown();
    return 0;
}
