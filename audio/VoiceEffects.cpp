#include "VoiceEffects.h"

#include <cstring>

namespace {

// Writes `count` samples from `start` running from `from` by `step` each,
// truncated; the running value advances by repeated addition.
void Ramp(int16_t* samples, uint32_t start, uint32_t count, double from, double step) {
    double value = from;
    for (uint32_t i = 0; i < count; ++i) {
        samples[start + i] = int16_t(value);
        value += step;
    }
}

}  // namespace

void PressEcho(EngineState& state, uint32_t nowMs) {
    state.echoLine.Clear();
    state.echoStart = nowMs;
    state.echoOn = true;
}

void ReleaseEcho(EngineState& state) { state.echoOn = false; }

void ApplyEcho(EngineState& state, int16_t* samples, uint32_t n, uint32_t nowMs) {
    if (n == 0) return;
    CBlockList& line = state.echoLine;
    if (Block* block = line.Append(n * 2)) memcpy(block->data, samples, size_t(n) * 2);

    // Milliseconds wrap; the silent period ends strictly after start + 150.
    if (int32_t(nowMs - (state.echoStart + kEchoSilentMs)) <= 0) return;

    for (uint32_t k = 0; k < n; ++k) {
        Block* head = line.head;
        if (!head) break;  // only when the line could not grow
        int16_t delayed;
        memcpy(&delayed, head->data + head->position, 2);
        head->position += 2;
        if (head->position + 1 >= head->length) line.Remove(head);
        samples[k] = AddSaturated(samples[k], delayed / 2);
    }
}

void ApplyVoiceDown(int16_t* samples, uint32_t n) {
    if (n < kMinPitchSamples) return;
    const int16_t last = samples[n - 1];
    double pos = 0.65 * n;
    for (uint32_t k = n - 1; k >= 1; --k) {
        // The source index never exceeds k, so it has not been overwritten.
        samples[k] = samples[uint32_t(pos)];
        pos -= 0.65;
        if (pos < 0) pos = 0;
    }
    const int16_t u = samples[n - 10];
    Ramp(samples, n - 10, 10, u, (last - u) / 10.0);
}

void ApplyTanukiVoice(int16_t* samples, uint32_t n) {
    if (n < kMinPitchSamples) return;
    // Every second sample to the front: L is the last index written.
    uint32_t last = 0;
    for (uint32_t l = 0;; ++l) {
        samples[l] = samples[2 * l];
        last = l;
        if (2 * (l + 1) >= n) break;
    }
    for (uint32_t k = last + 1; k < n; ++k) samples[k] = 0;
    // The compressed half once more at the end of the pass.
    for (uint32_t i = last, t = n - 1; i > 0 && t > 0; --i, --t) {
        samples[t] = int16_t(samples[t] + samples[i]);
    }
    // Ramp across the seam. In short passes the ramp's end point would lie
    // beyond the pass: the pass's last sample stands in for it, and nothing
    // past the pass is written.
    const int16_t a = samples[last];
    const int16_t b = last + 10 <= n - 1 ? samples[last + 10] : samples[n - 1];
    uint32_t count = n - last < 10 ? n - last : 10;
    Ramp(samples, last, count, a, (b - a) / 10.0);
}

void ApplyVoiceEffect(EngineState& state, int16_t* samples, uint32_t n, uint32_t nowMs) {
    if (state.echoOn) {
        ApplyEcho(state, samples, n, nowMs);
    } else if (state.voiceDownOn && n >= kMinPitchSamples) {
        ApplyVoiceDown(samples, n);
    } else if (state.tanukiVoiceOn && n >= kMinPitchSamples) {
        ApplyTanukiVoice(samples, n);
    }
}
