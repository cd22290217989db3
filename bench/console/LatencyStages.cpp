#include "LatencyStages.h"

#include <pulse/simple.h>

#include <algorithm>
#include <cstdlib>

#include "AirListener.h"
#include "BurstDetector.h"
#include "Library.h"
#include "Mp3Encoder.h"
#include "Shell.h"

namespace onair {

namespace {

// Opens nothing: a failed Open of the encoder is reported by the caller.
class QuietShell final : public plat::SystemShell {
public:
    bool Open(const std::string&) override { return false; }
};

}  // namespace

std::vector<double> ServerToRecorder(const SignalFeeder& feeder, double seconds, unsigned fragmentUs, int* missed) {
    *missed = 0;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, uint8_t(kChannels)};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentUs, &spec));
    int error = 0;
    pa_simple* recorder =
        pa_simple_new(nullptr, "onair-measure", PA_STREAM_RECORD, nullptr, "stages", &spec, nullptr, &attr, &error);
    if (!recorder) return {};
    // Read a millisecond at a time: a read returns as soon as the server has
    // delivered the fragment that holds its samples.
    constexpr size_t kFrames = kRate / 1000;
    std::vector<int16_t> piece(kFrames * kChannels);
    std::vector<double> onsets;
    const uint32_t quietNeeded = kRate / 4;
    uint32_t quiet = 0;
    const double start = Now(), end = start + seconds;
    while (Now() < end) {
        if (pa_simple_read(recorder, piece.data(), piece.size() * sizeof(int16_t), &error) < 0) break;
        const double arrived = Now();
        for (size_t i = 0; i < kFrames; ++i) {
            const int v = std::abs(int(piece[i * kChannels]));
            // The burst's rise passes between the two bounds: neither quiet
            // nor loud.
            if (v >= kBurstAmplitude / 2) {
                if (quiet >= quietNeeded) onsets.push_back(arrived);
                quiet = 0;
            } else if (v < kBurstAmplitude * 2 / 5) {
                ++quiet;
            }
        }
    }
    pa_simple_free(recorder);
    std::vector<double> from;
    for (const Burst& b : feeder.Bursts()) from.push_back(b.Source());
    // The first second: the stream's start may hand over what waited.
    return MatchBursts(from, onsets, start + 1.0, end - 1.0, missed);
}

std::vector<double> EncoderLookAhead(const std::string& binDir, int bursts) {
    plat::DlLibraryLoader loader;
    QuietShell shell;
    Mp3Encoder encoder;
    if (!encoder.Open({kRate, kRate, 2, 96}, binDir, loader, shell)) return {};
    BurstDetector detector;
    constexpr uint32_t kStep = 16;  // frames per encoder call
    std::vector<double> onsets;
    const uint64_t total = uint64_t(bursts) * kBurstPeriodFrames + kBurstPeriodFrames / 2;
    for (uint64_t fed = 0; fed < total; fed += kStep) {
        std::vector<int16_t> pcm = RenderSignal(fed, kStep);
        encoder.Encode(pcm.data(), uint32_t(pcm.size()));
        // Time here is the signal's own: how far the input had gone.
        const double inputEnd = double(fed + kStep) / kRate;
        while (Block* block = encoder.output.head) {
            std::vector<double> found = detector.Feed(block->data, block->position, inputEnd);
            onsets.insert(onsets.end(), found.begin(), found.end());
            encoder.output.Remove(block);
        }
    }
    encoder.Close();
    std::vector<double> starts;
    for (int k = 1; k < bursts; ++k) starts.push_back(double(uint64_t(k) * kBurstPeriodFrames) / kRate);
    int missed = 0;
    return MatchBursts(starts, onsets, 0, 1e9, &missed);
}

}  // namespace onair
