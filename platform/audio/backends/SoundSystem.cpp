/*
 * Builds the program's sound back-ends once: ALSA wave-input and mixer share one list of capture
 * cards, and the monitor output follows whichever server answered.
 */
#include "SoundSystem.h"

#include "AlsaDevices.h"
#include "PulseEndpoints.h"
#include "RingPlayers.h"

namespace snd {

SoundSystem OpenSoundSystem(const std::string& pulseServer) {
    SoundSystem s;
    s.endpoints = PulseEndpoints::Connect(pulseServer);
    auto cards = AlsaCaptureCards();
    s.waveIn = std::make_unique<AlsaWaveIn>(cards);
    s.mixer = std::make_unique<AlsaMixer>(cards);
    // A null endpoint back-end means no PulseAudio server answered, so the monitor falls back to
    // the ALSA player.
    if (s.endpoints) s.monitorOutput = std::make_unique<PulseRingPlayer>(pulseServer);
    else s.monitorOutput = std::make_unique<AlsaRingPlayer>();
    return s;
}

}  // namespace snd
