// One mixer pass of 30 ms of 44.1 kHz stereo with the microphone on,
// background music and a one-shot effect: how many times faster than real
// time the mixing runs (encoding is measured by EncoderBench). Beside it
// the pass with the microphone alone (what the on-air measurement runs),
// and the pass before air, which only drops the captured blocks: its cost
// per minute of programme, the capture side's queueing included.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Mixer.h"
#include "Pcm.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kPassSamples = kRate * 2 * 3 / 100;  // 30 ms of stereo

// `samples` interleaved stereo samples of a sine.
std::vector<int16_t> Sine(size_t samples, double hz, double amplitude) {
    return pcm::Sine(kRate, hz, amplitude, samples / 2, 2);
}

// A song that never ends: Fill hands out one decoded frame per block.
class LoopingSong final : public MixSource {
public:
    explicit LoopingSong(std::vector<int16_t> src) : source_(std::move(src)) {}
    CBlockList& Pcm() override { return pcm_; }
    double LevelFactor() const override { return 1.3; }
    bool IsFinished() const override { return false; }
    int32_t Row() const override { return 0; }
    MixSource* NextSource() const override { return nullptr; }
    int Fill(uint32_t count) override {
        while (pcm_.totalBytes / 2 < count) {
            const uint32_t frame = 2304;
            Block* b = pcm_.Append(frame * 2);
            if (!b) return 0;
            if (cursor_ + frame > source_.size()) cursor_ = 0;
            memcpy(b->data, source_.data() + cursor_, frame * 2);
            cursor_ += frame;
        }
        return 1;
    }
    int SetOutputFormat(uint32_t, uint8_t) override { return 1; }
    void ShowRemaining(bool) override {}
    void ShowElapsed(bool) override {}

private:
    std::vector<int16_t> source_;
    size_t cursor_ = 0;
    CBlockList pcm_;
};

struct NullHost final : IMixerHost {
    void SwitchSongPlaybackOff() override {}
    void SwitchBgmPlaybackOff() override {}
    void SelectRow(SongList, int32_t, bool) override {}
    MixSource* FirstEntry(SongList) override { return nullptr; }
    void RemoveSong(SongList, MixSource*) override {}
};

struct CountingEncoder final : IEncoderSink {
    uint32_t SamplesPerChunk() const override { return 2304; }
    int Encode(const int16_t* samples, uint32_t count) override {
        benchmark::DoNotOptimize(samples);
        total += count;
        return 1;
    }
    uint64_t total = 0;
};

// A pass's surroundings: the capture queue it takes from, its buffer, and
// sinks that do nothing.
struct PassRig {
    PassRig() {
        ports.capture = &capture;
        ports.mixBuffer = buffer.data();
        ports.host = &host;
        ports.encoder = &encoder;
    }
    PassRig(const PassRig&) = delete;
    PassRig& operator=(const PassRig&) = delete;
    // Queues `samples` as one capture delivery.
    void Deliver(const std::vector<int16_t>& samples) {
        const uint32_t bytes = uint32_t(samples.size() * 2);
        capture.Deliver(bytes, [&](uint8_t* data) { memcpy(data, samples.data(), bytes); });
    }

    CaptureQueue capture;
    std::vector<int16_t> buffer = std::vector<int16_t>(kMixBufferSamples);
    EngineState engine;
    NullHost host;
    CountingEncoder encoder;
    MixerPorts ports;
};

void BM_MixPass(benchmark::State& state) {
    PassRig rig;
    EngineState& engine = rig.engine;
    MixerPorts& ports = rig.ports;
    plat::SystemClock clock;
    ports.clock = &clock;
    std::vector<int16_t> effect = Sine(kRate * 2 * 4, 880, 6000);
    ports.sounds.effects[0] = {effect.data(), uint32_t(effect.size() * 2)};

    LoopingSong bgm(Sine(kRate * 2 * 10, 330, 20000));
    engine.onAir = true;
    engine.micOn = true;
    engine.bgmMode = true;
    engine.currentBgm = &bgm;

    const std::vector<int16_t> voice = Sine(kPassSamples, 200, 9000);
    rig.Deliver(voice);
    rig.Deliver(voice);
    uint64_t samples = 0;
    for (auto _ : state) {
        if (!engine.effectPlaying) StartEffect(engine, 0);
        rig.Deliver(voice);
        samples += MixPass(engine, ports);
    }
    // Audio seconds mixed per second of wall time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(samples) / (2.0 * kRate), benchmark::Counter::kIsRate);
}

// The microphone alone, on air: levelling and handing over.
void BM_MixPassMicrophoneOnly(benchmark::State& state) {
    PassRig rig;
    rig.engine.onAir = true;
    rig.engine.micOn = true;
    const std::vector<int16_t> voice = Sine(kPassSamples, 440, 600);
    rig.Deliver(voice);
    rig.Deliver(voice);
    uint64_t samples = 0;
    for (auto _ : state) {
        rig.Deliver(voice);
        samples += MixPass(rig.engine, rig.ports);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(samples) / (2.0 * kRate), benchmark::Counter::kIsRate);
}

// Before air: per 30 ms tick, a capture delivery of 25 ms queued and the
// pass that drops what the tick before left.
void BM_MixPassBeforeAir(benchmark::State& state) {
    PassRig rig;
    const std::vector<int16_t> voice = Sine(kRate * 2 / 40, 440, 600);
    for (auto _ : state) {
        rig.Deliver(voice);
        MixPass(rig.engine, rig.ports);
    }
    if (rig.encoder.total != 0) state.SkipWithError("something was encoded before air");
    // Ticks per second of wall time; 2,000 a minute is the console's pace.
    state.counters["ticks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_MixPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixPassMicrophoneOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixPassBeforeAir)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
