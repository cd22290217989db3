// The three held voice effects: echo, lowered voice and comic voice. The
// buttons only raise and lower the engine's flags (Press*/Release*); the
// mixer transforms the levelled voice of each pass in place, treating the
// interleaved samples as one sequence. Truncation is toward zero.
//
// User-interface thread only.
#pragma once
#include <cstdint>

#include "EngineState.h"

// No echo is heard until this long after the echo button went down.
inline constexpr uint32_t kEchoSilentMs = 150;
// The lowered and comic voices leave shorter passes alone.
inline constexpr uint32_t kMinPitchSamples = 16;

// Adds `a` and `b`, clamped to -32,767 .. 32,767.
inline int16_t AddSaturated(int32_t a, int32_t b) {
    int32_t sum = a + b;
    if (sum > 32767) return 32767;
    if (sum < -32767) return -32767;
    return int16_t(sum);
}

// Echo button down (also each key repeat): empties the delay line and
// restarts the silent period from `nowMs`.
void PressEcho(EngineState& state, uint32_t nowMs);
void ReleaseEcho(EngineState& state);

// Echo: queues the pass's samples on the delay line and, once the silent
// period is over, adds the delayed samples at half amplitude. The delay is
// what the line held when the period ended and stays constant.
void ApplyEcho(EngineState& state, int16_t* samples, uint32_t n, uint32_t nowMs);

// Lowered voice: stretches the first 65 % of the pass over the whole pass
// and ramps its last ten samples toward the pass's original last sample.
// Passes under 16 samples are left alone.
void ApplyVoiceDown(int16_t* samples, uint32_t n);

// Comic voice: the pass compressed to its first half, heard twice, with a
// ten-sample ramp across the seam. Passes under 16 samples are left alone.
void ApplyTanukiVoice(int16_t* samples, uint32_t n);

// At most one effect, echo before lowered voice before comic voice.
void ApplyVoiceEffect(EngineState& state, int16_t* samples, uint32_t n, uint32_t nowMs);
