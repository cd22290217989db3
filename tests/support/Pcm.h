// Test sound: sine tones to feed in, ffmpeg to decode what came out, and a
// tone's pitch and peak measured from 16-bit samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TempDir;

namespace pcm {

// `frames` frames of a sine at `hz` and `amplitude`, the same on each of
// `channels` interleaved channels, starting at frame `firstFrame` of the
// tone (so that passes made one after another join without a jump).
std::vector<int16_t> Sine(uint32_t rate, double hz, double amplitude, size_t frames, int channels = 1,
                          uint64_t firstFrame = 0);

struct Tone {
    double hz = 0;  // 0 when fewer than two cycles were found
    int peak = 0;   // largest magnitude
};

// The tone on one channel of interleaved samples, over frames [from, to):
// its frequency from the rising zero crossings between the first and the
// last one counted, with hysteresis (a sixth of the peak) against coding
// noise, and its peak.
Tone MeasureTone(const std::vector<int16_t>& samples, uint32_t rate, int channels = 1, int channel = 0,
                 size_t from = 0, size_t to = SIZE_MAX);
// MeasureTone of the middle half of mono samples, away from a decoder's
// start and end.
double MiddleHz(const std::vector<int16_t>& mono, uint32_t rate);

struct Decoded {
    std::vector<int16_t> pcm;  // mono
    std::string errors;        // everything ffmpeg complained of; "" when clean
    double seconds = 0;
};

// Decodes `file` with ffmpeg to mono 16-bit samples at `rate`, with its
// output and log in `dir`.
Decoded DecodeMono(const TempDir& dir, const std::string& file, uint32_t rate = 44100);

}  // namespace pcm
