// The mixer of the wave-input back-end: devices with destinations (the
// speakers and the recording line), source lines and their controls
// (volumes, mutes, the recording selector). The real one is the ALSA simple
// mixer (AlsaMixer.h); FakeMixer.h builds any layout a test needs.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SoundTypes.h"

namespace snd {

struct MixerLine {
    uint32_t id = 0;
    uint32_t componentType = 0;  // kDst... or kSrc...
    uint32_t targetType = 0;     // kTargetWaveOut, kTargetWaveIn or 0
    uint32_t channels = 1;
    uint32_t sourceCount = 0;    // destinations only
    uint32_t controlCount = 0;
};

struct MixerControl {
    uint32_t id = 0;
    uint32_t type = 0;   // kControl...
    uint32_t flags = 0;  // kControlUniform, kControlDisabled
    uint32_t items = 0;  // selector items
    int32_t minimum = 0;
    int32_t maximum = 0;
};

struct MixerItem {
    std::string name;
    uint32_t componentType = 0;  // of the source line the item selects
};

class IMixerDevice {
public:
    virtual ~IMixerDevice() = default;
    virtual std::string ProductName() = 0;
    virtual uint32_t DestinationCount() = 0;
    virtual bool GetDestination(uint32_t index, MixerLine& line) = 0;
    virtual bool GetSource(uint32_t destination, uint32_t index, MixerLine& line) = 0;
    virtual bool GetLineOfType(uint32_t componentType, MixerLine& line) = 0;
    virtual bool GetControls(uint32_t lineId, std::vector<MixerControl>& controls) = 0;
    virtual bool GetListText(const MixerControl& control, std::vector<MixerItem>& items) = 0;
    // Values: one per channel (volume, mute) or one per item (selector, 0 or 1).
    virtual bool GetValues(const MixerControl& control, uint32_t channels, std::vector<int32_t>& values) = 0;
    virtual bool SetValues(const MixerControl& control, uint32_t channels, const std::vector<int32_t>& values) = 0;
};

class IMixerSystem {
public:
    virtual ~IMixerSystem() = default;
    virtual uint32_t DeviceCount() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<IMixerDevice> Open(uint32_t id) = 0;
};

}  // namespace snd
