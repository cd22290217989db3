/*
 * Decodes 32-bit MPEG audio frame headers into their fields, looks up the bitrate and sample rate
 * in tables, and derives the frame length from them. IsLayer3Frame accepts only Layer III headers
 * with a usable bitrate and sample rate. NextLayer3Frame scans a buffer for the next such header.
 * FindFrameRun reads data through a reader to find a header followed by two more at the offsets
 * their lengths give, then measures the largest frame in that run.
 */
#include "FrameHeader.h"

#include <algorithm>
#include <vector>

namespace {

// kbit/s by [row][bitrateIndex]. Rows: MPEG-1 Layer I, II, III; MPEG-2 and
// MPEG-2.5 Layer I; MPEG-2 and MPEG-2.5 Layers II and III.
constexpr uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz by [versionIndex][sampleRateIndex].
constexpr uint32_t kSampleRates[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

uint16_t BitrateOf(uint16_t versionIndex, uint8_t layerIndex, uint8_t bitrateIndex) {
    if (layerIndex > 2) return 0;
    int row;
    if (versionIndex == 0) row = layerIndex;
    else row = layerIndex == 0 ? 3 : 4;
    return kBitrates[row][bitrateIndex & 15];
}

}  // namespace

Mp3FrameHeader ParseFrameHeader(uint32_t word) {
    Mp3FrameHeader h{};
    h.sync = uint16_t(word >> 20);
    // The two layer bits count down, so bits 3 give Layer I (0) and bits 1 give Layer III (2).
    h.layerIndex = uint8_t(3 - ((word >> 17) & 3));
    // A clear bit 20 gives MPEG-2.5 (2); otherwise bit 19 picks MPEG-1 (0) or MPEG-2 (1).
    if (!(word & (1u << 20))) h.versionIndex = 2;
    else h.versionIndex = (word & (1u << 19)) ? 0 : 1;
    // The protection bit is inverted: a clear bit gives protection 1.
    h.protection = (word & (1u << 16)) ? 0 : 1;
    h.bitrateIndex = uint8_t((word >> 12) & 15);
    h.sampleRateIndex = uint8_t((word >> 10) & 3);
    h.padding = uint8_t((word >> 9) & 1);
    h.privateBit = uint8_t((word >> 8) & 1);
    h.channelMode = uint8_t((word >> 6) & 3);
    h.modeExtension = uint8_t((word >> 4) & 3);
    h.rightsFlag = uint8_t((word >> 3) & 1);
    h.original = uint8_t((word >> 2) & 1);
    h.emphasis = uint8_t(word & 3);
    h.channels = h.channelMode == 3 ? 1 : 2;
    h.bitrate = BitrateOf(h.versionIndex, h.layerIndex, h.bitrateIndex);
    // Sample-rate index 3 gives 0, which leaves frameLength at 0.
    h.sampleRate = kSampleRates[h.versionIndex][h.sampleRateIndex];
    h.samplesPerFrame = h.versionIndex == 0 ? 1152 : 576;
    if (h.sampleRate != 0) {
        // For MPEG-1 at 128 kbps and 44100 Hz: 128 * 1152 * 1000 / 44100 = 3343, divided by 8 is
        // 417, plus 1 with padding.
        h.frameLength = uint32_t(uint64_t(h.bitrate) * h.samplesPerFrame * 1000 / h.sampleRate) / 8 + h.padding;
    }
    return h;
}

int IsLayer3Frame(uint32_t word) {
    Mp3FrameHeader h = ParseFrameHeader(word);
    // sync holds 12 bits and the mask checks the top 11 of them; a bitrate index of 0 or 15 gives
    // bitrate 0 and is refused.
    return (h.sync & 0xFFE) == 0xFFE && h.layerIndex == 2 && h.bitrate != 0 && h.sampleRate != 0 ? 1 : 0;
}

uint32_t NextLayer3Frame(const uint8_t* data, uint32_t end, uint32_t& at) {
    // Advances at one byte at a time; on success at is left on the header, and on failure it ends
    // where fewer than four bytes remain.
    for (; at + 4 <= end; ++at) {
        uint32_t word = FrameHeaderWord(data + at);
        if (!IsLayer3Frame(word)) continue;
        // Shorter than its own header would walk nowhere: not a frame.
        uint32_t length = ParseFrameHeader(word).frameLength;
        if (length >= 4) return length;
    }
    return 0;
}

namespace {

// The usable frame header at `at`, or 0 when the word there is not one or
// lies (partly) beyond the data.
uint32_t FrameAt(const FrameReader& read, uint64_t at) {
    uint8_t bytes[4];
    if (read(at, bytes, 4) != 4) return 0;
    const uint32_t word = FrameHeaderWord(bytes);
    return IsLayer3Frame(word) ? word : 0;
}

}  // namespace

bool FindFrameRun(uint64_t size, uint32_t window, const FrameReader& read, FrameRun& run) {
    // Fewer than four bytes cannot hold a header.
    if (size <= 3 || window == 0) return false;
    std::vector<uint8_t> bytes(window);
    for (uint64_t windowStart = 0;;) {
        const size_t got = read(windowStart, bytes.data(), window);
        if (got == 0) return false;
        // A header is only sought where all four of its bytes lie inside the current window; the
        // two confirming frames are read through read and may lie beyond it.
        for (size_t i = 0; i + 4 <= got; ++i) {
            const uint32_t word = FrameHeaderWord(bytes.data() + i);
            if (!IsLayer3Frame(word)) continue;
            const Mp3FrameHeader first = ParseFrameHeader(word);
            const uint64_t hit = windowStart + i;
            // The frame must be followed by two more, each where the one
            // before it says.
            const uint64_t second = hit + first.frameLength;
            const uint32_t secondWord = FrameAt(read, second);
            // A header whose lengths lead to anything but two more headers is skipped, and the
            // scan goes on at the next byte.
            if (!secondWord || !FrameAt(read, second + ParseFrameHeader(secondWord).frameLength)) continue;

            run.offset = uint32_t(hit);
            run.first = first;
            run.largest = first.frameLength;
            uint64_t at = hit;
            // The walk stops at the first non-header or once fewer than five bytes remain from the
            // next frame start.
            while (const uint32_t w = FrameAt(read, at)) {
                const uint32_t length = ParseFrameHeader(w).frameLength;
                run.largest = std::max(run.largest, length);
                at += length;
                if (at + 4 >= size) break;
            }
            return true;
        }
        // The next window starts right after the bytes just read; a read of 0 ends the search with
        // false.
        windowStart += got;
    }
}
