#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "VoiceEffects.h"

namespace {

// Bytes waiting on the delay line.
uint32_t Queued(const EngineState& state) {
    const Block* head = state.echoLine.head;
    return head ? state.echoLine.totalBytes - head->position : 0;
}

std::vector<int16_t> Ramp(size_t n, int start, int step) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(start + int(i) * step);
    return v;
}

}  // namespace

TEST(Echo, SilentForTheFirst150MsThenAHalfRepeatAtAConstantDelay) {
    EngineState state;
    PressEcho(state, 1000);
    EXPECT_TRUE(state.echoOn);

    // The signal: sample i of the whole run holds 2 * i, so a delayed sample
    // shows where it came from.
    std::vector<int16_t> heard;
    std::vector<int16_t> voice;
    auto pass = [&](uint32_t now, uint32_t n) {
        std::vector<int16_t> s(n);
        for (uint32_t k = 0; k < n; ++k) s[k] = int16_t(2 * (voice.size() + k));
        voice.insert(voice.end(), s.begin(), s.end());
        ApplyEcho(state, s.data(), n, now);
        heard.insert(heard.end(), s.begin(), s.end());
    };
    // Passes up to and including start + 150 ms only fill the line.
    for (uint32_t t = 1030; t <= 1150; t += 30) pass(t, 100);
    EXPECT_EQ(heard, voice);
    EXPECT_EQ(Queued(state), 1000u);
    // From then on every sample carries the one from 500 samples before at
    // half amplitude, whatever the pass lengths.
    pass(1151, 100);
    pass(1180, 37);
    pass(1210, 250);
    pass(1240, 1);
    for (size_t i = 500; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], voice[i] + voice[i - 500] / 2) << i;
    }
    EXPECT_EQ(Queued(state), 1000u);  // the delay stays constant

    // Release keeps the line; the next press empties it and starts again.
    ReleaseEcho(state);
    EXPECT_FALSE(state.echoOn);
    EXPECT_EQ(Queued(state), 1000u);
    PressEcho(state, 5000);
    EXPECT_EQ(state.echoLine.count, 0);
    EXPECT_EQ(state.echoStart, 5000u);
}

TEST(Echo, RepeatSaturatesAndTruncates) {
    EngineState state;
    PressEcho(state, 0);
    std::vector<int16_t> first = {-32767, 32767, -3, 3};
    ApplyEcho(state, first.data(), 4, 100);  // fills the line only
    std::vector<int16_t> second = {-20000, 20000, 0, 0};
    ApplyEcho(state, second.data(), 4, 151);
    EXPECT_EQ(second, (std::vector<int16_t>{-32767, 32767, -1, 1}));
}

TEST(Echo, ClockWrapDoesNotEndTheSilentPeriodEarly) {
    EngineState state;
    PressEcho(state, 0xFFFFFFF0u);
    std::vector<int16_t> s(8, 1000);
    ApplyEcho(state, s.data(), 8, 100);  // 116 ms after the press
    EXPECT_EQ(s, std::vector<int16_t>(8, 1000));
    ApplyEcho(state, s.data(), 8, 140);  // 156 ms
    EXPECT_EQ(s, std::vector<int16_t>(8, 1500));
}

TEST(VoiceDown, HundredSamplePassStretchesAndRampsToTheOldLastSample) {
    const uint32_t n = 100;
    std::vector<int16_t> in = Ramp(n, 0, 10);  // sample i holds 10 * i
    in[n - 1] = -5000;
    std::vector<int16_t> s = in;
    ApplyVoiceDown(s.data(), n);

    EXPECT_EQ(s[0], in[0]);
    for (uint32_t k = 1; k < n - 10; ++k) {
        int index = s[k] / 10;
        int expected = int(0.65 * (k + 1));
        EXPECT_LE(std::abs(index - expected), 1) << k;
        EXPECT_EQ(s[k] % 10, 0) << k;
    }
    // The last ten samples run from sample 90 toward the old last sample.
    const int16_t u = s[90];  // sample 90 after the stretch starts the ramp
    ASSERT_LE(std::abs(u / 10 - int(0.65 * 91)), 1);
    const double step = (-5000 - u) / 10.0;
    double v = u;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s[90 + i], int16_t(v)) << i;
        v += step;
    }
    EXPECT_GT(s[99], -5000);  // the ramp stops one step short of it
}

TEST(VoiceDown, IndexMappingByRepeatedSubtraction) {
    const uint32_t n = 40;
    std::vector<int16_t> s = Ramp(n, 0, 1);
    ApplyVoiceDown(s.data(), n);
    // The part before the ramp follows the repeated subtraction exactly.
    double pos = 0.65 * n;
    for (uint32_t k = n - 1; k >= 1; --k) {
        if (k < n - 10) {
            EXPECT_EQ(s[k], int16_t(int(pos))) << k;
        }
        pos -= 0.65;
        if (pos < 0) pos = 0;
    }
}

TEST(TanukiVoice, HalvesAndRepeatsWithASeamRamp) {
    const uint32_t n = 100;
    std::vector<int16_t> in = Ramp(n, 0, 7);
    std::vector<int16_t> s = in;
    ApplyTanukiVoice(s.data(), n);
    const uint32_t last = 49;  // ceil(n / 2) - 1
    for (uint32_t l = 0; l < last; ++l) EXPECT_EQ(s[l], in[2 * l]) << l;
    // The repeat: samples n - L .. n - 1 are samples 1 .. L of the halved
    // pass, except where the seam ramp runs (L .. L + 9).
    for (uint32_t t = last + 10; t < n; ++t) EXPECT_EQ(s[t], in[2 * (t - (n - last) + 1)]) << t;
    // Ramp from the halved pass's last sample toward sample L + 10.
    const double a = in[2 * last];
    const double b = s[last + 10];
    double v = a;
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(s[last + i], int16_t(v)) << i;
        v += (b - a) / 10.0;
    }
}

TEST(TanukiVoice, OddPassKeepsItsLength) {
    const uint32_t n = 33;
    std::vector<int16_t> in = Ramp(n, 1, 1);
    std::vector<int16_t> s = in;
    ApplyTanukiVoice(s.data(), n);
    const uint32_t last = 16;  // ceil(33 / 2) - 1
    for (uint32_t l = 0; l < last; ++l) EXPECT_EQ(s[l], in[2 * l]);
    for (uint32_t t = last + 10; t < n; ++t) EXPECT_EQ(s[t], in[2 * (t - (n - last) + 1)]) << t;
}

TEST(TanukiVoice, ShortPassesRampToTheirLastSampleAndWriteNothingBeyond) {
    for (uint32_t n = 16; n <= 21; ++n) {
        SCOPED_TRACE(n);
        std::vector<int16_t> s = Ramp(n + 12, 1000, 100);
        for (uint32_t i = n; i < s.size(); ++i) s[i] = 12345;  // beyond the pass
        std::vector<int16_t> in = s;
        ApplyTanukiVoice(s.data(), n);
        for (uint32_t i = n; i < s.size(); ++i) EXPECT_EQ(s[i], 12345);
        const uint32_t last = (n + 1) / 2 - 1;
        const double a = in[2 * last];
        // The end point lies inside the pass from n = 20 on; before that the
        // pass's own last sample stands in for it.
        const double b = last + 10 <= n - 1 ? s[last + 10] : s[n - 1];
        double v = a;
        for (uint32_t i = 0; last + i < n && i < 10; ++i) {
            EXPECT_EQ(s[last + i], int16_t(v)) << i;
            v += (b - a) / 10.0;
        }
    }
}

TEST(PitchEffects, PassesUnderSixteenSamplesAreUntouched) {
    for (uint32_t n = 0; n < 16; ++n) {
        std::vector<int16_t> in = Ramp(n, -300, 41);
        std::vector<int16_t> s = in;
        ApplyVoiceDown(s.data(), n);
        EXPECT_EQ(s, in) << n;
        ApplyTanukiVoice(s.data(), n);
        EXPECT_EQ(s, in) << n;
        EngineState state;
        state.voiceDownOn = true;
        state.tanukiVoiceOn = true;
        ApplyVoiceEffect(state, s.data(), n, 0);
        EXPECT_EQ(s, in) << n;
    }
}

TEST(VoiceEffect, EchoWinsThenLoweredVoiceThenComicVoice) {
    const std::vector<int16_t> in = Ramp(64, 0, 50);
    auto run = [&](bool echo, bool down, bool tanuki) {
        EngineState state;
        if (echo) PressEcho(state, 0);
        state.voiceDownOn = down;
        state.tanukiVoiceOn = tanuki;
        std::vector<int16_t> s = in;
        ApplyVoiceEffect(state, s.data(), uint32_t(s.size()), 1000);
        return s;
    };
    std::vector<int16_t> echoOnly = in;
    for (auto& x : echoOnly) x = AddSaturated(x, x / 2);  // line held only this pass
    std::vector<int16_t> downOnly = in;
    ApplyVoiceDown(downOnly.data(), 64);
    std::vector<int16_t> tanukiOnly = in;
    ApplyTanukiVoice(tanukiOnly.data(), 64);

    EXPECT_EQ(run(true, true, true), echoOnly);
    EXPECT_EQ(run(true, true, false), echoOnly);
    EXPECT_EQ(run(false, true, true), downOnly);
    EXPECT_EQ(run(false, false, true), tanukiOnly);
    EXPECT_EQ(run(false, false, false), in);
    EXPECT_NE(downOnly, in);
    EXPECT_NE(tanukiOnly, in);
}
