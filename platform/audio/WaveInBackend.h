// The wave-input back-end of the sound input: devices that deliver filled
// buffers to a callback. The real one is on ALSA (AlsaWaveIn.h); FakeWaveIn.h
// offers devices the machine has not got (8-bit only, stereo only, none).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "SoundTypes.h"

namespace snd {

// The header of one capture buffer; it lives in the first kHeaderBytes of
// the buffer's block, the samples follow it.
struct WaveBuffer {
    static constexpr uint32_t kHeaderBytes = 32;
    uint8_t* data;
    uint32_t length;         // bytes of data
    uint32_t bytesRecorded;  // filled by the device before it hands the buffer back
    uint32_t flags;          // kPrepared, kQueued, kDone
    uint32_t reserved;
    enum : uint32_t { kPrepared = 1, kQueued = 2, kDone = 4 };
};
static_assert(sizeof(WaveBuffer) <= WaveBuffer::kHeaderBytes);

struct WaveInCaps {
    std::string name;
    uint32_t formats = 0;  // kFormat... flags
};

enum class WaveInMessage { Open, Data, Close };
// Called on the device's capture thread with the instance given to Open.
// Must not block and must not call Stop, Reset or Close of the device.
using WaveInCallback = void (*)(WaveInMessage message, WaveBuffer* buffer, void* instance);

class IWaveInDevice {
public:
    virtual ~IWaveInDevice() = default;
    // The calls below are made on the user-interface thread, except AddBuffer,
    // which the callback may also call to give a buffer back.
    virtual DeviceResult Prepare(WaveBuffer* buffer) = 0;
    virtual DeviceResult Unprepare(WaveBuffer* buffer) = 0;
    virtual DeviceResult AddBuffer(WaveBuffer* buffer) = 0;
    virtual DeviceResult Start() = 0;
    // Stops recording; the buffer being filled is handed back with what it holds.
    virtual DeviceResult Stop() = 0;
    // Stops and hands every queued buffer back.
    virtual DeviceResult Reset() = 0;
    // StillPlaying while buffers are queued; the device stays open then.
    virtual DeviceResult Close() = 0;
};

class IWaveInSystem {
public:
    virtual ~IWaveInSystem() = default;
    virtual int DeviceCount() = 0;
    virtual DeviceResult GetDevCaps(int index, WaveInCaps& caps) = 0;
    // Opens device `index` in `format`; the callback gets Open at once.
    virtual DeviceResult Open(int index, const PcmFormat& format, WaveInCallback callback, void* instance,
                              std::unique_ptr<IWaveInDevice>& device) = 0;
};

}  // namespace snd
