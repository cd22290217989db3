// Mp3Encoder::Encode through liblame_enc against calling LAME directly with
// the same settings: 60 s of 44.1 kHz stereo at 96 kbit/s, in the chunks
// the library asks for. The "ratio" benchmark runs both back to back in
// every iteration and reports the fastest binding time over the fastest
// direct time.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Mp3Encoder.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 60.0;

const std::vector<int16_t>& Programme() {
    static const std::vector<int16_t> pcm = [] {
        // A voice-like mix: two tones and a little noise, left and right apart.
        size_t frames = size_t(kRate * kSeconds);
        std::vector<int16_t> v(frames * 2);
        uint32_t noise = 12345;
        for (size_t i = 0; i < frames; ++i) {
            double t = double(i) / kRate;
            noise = noise * 1103515245u + 12345u;
            double n = double(int32_t(noise >> 16) - 32768) / 32768.0;
            v[2 * i] = int16_t(8000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1760 * t) + 500 * n);
            v[2 * i + 1] = int16_t(7000 * std::sin(2 * M_PI * 330 * t) + 2000 * std::sin(2 * M_PI * 2640 * t) + 500 * n);
        }
        return v;
    }();
    return pcm;
}

// One 60 s encode through the binding; returns seconds taken.
double EncodeThroughBinding() {
    plat::DlLibraryLoader loader;
    plat::RecordingShell shell;
    Mp3Encoder encoder;
    if (!encoder.Open({kRate, kRate, 2, 96}, TSBDJ_BIN_DIR, loader, shell)) return -1;
    const std::vector<int16_t>& pcm = Programme();
    auto start = std::chrono::steady_clock::now();
    // Passes of 30 ms, as the mixer hands them over.
    const uint32_t pass = kRate * 2 * 3 / 100;
    for (size_t done = 0; done < pcm.size(); done += pass) {
        uint32_t n = uint32_t(std::min<size_t>(pass, pcm.size() - done));
        encoder.Encode(pcm.data() + done, n);
        encoder.output.Clear();  // the console tick drains it
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    encoder.Close();
    return seconds;
}

// The same encode straight into LAME, same settings and chunk size.
double EncodeDirect() {
    lame_global_flags* g = lame_init();
    lame_set_num_channels(g, 2);
    lame_set_in_samplerate(g, kRate);
    lame_set_out_samplerate(g, kRate);
    lame_set_mode(g, JOINT_STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, 96);
    lame_set_quality(g, 5);
    lame_set_disable_reservoir(g, 1);
    lame_set_original(g, 1);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_write_id3tag_automatic(g, 0);
    lame_init_params(g);
    const std::vector<int16_t>& pcm = Programme();
    std::vector<unsigned char> out(1152 * 5 / 4 + 7200);
    auto start = std::chrono::steady_clock::now();
    const size_t chunk = 1152 * 2;
    for (size_t done = 0; done < pcm.size(); done += chunk) {
        int frames = int(std::min(chunk, pcm.size() - done) / 2);
        int produced = lame_encode_buffer_interleaved(g, const_cast<short*>(pcm.data() + done), frames, out.data(),
                                                      int(out.size()));
        benchmark::DoNotOptimize(produced);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lame_encode_flush(g, out.data(), int(out.size()));
    lame_close(g);
    return seconds;
}

void BM_EncodeBinding(benchmark::State& state) {
    Programme();
    for (auto _ : state) state.SetIterationTime(EncodeThroughBinding());
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeLameDirect(benchmark::State& state) {
    Programme();
    for (auto _ : state) state.SetIterationTime(EncodeDirect());
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeRatio(benchmark::State& state) {
    Programme();
    // The fastest of each side, in alternating order, so that a busy
    // neighbour on the machine weighs on neither.
    double binding = 1e9, direct = 1e9;
    bool bindingFirst = false;
    for (auto _ : state) {
        double b, d;
        if (bindingFirst) {
            b = EncodeThroughBinding();
            d = EncodeDirect();
        } else {
            d = EncodeDirect();
            b = EncodeThroughBinding();
        }
        bindingFirst = !bindingFirst;
        binding = std::min(binding, b);
        direct = std::min(direct, d);
        state.SetIterationTime(b + d);
    }
    state.counters["binding_ms"] = binding * 1000;
    state.counters["direct_ms"] = direct * 1000;
    state.counters["ratio"] = binding / direct;
}

}  // namespace

BENCHMARK(BM_EncodeBinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeLameDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
