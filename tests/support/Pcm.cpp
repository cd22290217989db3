/*
 * Generates interleaved sine samples, measures a tone's frequency and peak by counting rising
 * crossings, and decodes a file to mono 16-bit samples by running ffmpeg into a scratch folder.
 */
#include "Pcm.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TempDir.h"

namespace pcm {

std::vector<int16_t> Sine(uint32_t rate, double hz, double amplitude, size_t frames, int channels,
                          uint64_t firstFrame) {
    std::vector<int16_t> samples(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        // Time comes from the absolute frame number, so Sine(rate, hz, a, 100) followed by
        // Sine(rate, hz, a, 100, 1, 100) continues the same wave without a jump.
        double t = double(firstFrame + i) / rate;
        auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * t)));
        for (int c = 0; c < channels; ++c) samples[i * size_t(channels) + size_t(c)] = v;
    }
    return samples;
}

Tone MeasureTone(const std::vector<int16_t>& samples, uint32_t rate, int channels, int channel, size_t from,
                 size_t to) {
    Tone tone;
    if (channels <= 0 || channel >= channels) return tone;
    const size_t frames = samples.size() / size_t(channels);
    to = std::min(to, frames);
    if (from >= to) return tone;
    auto at = [&](size_t frame) { return int(samples[frame * size_t(channels) + size_t(channel)]); };
    for (size_t i = from; i < to; ++i) tone.peak = std::max(tone.peak, std::abs(at(i)));
    // A crossing counts only after the signal has gone below minus the threshold and then above
    // plus it. A peak of 600 gives a threshold of 100, so wiggles within ±100 add no crossings.
    const int threshold = tone.peak / 6;
    int crossings = 0;
    bool low = false;
    size_t first = 0, last = 0;
    for (size_t i = from; i < to; ++i) {
        int v = at(i);
        if (v < -threshold) low = true;
        if (low && v > threshold) {
            low = false;
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // The span from the first to the last counted crossing holds crossings - 1 cycles. For
    // example, 5 crossings over 80 frames at 8000 Hz give 4 × 8000 / 80 = 400 Hz.
    if (crossings >= 2) tone.hz = double(crossings - 1) * rate / double(last - first);
    return tone;
}

double MiddleHz(const std::vector<int16_t>& mono, uint32_t rate) {
    return MeasureTone(mono, rate, 1, 0, mono.size() / 4, mono.size() * 3 / 4).hz;
}

Decoded DecodeMono(const TempDir& dir, const std::string& file, uint32_t rate) {
    std::string out = dir.File("decoded.raw"), log = dir.File("decoded.log");
    std::string command = "ffmpeg -nostdin -v error -y -i '" + file + "' -f s16le -ac 1 -ar " + std::to_string(rate) +
                          " '" + out + "' 2>'" + log + "'";
    unlink(out.c_str());  // a failed run must not leave the last one's samples
    Decoded d;
    int status = system(command.c_str());
    d.errors = TempDir::Read(log);
    if (status != 0) d.errors += "\nffmpeg exit " + std::to_string(status);
    std::string raw = TempDir::Read(out);
    // Two bytes make one sample, so an odd trailing byte is dropped. Seconds is then the sample
    // count divided by the asked rate.
    d.pcm.resize(raw.size() / 2);
    memcpy(d.pcm.data(), raw.data(), d.pcm.size() * 2);
    d.seconds = double(d.pcm.size()) / rate;
    return d;
}

}  // namespace pcm
