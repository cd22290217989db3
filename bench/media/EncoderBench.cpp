// Mp3Encoder::Encode through liblame_enc against calling LAME directly with
// the same settings: 60 s of 44.1 kHz stereo at 96 kbit/s, in the chunks
// the library asks for. The "ratio" benchmark runs both back to back in
// every iteration and reports the fastest binding time over the fastest
// direct time. Each runs on two programmes (the argument): 0 a voice-like
// mix with a little noise, 1 the on-air measurement's microphone signal (a
// quiet tone with a loud burst every 1.5 s) as the mixer hands it to the
// encoder with the microphone on, levelled pass by pass.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "Mp3Encoder.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 60.0;

const std::vector<int16_t>& VoiceLike() {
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

// The on-air measurement's microphone: a 440 Hz tone at 600 with a 60 ms
// 1 kHz burst at 20,000 every 1.5 s.
std::vector<int16_t> OnAirMicrophone() {
    const size_t frames = size_t(kRate * kSeconds);
    const size_t period = kRate * 3 / 2, burst = kRate * 6 / 100;
    std::vector<int16_t> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double x = i % period < burst ? 20000 * std::sin(2 * M_PI * 1000 * t) : 600 * std::sin(2 * M_PI * 440 * t);
        v[2 * i] = v[2 * i + 1] = int16_t(std::lround(x));
    }
    return v;
}

// What the mixer hands the encoder for `mic` captured in 25 ms deliveries
// with the microphone on: every pass's samples, joined.
std::vector<int16_t> MixedWithMicrophoneOn(const std::vector<int16_t>& mic) {
    struct NoHost final : IMixerHost {
        void SwitchSongPlaybackOff() override {}
        void SwitchBgmPlaybackOff() override {}
        void SelectRow(SongList, int32_t, bool) override {}
        MixSource* FirstEntry(SongList) override { return nullptr; }
        void RemoveSong(SongList, MixSource*) override {}
    } host;
    struct Collector final : IEncoderSink {
        uint32_t SamplesPerChunk() const override { return 2304; }
        int Encode(const int16_t* samples, uint32_t count) override {
            mixed.insert(mixed.end(), samples, samples + count);
            return 1;
        }
        std::vector<int16_t> mixed;
    } collector;
    CaptureQueue capture;
    std::vector<int16_t> buffer(kMixBufferSamples);
    EngineState state;
    state.onAir = true;
    state.micOn = true;
    MixerPorts ports;
    ports.capture = &capture;
    ports.mixBuffer = buffer.data();
    ports.host = &host;
    ports.encoder = &collector;
    const size_t delivery = kRate * 2 / 40;
    for (size_t at = 0; at + delivery <= mic.size(); at += delivery) {
        capture.Deliver(uint32_t(delivery * 2), [&](uint8_t* data) { memcpy(data, mic.data() + at, delivery * 2); });
        // About one pass per 30 ms tick: five passes for six deliveries.
        if ((at / delivery) % 6 != 5) MixPass(state, ports);
    }
    return collector.mixed;
}

const std::vector<int16_t>& OnAirMixed() {
    static const std::vector<int16_t> pcm = MixedWithMicrophoneOn(OnAirMicrophone());
    return pcm;
}

const std::vector<int16_t>& Programme(int64_t which) { return which == 1 ? OnAirMixed() : VoiceLike(); }

// One encode of `pcm` through the binding; returns seconds taken.
double EncodeThroughBinding(const std::vector<int16_t>& pcm) {
    plat::DlLibraryLoader loader;
    plat::RecordingShell shell;
    Mp3Encoder encoder;
    if (!encoder.Open({kRate, kRate, 2, 96}, TSBDJ_BIN_DIR, loader, shell)) return -1;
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
double EncodeDirect(const std::vector<int16_t>& pcm) {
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

// Seconds of CPU this thread has used.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The first `seconds` of `pcm` through the binding in 30 ms passes, one
// pass per `pauseMs` as the console's tick hands them over (0: back to
// back). Returns the CPU seconds of the Encode calls alone per minute of
// audio.
double EncodeCpuPerMinute(const std::vector<int16_t>& pcm, double seconds, int pauseMs) {
    plat::DlLibraryLoader loader;
    plat::RecordingShell shell;
    Mp3Encoder encoder;
    if (!encoder.Open({kRate, kRate, 2, 96}, TSBDJ_BIN_DIR, loader, shell)) return -1;
    const uint32_t pass = kRate * 2 * 3 / 100;
    const size_t end = std::min(pcm.size(), size_t(seconds * kRate * 2));
    double cpu = 0;
    for (size_t done = 0; done + pass <= end; done += pass) {
        if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const double before = ThreadCpuSeconds();
        encoder.Encode(pcm.data() + done, pass);
        cpu += ThreadCpuSeconds() - before;
        encoder.output.Clear();
    }
    encoder.Close();
    return cpu * 60.0 / (double(end) / 2 / kRate);
}

// The same encode back to back and paced at the console's 30 ms tick: a
// frame encoded in a fresh wake-up of its thread finds the processor's
// caches and predictors cold, which an encode in one go never sees.
void BM_EncodePaced(benchmark::State& state) {
    const std::vector<int16_t>& pcm = OnAirMixed();
    double together = 1e9, paced = 1e9;
    for (auto _ : state) {
        together = std::min(together, EncodeCpuPerMinute(pcm, 10, 0));
        paced = std::min(paced, EncodeCpuPerMinute(pcm, 10, 30));
    }
    state.counters["cpu_s_per_min_back_to_back"] = together;
    state.counters["cpu_s_per_min_paced"] = paced;
}

// Seconds of audio in `pcm`, as a counter's base.
double AudioSeconds(const std::vector<int16_t>& pcm) { return double(pcm.size()) / 2 / kRate; }

void BM_EncodeBinding(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Programme(state.range(0));
    for (auto _ : state) state.SetIterationTime(EncodeThroughBinding(pcm));
    state.counters["x_realtime"] =
        benchmark::Counter(AudioSeconds(pcm) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeLameDirect(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Programme(state.range(0));
    for (auto _ : state) state.SetIterationTime(EncodeDirect(pcm));
    state.counters["x_realtime"] =
        benchmark::Counter(AudioSeconds(pcm) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeRatio(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Programme(state.range(0));
    // The fastest of each side, in alternating order, so that a busy
    // neighbour on the machine weighs on neither.
    double binding = 1e9, direct = 1e9;
    bool bindingFirst = false;
    for (auto _ : state) {
        double b, d;
        if (bindingFirst) {
            b = EncodeThroughBinding(pcm);
            d = EncodeDirect(pcm);
        } else {
            d = EncodeDirect(pcm);
            b = EncodeThroughBinding(pcm);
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

BENCHMARK(BM_EncodeBinding)->ArgName("programme")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeLameDirect)->ArgName("programme")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodePaced)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_EncodeRatio)->ArgName("programme")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
