// The encoder library's binary interface: the stream entry points that the
// console looks up by name at run time and the configuration record it
// hands to beInitStream. Every entry point uses the C calling convention
// and returns 0 for success, anything else for an error.
//
// The configuration record is a fixed layout: packed, little-endian,
// 331 bytes, checked below field by field.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the configuration record is little-endian");

namespace lame_enc {

inline constexpr uint32_t kConfigExtended = 256;  // the one configuration kind we take
inline constexpr uint32_t kConfigVersion = 1;
inline constexpr int32_t kModeStereo = 0;
inline constexpr int32_t kModeJointStereo = 1;
inline constexpr int32_t kModeMono = 3;
inline constexpr int32_t kPresetStream = 12;  // constant bit rate for live streams

// Errors returned by the entry points.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrorConfig = 1;     // the configuration was refused
inline constexpr uint32_t kErrorStream = 2;     // no such stream handle
inline constexpr uint32_t kErrorArgument = 3;   // a null pointer or too many samples
inline constexpr uint32_t kErrorEncoder = 4;    // the encoder failed
inline constexpr uint32_t kErrorMemory = 5;

}  // namespace lame_enc

#pragma pack(push, 1)
struct EncoderConfig {
    uint32_t configKind;        // kConfigExtended
    uint32_t structVersion;     // kConfigVersion
    uint32_t structSize;        // sizeof(EncoderConfig)
    uint32_t inputRate;         // Hz of the PCM handed in
    uint32_t outputRate;        // Hz of the MP3 stream; the encoder resamples
    int32_t mode;               // kModeMono (1 channel in) or a stereo mode (2 channels in)
    uint32_t bitrate;           // kbit/s
    uint32_t maxBitrate;        // kbit/s; the same as bitrate for constant bit rate
    int32_t preset;             // kPresetStream
    uint32_t mpegVersion;       // 0: follows from the output rate
    uint32_t psychoModel;       // 0
    uint32_t emphasis;          // 0
    int32_t privateBit;
    int32_t crc;
    int32_t rightsBit;
    int32_t originalBit;
    int32_t writeVbrHeader;     // must be 0: no tag frame
    int32_t enableVbr;          // must be 0: constant bit rate only
    int32_t vbrQuality;
    uint32_t abrBitrate;
    int32_t vbrMethod;
    int32_t disableReservoir;   // 1: every frame carries its own data
    int32_t strictIso;
    uint16_t quality;           // 0: the preset's; 1..10: algorithm quality 0..9 (0 best)
    uint8_t reserved[237];      // 0
};
#pragma pack(pop)

static_assert(sizeof(EncoderConfig) == 331);
static_assert(offsetof(EncoderConfig, configKind) == 0);
static_assert(offsetof(EncoderConfig, structVersion) == 4);
static_assert(offsetof(EncoderConfig, structSize) == 8);
static_assert(offsetof(EncoderConfig, inputRate) == 12);
static_assert(offsetof(EncoderConfig, outputRate) == 16);
static_assert(offsetof(EncoderConfig, mode) == 20);
static_assert(offsetof(EncoderConfig, bitrate) == 24);
static_assert(offsetof(EncoderConfig, maxBitrate) == 28);
static_assert(offsetof(EncoderConfig, preset) == 32);
static_assert(offsetof(EncoderConfig, mpegVersion) == 36);
static_assert(offsetof(EncoderConfig, psychoModel) == 40);
static_assert(offsetof(EncoderConfig, emphasis) == 44);
static_assert(offsetof(EncoderConfig, privateBit) == 48);
static_assert(offsetof(EncoderConfig, crc) == 52);
static_assert(offsetof(EncoderConfig, rightsBit) == 56);
static_assert(offsetof(EncoderConfig, originalBit) == 60);
static_assert(offsetof(EncoderConfig, writeVbrHeader) == 64);
static_assert(offsetof(EncoderConfig, enableVbr) == 68);
static_assert(offsetof(EncoderConfig, vbrQuality) == 72);
static_assert(offsetof(EncoderConfig, abrBitrate) == 76);
static_assert(offsetof(EncoderConfig, vbrMethod) == 80);
static_assert(offsetof(EncoderConfig, disableReservoir) == 84);
static_assert(offsetof(EncoderConfig, strictIso) == 88);
static_assert(offsetof(EncoderConfig, quality) == 92);
static_assert(offsetof(EncoderConfig, reserved) == 94);

struct EncoderVersion {
    uint8_t libraryMajor;
    uint8_t libraryMinor;
    uint8_t encoderMajor;
    uint8_t encoderMinor;
};

extern "C" {
// Opens a stream. On success writes the most 16-bit samples (all channels
// counted) one beEncodeChunk call takes, the output buffer size that call
// needs, and the stream handle (never 0).
using BeInitStream = uint32_t (*)(EncoderConfig* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                  uint32_t* stream);
// Encodes up to samplesPerChunk interleaved samples; writes only whole MP3
// frames into `output` (outputBufferSize bytes) and their byte count, which
// may be 0, into `*written`.
using BeEncodeChunk = uint32_t (*)(uint32_t stream, uint32_t sampleCount, const int16_t* samples, uint8_t* output,
                                   uint32_t* written);
// Encodes what the stream still holds, padded to whole frames.
using BeDeinitStream = uint32_t (*)(uint32_t stream, uint8_t* output, uint32_t* written);
using BeCloseStream = uint32_t (*)(uint32_t stream);
using BeVersion = void (*)(EncoderVersion* version);
// Constant-bit-rate streams carry no tag frame: nothing to write.
using BeWriteVBRHeader = uint32_t (*)(const char* path);
using BeWriteInfoTag = uint32_t (*)(uint32_t stream, const char* path);
}
