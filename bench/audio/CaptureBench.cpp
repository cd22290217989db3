// QueueCapture: one delivery of captured sound converted into one block of
// the capture queue, with the peaks. "realtime" is how many times faster
// than 44.1 kHz stereo 16-bit (176,400 bytes a second) the deliveries go.
// The "WithMixer" runs have the mixer taking blocks on another thread every
// millisecond, far more often than the console's 30 ms tick: a delivery only
// ever waits for the queue's short lock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "FakeEndpoints.h"
#include "FakeMixer.h"
#include "FakeWaveIn.h"
#include "ScriptedMessageBox.h"
#include "SoundInput.h"

namespace {

constexpr double kRealTimeBytesPerSecond = 44100.0 * 4;

struct Input {
    snd::FakeWaveIn waveIn;
    snd::FakeMixer mixer;
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    CSoundInput input{nullptr, waveIn, mixer, box, clock};
    Input(uint32_t format, uint8_t outputChannels) {
        waveIn.devices = {snd::WaveInCaps{"Card", format}};
        mixer.devices = {snd::FakeMixer::Typical("Card")};
        input.Init();
        if (!input.Open(44100, outputChannels, 0, 0)) abort();
    }
};

std::vector<uint8_t> Sine(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        auto v = int16_t(12000 * std::sin(double(i) * 0.0313));
        data[i] = uint8_t(v);
        data[i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return data;
}

// args: device format flag, output channels, delivery milliseconds (of the device format).
void BM_QueueCapture(benchmark::State& state) {
    const auto format = uint32_t(state.range(0));
    const auto out = uint8_t(state.range(1));
    Input in(format, out);
    const snd::PcmFormat device = snd::FormatOfFlag(format);
    const std::vector<uint8_t> data = Sine(device.BytesPerSecond() * size_t(state.range(2)) / 1000);
    std::vector<int16_t> scratch(CaptureQueue::kMaxSamplesPerPass);
    int n = 0;
    for (auto _ : state) {
        in.input.QueueCapture(data.data(), uint32_t(data.size()));
        // The mixer's part, off air: everything but the newest block goes.
        if (++n % 16 == 0) in.input.Queue().Take(false, 1152, scratch.data(), uint32_t(scratch.size()));
    }
    const double seconds = double(data.size()) / device.BytesPerSecond();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    if (in.input.Full()) state.SkipWithError("the queue filled up");
}
BENCHMARK(BM_QueueCapture)
    ->ArgNames({"fmt", "out", "ms"})
    ->Args({snd::kFormat4S16, 2, 25})
    ->Args({snd::kFormat4S16, 2, 100})
    ->Args({snd::kFormat4S16, 1, 100})
    ->Args({snd::kFormat4M16, 2, 100})
    ->Args({snd::kFormat4M08, 2, 100})
    ->Args({snd::kFormat4S08, 2, 100});

// The endpoint back-end's stereo source for mono output, mixed down in the
// program (the average of the two channels) instead of by the server.
// arg: delivery milliseconds.
void BM_QueueCaptureMixedDown(benchmark::State& state) {
    snd::FakeEndpoints endpoints;
    endpoints.endpoints = {{"mic", "Microphone", true, snd::kFormFactorMicrophone, 2}};
    snd::FakeWaveIn waveIn;
    snd::FakeMixer mixer;
    plat::ScriptedMessageBox box;
    plat::SystemClock clock;
    CSoundInput input{&endpoints, waveIn, mixer, box, clock};
    input.Init();
    if (!input.Open(44100, 1, 0, 0) || input.Format().channels != 2) abort();
    const std::vector<uint8_t> data = Sine(size_t(kRealTimeBytesPerSecond) * size_t(state.range(0)) / 1000);
    std::vector<int16_t> scratch(CaptureQueue::kMaxSamplesPerPass);
    int n = 0;
    for (auto _ : state) {
        input.QueueCapture(data.data(), uint32_t(data.size()));
        if (++n % 16 == 0) input.Queue().Take(false, 1152, scratch.data(), uint32_t(scratch.size()));
    }
    input.Stop();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["realtime"] = benchmark::Counter(double(data.size()) / kRealTimeBytesPerSecond *
                                                        double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueCaptureMixedDown)->ArgName("ms")->Arg(25)->Arg(100);

void BM_QueueCaptureWithMixer(benchmark::State& state) {
    Input in(snd::kFormat4S16, 2);
    const std::vector<uint8_t> data = Sine(size_t(kRealTimeBytesPerSecond) * size_t(state.range(0)) / 1000);
    std::atomic<bool> quit{false};
    std::thread mixer([&] {
        std::vector<int16_t> out(CaptureQueue::kMaxSamplesPerPass);
        while (!quit.load()) {
            in.input.Queue().Take(true, 1152, out.data(), uint32_t(out.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    double worst = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        in.input.QueueCapture(data.data(), uint32_t(data.size()));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        worst = std::max(worst, took * 1e6);
        // Keep below the fill limit whatever the mixer thread manages.
        while (in.input.Queue().Snapshot().totalBytes > 512000) std::this_thread::yield();
    }
    quit = true;
    mixer.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["realtime"] = benchmark::Counter(double(data.size()) / kRealTimeBytesPerSecond *
                                                        double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["worst_us"] = worst;
}
// Timed per delivery only (manual time): the loop's own wait for the mixer
// thread to catch up is not a delivery's.
BENCHMARK(BM_QueueCaptureWithMixer)->ArgName("ms")->Arg(25)->Arg(100)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
