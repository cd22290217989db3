// MPEG audio frame headers: one 32-bit header word, read from the stream as
// four bytes in order and taken big-endian, parsed into its fields and the
// frame's size. The song decoder and the effect bank use it to find where MP3
// data starts and to walk it, frame delivery to cut the encoder's output
// into frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct Mp3FrameHeader {
    uint16_t sync;             // bits 31-20 (12 bits)
    uint8_t layerIndex;        // Layer I = 0, II = 1, III = 2, reserved = 3
    uint16_t versionIndex;     // 0 = MPEG-1, 1 = MPEG-2, 2 = MPEG-2.5
    uint8_t protection;        // 1 when a CRC follows the header
    uint8_t bitrateIndex;      // bits 15-12
    uint8_t sampleRateIndex;   // bits 11-10
    uint8_t padding;           // bit 9
    uint8_t privateBit;        // bit 8
    uint8_t channelMode;       // bits 7-6 (3 = single channel)
    uint8_t modeExtension;     // bits 5-4
    uint8_t rightsFlag;        // bit 3
    uint8_t original;          // bit 2
    uint8_t emphasis;          // bits 1-0
    uint8_t channels;          // 1 for single channel, else 2
    uint16_t bitrate;          // kbit/s; 0 for free format and index 15
    uint32_t sampleRate;       // Hz; 0 for the reserved index
    uint32_t samplesPerFrame;  // 1152 (MPEG-1) or 576 (MPEG-2, MPEG-2.5)
    uint32_t frameLength;      // bytes, header included; 0 when sampleRate is 0
};

// Fills every field from `word`; never fails. Any thread.
Mp3FrameHeader ParseFrameHeader(uint32_t word);

// 1 when `word` starts a usable Layer III frame (eleven sync bits, so
// MPEG-2.5 counts; a known bit rate and sample rate), else 0.
int IsLayer3Frame(uint32_t word);

// The header word of four bytes in stream order.
inline uint32_t FrameHeaderWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The walk that cuts a block of encoder output into frames, for sending and
// for recording alike: moves `at` to the next usable Layer III frame header
// that starts in data[at, end - 3) and returns that frame's length, which
// may reach past `end`; 0 when no header is left. Any thread.
uint32_t NextLayer3Frame(const uint8_t* data, uint32_t end, uint32_t& at);

// Reads up to `count` bytes at `offset` into `into` and gives how many it
// read: fewer only at the end of the data, 0 past it or when reading fails.
using FrameReader = std::function<size_t(uint64_t offset, uint8_t* into, size_t count)>;

// Where the MP3 data of a file or resource starts and how large its frames
// get.
struct FrameRun {
    uint32_t offset = 0;      // the first of three frames in a row
    Mp3FrameHeader first{};   // that frame's header
    uint32_t largest = 0;     // the largest frameLength walking on from it
};

// Finds the first usable frame that is followed by two more, each where the
// one before it says, in `size` bytes read through `read`, and walks on from
// it while frames follow frames, until the next offset plus 4 reaches
// `size`, keeping the largest frame length. Candidates are read `window`
// bytes at a time and only offsets whose 4 bytes lie inside one window are
// tried, so a header that straddles two windows is passed over; a window as
// large as the data tries every offset. False when there is no such run
// (always for 3 bytes or fewer). Any thread.
bool FindFrameRun(uint64_t size, uint32_t window, const FrameReader& read, FrameRun& run);
