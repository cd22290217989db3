// The devices of the wave-input back-end on ALSA. By default they are the
// sound cards that can capture, in card order; a test may name its own
// (for example the "pulse" plugin, or a "file" plugin defined by `config`).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "MixerBackend.h"
#include "WaveInBackend.h"

namespace snd {

struct AlsaDevice {
    std::string name;     // product name shown in the device list
    std::string capsPcm;  // PCM whose hardware parameters give the format flags
    std::string pcm;      // PCM opened for capture
    std::string ctl;      // control device of the mixer
    std::string config;   // extra configuration text loaded on top of the system's
};

// The cards that have a capture PCM.
std::vector<AlsaDevice> AlsaCaptureCards();

class AlsaWaveIn final : public IWaveInSystem {
public:
    AlsaWaveIn() : AlsaWaveIn(AlsaCaptureCards()) {}
    explicit AlsaWaveIn(std::vector<AlsaDevice> devices) : devices_(std::move(devices)) {}
    int DeviceCount() override { return int(devices_.size()); }
    DeviceResult GetDevCaps(int index, WaveInCaps& caps) override;
    DeviceResult Open(int index, const PcmFormat& format, WaveInCallback callback, void* instance,
                      std::unique_ptr<IWaveInDevice>& device) override;

private:
    std::vector<AlsaDevice> devices_;
};

// The ALSA simple mixer of each device, seen as two destinations: the
// speakers (the "Master" playback volume) and the recording line, whose
// selector is the capture-source choice and whose source lines are the
// capture elements (capture switch as mute, capture volume as volume).
// Volumes read 0 to 65535 whatever the element's own range.
class AlsaMixer final : public IMixerSystem {
public:
    AlsaMixer() : AlsaMixer(AlsaCaptureCards()) {}
    explicit AlsaMixer(std::vector<AlsaDevice> devices) : devices_(std::move(devices)) {}
    uint32_t DeviceCount() override { return uint32_t(devices_.size()); }
    std::unique_ptr<IMixerDevice> Open(uint32_t id) override;

    // The component type a mixer element or selector item stands for, by name.
    static uint32_t ComponentTypeOfName(const std::string& name);

private:
    std::vector<AlsaDevice> devices_;
};

}  // namespace snd
