// Values shared by the sound back-ends and the engine: the PCM format, the
// wave-input format flags, the mixer's line and control kinds, and the
// result codes the device calls return.
#pragma once
#include <cstdint>

namespace snd {

// Interleaved little-endian PCM: unsigned 8-bit or signed 16-bit.
struct PcmFormat {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t BlockAlign() const { return uint32_t(channels) * bits / 8; }
    uint32_t BytesPerSecond() const { return rate * BlockAlign(); }
    bool operator==(const PcmFormat&) const = default;
};

// Format flags of a wave-input device: rate 1 = 11,025 Hz, 2 = 22,050 Hz,
// 4 = 44,100 Hz; M mono, S stereo; 08 unsigned 8-bit, 16 signed 16-bit.
enum : uint32_t {
    kFormat1M08 = 0x00000001,
    kFormat1S08 = 0x00000002,
    kFormat1M16 = 0x00000004,
    kFormat1S16 = 0x00000008,
    kFormat2M08 = 0x00000010,
    kFormat2S08 = 0x00000020,
    kFormat2M16 = 0x00000040,
    kFormat2S16 = 0x00000080,
    kFormat4M08 = 0x00000100,
    kFormat4S08 = 0x00000200,
    kFormat4M16 = 0x00000400,
    kFormat4S16 = 0x00000800,
};
// The flag for one format, or 0 when the format has none.
uint32_t FormatFlag(const PcmFormat& format);
// The format a single flag stands for.
PcmFormat FormatOfFlag(uint32_t flag);

// Results of the wave-input device calls, after the system's own codes.
enum class DeviceResult {
    Ok,
    InvalidHandle,  // the device is not open
    NoDriver,       // the device or its driver is gone
    NoMemory,
    StillPlaying,   // buffers are still queued at close
    Failed,         // any other failure
};

// Mixer line component types and target types.
enum : uint32_t {
    kDstSpeakers = 4,
    kDstWaveIn = 7,
    kSrcUndefined = 0x1000,
    kSrcLine = 0x1002,
    kSrcMicrophone = 0x1003,
    kSrcCompactDisc = 0x1005,
    kSrcWaveOut = 0x1008,
    kTargetWaveOut = 1,
    kTargetWaveIn = 2,
};

// Mixer control types and flags.
enum : uint32_t {
    kControlVolume = 0x50030001,
    kControlMute = 0x20010002,
    kControlMux = 0x70010001,
    kControlMixer = 0x71010001,
    kControlUniform = 1,
    kControlDisabled = 0x80000000,
};

// Endpoint form factors the input types compare against.
enum : int {
    kFormFactorRemoteNetwork = 0,
    kFormFactorSpeakers = 1,
    kFormFactorLineLevel = 2,
    kFormFactorHeadphones = 3,
    kFormFactorMicrophone = 4,
    kFormFactorHeadset = 5,
    kFormFactorHandset = 6,
    kFormFactorUnknown = 10,
};

}  // namespace snd
