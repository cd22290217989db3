#include <gtest/gtest.h>

#include "FrameHeader.h"

TEST(FrameHeader, Mpeg1Layer3At128kJointStereo) {
    Mp3FrameHeader h = ParseFrameHeader(0xFFFB9064);
    EXPECT_EQ(h.sync, 0xFFF);
    EXPECT_EQ(h.versionIndex, 0);
    EXPECT_EQ(h.layerIndex, 2);
    EXPECT_EQ(h.protection, 0);
    EXPECT_EQ(h.bitrateIndex, 9);
    EXPECT_EQ(h.bitrate, 128);
    EXPECT_EQ(h.sampleRate, 44100u);
    EXPECT_EQ(h.channelMode, 1);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.modeExtension, 2);
    EXPECT_EQ(h.padding, 0);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.samplesPerFrame, 1152u);
    EXPECT_EQ(h.frameLength, 417u);
    EXPECT_EQ(IsLayer3Frame(0xFFFB9064), 1);

    // The padding bit adds one byte.
    EXPECT_EQ(ParseFrameHeader(0xFFFB9264).frameLength, 418u);
    // A CRC is announced by a clear protection bit.
    EXPECT_EQ(ParseFrameHeader(0xFFFA9064).protection, 1);
}

TEST(FrameHeader, EveryFieldComesFromItsBits) {
    // MPEG-1 Layer III, 320 kbit/s, 32 kHz, padded, private, mono, rights,
    // original, emphasis 3.
    Mp3FrameHeader h = ParseFrameHeader(0xFFFBEBCF);
    EXPECT_EQ(h.bitrateIndex, 14);
    EXPECT_EQ(h.bitrate, 320);
    EXPECT_EQ(h.sampleRateIndex, 2);
    EXPECT_EQ(h.sampleRate, 32000u);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.privateBit, 1);
    EXPECT_EQ(h.channelMode, 3);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.modeExtension, 0);
    EXPECT_EQ(h.rightsFlag, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
    EXPECT_EQ(h.frameLength, 144u * 320000 / 32000 + 1);
}

struct RateCase {
    uint32_t word;
    uint16_t version;
    uint32_t sampleRate;
    uint16_t bitrate;
    uint32_t frameLength;
};

TEST(FrameHeader, Mpeg2And25ParseToTheirRates) {
    const RateCase cases[] = {
        // MPEG-2 Layer III: 64 kbit/s at 22,050, 24,000, 16,000 Hz.
        {0xFFF38000, 1, 22050, 64, 72 * 64000 / 22050},
        {0xFFF38400, 1, 24000, 64, 72 * 64000 / 24000},
        {0xFFF38800, 1, 16000, 64, 72 * 64000 / 16000},
        // MPEG-2 Layer III: lowest and highest bit rates.
        {0xFFF31000, 1, 22050, 8, 72 * 8000 / 22050},
        {0xFFF3E000, 1, 22050, 160, 72 * 160000 / 22050},
        // MPEG-2.5 Layer III (bit 20 clear): 11,025, 12,000, 8,000 Hz.
        {0xFFE34000, 2, 11025, 32, 72 * 32000 / 11025},
        {0xFFE34400, 2, 12000, 32, 72 * 32000 / 12000},
        {0xFFE34800, 2, 8000, 32, 72 * 32000 / 8000},
        // MPEG-1 at 48 kHz.
        {0xFFFB9400, 0, 48000, 128, 144 * 128000 / 48000},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Mp3FrameHeader h = ParseFrameHeader(c.word);
        EXPECT_EQ(h.versionIndex, c.version);
        EXPECT_EQ(h.layerIndex, 2);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.samplesPerFrame, c.version == 0 ? 1152u : 576u);
        EXPECT_EQ(h.frameLength, c.frameLength);
        EXPECT_EQ(IsLayer3Frame(c.word), 1);
    }
}

TEST(FrameHeader, LayersOneAndTwoUseTheirOwnRows) {
    EXPECT_EQ(ParseFrameHeader(0xFFFDE000).layerIndex, 1);    // MPEG-1 Layer II
    EXPECT_EQ(ParseFrameHeader(0xFFFDE000).bitrate, 384);
    EXPECT_EQ(ParseFrameHeader(0xFFFFE000).layerIndex, 0);    // MPEG-1 Layer I
    EXPECT_EQ(ParseFrameHeader(0xFFFFE000).bitrate, 448);
    EXPECT_EQ(ParseFrameHeader(0xFFF7E000).bitrate, 256);     // MPEG-2 Layer I
    EXPECT_EQ(ParseFrameHeader(0xFFF5E000).bitrate, 160);     // MPEG-2 Layer II
}

TEST(FrameHeader, UnusableWords) {
    const uint32_t words[] = {
        0xFFFD9064,  // Layer II
        0xFFFF9064,  // Layer I
        0xFFF99064,  // reserved layer
        0xFFFB9C64,  // reserved sample rate
        0xFFF39C64,  // reserved sample rate, MPEG-2
        0xFFFB0064,  // free format
        0xFFFBF064,  // bit-rate index 15
        0xFF7B9064,  // a sync bit missing
        0x00000000,
        0x494433FF,  // "ID3" tag start
    };
    for (uint32_t w : words) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        EXPECT_EQ(IsLayer3Frame(w), 0);
    }
    EXPECT_EQ(ParseFrameHeader(0xFFFB9C64).sampleRate, 0u);
    EXPECT_EQ(ParseFrameHeader(0xFFFB9C64).frameLength, 0u);
    EXPECT_EQ(ParseFrameHeader(0xFFFB0064).bitrate, 0);
    EXPECT_EQ(ParseFrameHeader(0xFFFBF064).bitrate, 0);
}

TEST(FrameHeader, WordIsReadBigEndian) {
    const uint8_t bytes[] = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_EQ(FrameHeaderWord(bytes), 0xFFFB9064u);
}

// Every usable frame is long enough for a walker to move past its header,
// and no longer than the largest Layer III frame, whatever the other bits.
TEST(FrameHeader, EveryUsableWordHasASaneLength) {
    uint32_t usable = 0;
    for (uint32_t low = 0; low < (1u << 21); ++low) {
        uint32_t word = 0xFFE00000u | low;
        if (!IsLayer3Frame(word)) continue;
        ++usable;
        Mp3FrameHeader h = ParseFrameHeader(word);
        ASSERT_GE(h.frameLength, 24u) << std::hex << word;
        ASSERT_LE(h.frameLength, 1441u) << std::hex << word;
    }
    // Four version bit patterns (MPEG-2.5 ignores bit 19), 14 bit rates,
    // 3 sample rates, the protection bit and the ten bits below the rate.
    EXPECT_EQ(usable, 4u * 14 * 3 * 2 * 1024);
}
