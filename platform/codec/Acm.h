// The MP3-to-PCM conversion that songs and effects use, shaped like the
// system's compression manager: a PCM format suggestion for an MPEG Layer-3
// source, a conversion stream opened from the 30-byte source format record,
// a size query for one frame's output and the conversion of one whole frame
// per call. Backed by libmpg123 fed one frame at a time; the first frames
// of a stream (an Info frame, frames whose bit reservoir reaches back
// before the stream) may give no PCM, and so does data that holds no frame
// (zeros, a tag), however long. A stream gives one PCM format throughout:
// frames at another sample rate or channel count are decoded to the
// stream's.
//
// Threads: a stream belongs to one thread (the user-interface thread).
// Failures are returned as non-zero result codes, never thrown.
#pragma once
#include <cstdint>

namespace acm {

#pragma pack(push, 1)
// The MPEG Layer-3 wave format record (30 bytes, little-endian layout).
struct Mp3WaveFormat {
    uint16_t formatTag;       // 85
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;      // 1
    uint16_t bitsPerSample;   // 0
    uint16_t extraSize;       // 12: the bytes from id to codecDelay
    uint16_t id;              // 1: MPEG
    uint32_t flags;           // 1: padding on, 2: padding off
    uint16_t blockSize;       // bytes of the largest frame
    uint16_t framesPerBlock;  // 1
    uint16_t codecDelay;      // 0
};

// The wave format record of PCM (18 bytes).
struct WaveFormatEx {
    uint16_t formatTag;  // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(Mp3WaveFormat) == 30);
static_assert(sizeof(WaveFormatEx) == 18);

constexpr uint16_t kFormatMpegLayer3 = 85;
constexpr uint16_t kFormatPcm = 1;

// Result codes.
enum Result : int {
    kOk = 0,
    kError = 1,         // the stream failed (decoder error)
    kBadFormat = 32,    // no conversion for this format
    kBadParam = 11,
    kNoMemory = 7,
    kUnprepared = 34,   // header not prepared for this stream
};

// Conversion flags. kConvertStart begins a new stream: what the decoder
// holds from earlier frames (its overlap, bit reservoir and any PCM not yet
// given) is dropped, as after a seek.
enum : uint32_t { kConvertBlockAlign = 0x4, kConvertStart = 0x10 };

// The source and destination of one conversion, prepared once.
struct StreamHeader {
    uint32_t size;  // sizeof(StreamHeader) for the system's layout: 84
    uint32_t status;
    uint8_t* source;
    uint32_t sourceLength;
    uint32_t sourceLengthUsed;
    uint8_t* destination;
    uint32_t destinationLength;
    uint32_t destinationLengthUsed;
    bool prepared;
};
constexpr uint32_t kStreamHeaderSize = 84;

struct Stream;

// Fills `pcm` with the PCM format that `source` decodes to: 16-bit signed
// samples at the source's rate and channel count. `pcm.formatTag` must be
// 1 (suggest by tag only). kBadFormat when `source` is not a Layer-3 format
// with 1 or 2 channels at an MPEG sample rate.
int FormatSuggest(const Mp3WaveFormat& source, WaveFormatEx& pcm);

// Opens a conversion from `source` to `pcm` (as FormatSuggest gave it).
// kBadFormat for any other pair, kNoMemory when the decoder cannot be made.
int StreamOpen(Stream** stream, const Mp3WaveFormat& source, const WaveFormatEx& pcm);
// Closes a stream and frees what it holds; null is ignored.
void StreamClose(Stream* stream);

// The largest number of PCM bytes that a source of `sourceBytes` bytes (one
// frame) may give in one conversion.
int StreamSize(Stream* stream, uint32_t sourceBytes, uint32_t* destinationBytes);

// Checks and marks a header for use with `stream`. `header.size` must be 84
// and both buffers present.
int StreamPrepareHeader(Stream* stream, StreamHeader& header);
int StreamUnprepareHeader(Stream* stream, StreamHeader& header);

// Converts header.sourceLength bytes (one frame) and sets
// destinationLengthUsed to the PCM bytes produced, which may be 0. PCM that
// does not fit the destination is kept and given by the next call. Data
// that is no frame is not a failure: it gives no PCM.
int StreamConvert(Stream* stream, StreamHeader& header, uint32_t flags);

}  // namespace acm
