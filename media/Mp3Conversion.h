// Mp3Conversion: what one MP3 source (a song file, an effect resource) needs
// to be turned into PCM frame by frame through the MP3 conversion (Acm.h):
// the conversion stream, its prepared header, a source buffer for one frame
// and a destination buffer for one frame's PCM. Songs and sound effects own
// one each; they read the frames, this class converts them and counts the
// conversions that give nothing.
//
// One thread (the user-interface thread), like the stream it holds.
#pragma once
#include <cstdint>

#include "Acm.h"
#include "BlockList.h"
#include "FrameHeader.h"

struct Mp3Conversion {
    // The messages of a conversion that cannot be set up or run.
    static constexpr const char* kNoCodec = "Can't findout mp3 codec on this computer.";
    static constexpr const char* kNoStream = "Can't start a engine of decode mp3 to PCM.";
    static constexpr const char* kNoPrepare = "Can't prepare for decode mp3 to PCM.";
    // More conversions than this in a row without PCM (and not at the end)
    // mean the data does not decode.
    static constexpr int kMaxIdleConversions = 200;

    // What ConvertFrame did.
    enum class Frame {
        kPcm,          // PCM came out (destinationLengthUsed bytes), or this was the last frame
        kNothingYet,   // no PCM; go on with the next frame
        kCodecFailed,  // the conversion failed
        kStalled,      // more than kMaxIdleConversions conversions in a row gave nothing
    };

    Mp3Conversion() = default;
    ~Mp3Conversion() { ReleaseConversion(); }
    Mp3Conversion(const Mp3Conversion&) = delete;
    Mp3Conversion& operator=(const Mp3Conversion&) = delete;

    // Releases what is held, fills `pcm` with the suggested PCM format of
    // `source`, opens the stream and prepares the header, with a source
    // buffer of the source's block size and a destination buffer for the
    // PCM of such a block. Null on success, else the message to show
    // (kNoCodec, kNoStream or kNoPrepare); after a failure nothing is held.
    const char* OpenConversion(const acm::Mp3WaveFormat& source, acm::WaveFormatEx& pcm);
    // Unprepares the header, closes the stream and frees both buffers.
    void ReleaseConversion();
    // Makes the source buffer `size` bytes, for a frame larger than the
    // block size. False when the memory cannot be had (the old buffer stays).
    bool GrowSourceBuffer(uint32_t size);

    // Converts the first `length` bytes of the source buffer (one frame),
    // starting the decoder afresh when `restart` is set, and clears
    // `restart`. `idle` counts the conversions in a row that gave no PCM;
    // the caller starts it at 0 for each run of frames. `last` marks the
    // last frame of the data: it ends the run whether PCM came or not.
    Frame ConvertFrame(uint32_t length, bool last, int& idle);
    // Bytes of PCM the last conversion gave, in dstBuffer.
    uint32_t Produced() const { return acmHeader.destinationLengthUsed; }
    // Appends the PCM of the last conversion to `list`: as it is when the
    // output format is the source's, else converted from `pcm`'s format to
    // `outRate` and `outChannels` (AppendConverted).
    void AppendOutput(CBlockList& list, const acm::Mp3WaveFormat& source, const acm::WaveFormatEx& pcm,
                      uint32_t outRate, uint8_t outChannels) const;

    acm::Stream* acmStream = nullptr;
    acm::StreamHeader acmHeader{};
    uint8_t* srcBuffer = nullptr;
    uint8_t* dstBuffer = nullptr;
    uint32_t srcBufferSize = 0;
    uint32_t dstBufferSize = 0;
    // The next conversion starts the decoder afresh (after a seek, or for a
    // new decoding).
    bool restart = true;
};

// Puts what the first frame of `run` says (channels, sample rate, bit rate
// in bytes per second, padding flag: 1 set, 2 clear) and the run's largest
// frame length as block size into `format`.
void SetSourceFormat(acm::Mp3WaveFormat& format, const FrameRun& run);

// Appends `bytes` of PCM in `source` (16-bit, `sourceRate`, `sourceChannels`)
// to `list` at `outRate` and `outChannels`, taking for each output unit the
// nearest earlier source sample (no filtering). Shared by songs and effects.
void AppendConverted(CBlockList& list, const uint8_t* source, uint32_t bytes, uint32_t sourceRate,
                     uint8_t sourceChannels, uint32_t outRate, uint8_t outChannels);
