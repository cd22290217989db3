// The sound back-ends the program uses, chosen once at start-up: where a
// PulseAudio server answers, the endpoint back-end and a PulseAudio monitor
// output; otherwise the ALSA wave-input back-end, mixer and output.
#pragma once
#include <memory>
#include <string>

#include "EndpointBackend.h"
#include "MixerBackend.h"
#include "RingPlayer.h"
#include "WaveInBackend.h"

namespace snd {

struct SoundSystem {
    std::unique_ptr<IEndpointSystem> endpoints;  // null: no server answered
    std::unique_ptr<IWaveInSystem> waveIn;
    std::unique_ptr<IMixerSystem> mixer;
    // On the same side as the input: the server's when it answered.
    std::unique_ptr<IRingPlayer> monitorOutput;
};

// `pulseServer` empty: the client library's default server.
SoundSystem OpenSoundSystem(const std::string& pulseServer = "");

}  // namespace snd
