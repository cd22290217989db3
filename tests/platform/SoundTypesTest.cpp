/*
 * Checks three conversions. PCM format flags must round-trip through PcmFormat values. ALSA mixer
 * element and selector names must map to source component types. PulseAudio form-factor strings
 * must map to form factors.
 */
#include <gtest/gtest.h>

#include "AlsaDevices.h"
#include "PulseEndpoints.h"
#include "SoundTypes.h"

using namespace snd;

namespace {

TEST(SoundTypes, FormatFlagsRoundTrip) {
    // Steps through each single-bit flag up to kFormat4S16, so every bit in that range must name a
    // format that converts back to the same flag.
    for (uint32_t flag = 1; flag <= kFormat4S16; flag <<= 1) {
        PcmFormat f = FormatOfFlag(flag);
        EXPECT_EQ(FormatFlag(f), flag);
    }
    EXPECT_EQ(FormatOfFlag(kFormat2S08), (PcmFormat{22050, 2, 8}));
    EXPECT_EQ(FormatOfFlag(kFormat1M16), (PcmFormat{11025, 1, 16}));
    // A format with no flag gives 0.
    EXPECT_EQ(FormatFlag(PcmFormat{48000, 2, 16}), 0u);
    // 44,100 samples a second × 2 channels × 2 bytes = 176,400.
    EXPECT_EQ((PcmFormat{44100, 2, 16}).BytesPerSecond(), 176400u);
}

// How mixer element and selector item names map onto the input types.
TEST(SoundTypes, AlsaNamesGiveComponentTypes) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"Mic", kSrcMicrophone},          {"Front Mic", kSrcMicrophone}, {"Internal Mic Boost", kSrcMicrophone},
        {"Stereo Mix", kSrcWaveOut},      {"Loopback", kSrcWaveOut},     {"Monitor", kSrcWaveOut},
        {"What U Hear", kSrcWaveOut},     {"Line", kSrcLine},            {"Line In", kSrcLine},
        {"CD", kSrcCompactDisc},          {"Capture", kSrcUndefined},    {"Digital", kSrcUndefined},
    };
    // Any name holding "Mic" is a microphone, and loopback-style names count as wave out; names
    // that match no rule, like "Capture", give kSrcUndefined.
    for (auto [name, type] : cases) EXPECT_EQ(AlsaMixer::ComponentTypeOfName(name), type) << name;
}

TEST(SoundTypes, PulseFormFactors) {
    // A missing property counts as a microphone, and both "internal" and "speaker" fall to line
    // level.
    EXPECT_EQ(PulseEndpoints::FormFactorOf(nullptr), kFormFactorMicrophone);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("microphone"), kFormFactorMicrophone);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("webcam"), kFormFactorMicrophone);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("headset"), kFormFactorHeadset);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("handset"), kFormFactorHandset);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("internal"), kFormFactorLineLevel);
    EXPECT_EQ(PulseEndpoints::FormFactorOf("speaker"), kFormFactorLineLevel);
}

}  // namespace
